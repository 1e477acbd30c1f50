// Subcircuit expansion and parameter evaluation over a netlist deck.
#include "frontend/subckt.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "prefs/preferences.h"
#include "frontend/evaluate.h"
#include "frontend/parser.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/symtab.h"
#include "kernel/memory.h"

namespace {

// The netlist-syntax preferences read once per call that needs them.
struct Syntax {
  std::string subDef, subEnd, subInvoke, subParam, modelInvoke, subDelim, expDelim;
};

std::string pref(const char* key, const char* fallback) {
  char buffer[kStringPrefValueMax + 1];
  if (!copy_string_pref(key, buffer, sizeof buffer)) return fallback;
  return buffer;
}

Syntax syntax() {
  Syntax s;
  s.subDef = pref("SubDef", ".subckt");
  s.subEnd = pref("SubEnd", ".ends");
  s.subInvoke = pref("SubInvoke", "x");
  s.subParam = pref("SubParam", "params:");
  s.modelInvoke = pref("ModelInvoke", ".model");
  s.subDelim = pref("SubDelim", "_");
  s.expDelim = pref("ExpDelim", "{}'");
  return s;
}

// ASCII letters folded to lower case, as the C locale's tolower does; inline,
// since every card of a large deck is tested against several keywords.
inline unsigned char fold(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

bool starts_nocase(const char* text, const std::string& word) {
  if (!text || word.empty()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (!text[i]) return false;
    if (fold(text[i]) != fold(word[i])) return false;
  }
  return true;
}

bool is_instance_card(const DeckLine* card, const Syntax& s) { return starts_nocase(card->text, s.subInvoke); }

bool is_comment_card(const DeckLine* card) { return !card->text || card->text[0] == '*'; }

// A token of a card: its position in the text.
struct Token {
  std::size_t begin, end;
};

// A set of separator characters as a table: expanded names grow with the
// nesting depth, and every level cuts them again, so the test per character
// must cost next to nothing.
struct Separators {
  bool in[256] = {};
  constexpr explicit Separators(const char* chars) {
    for (; *chars; ++chars) in[static_cast<unsigned char>(*chars)] = true;
  }
};

bool is_separator(char c, const Separators& separators) { return separators.in[static_cast<unsigned char>(c)]; }

// The tokens of text, cut at the separator characters.
std::vector<Token> tokenize(const char* text, const Separators& separators) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (text[i]) {
    while (is_separator(text[i], separators)) ++i;
    if (!text[i]) break;
    std::size_t begin = i;
    while (text[i] && !is_separator(text[i], separators)) ++i;
    tokens.push_back({begin, i});
  }
  return tokens;
}

std::string token_text(const char* text, const Token& t) { return std::string(text + t.begin, t.end - t.begin); }

constexpr Separators kDefinitionSeparators(" \t,()");
constexpr Separators kNodeSeparators(" \t,()=");

// Replaces the card's text; out of memory the card keeps its old text and is
// flagged as an error, so a half-translated deck is never built.
bool set_card_text(DeckLine* card, const std::string& text) {
  char* copy = static_cast<char*>(checked_alloc(text.size() + 1));
  if (!copy) {
    card->flags |= DECK_ERROR;
    return false;
  }
  std::memcpy(copy, text.c_str(), text.size() + 1);
  checked_free(card->text);
  card->text = copy;
  return true;
}

void card_error(DeckLine* card, const std::string& message) {
  if (!deck_add_message(card, message.c_str(), true)) card->flags |= DECK_ERROR;
}

// Puts the message on the card and turns it into a comment.
void refuse_card(DeckLine* card, const std::string& message) {
  card_error(card, message);
  if (card->text && card->text[0]) card->text[0] = '*';
}

template <typename... Args>
std::string format(const char* pattern, Args... args) {
  const int n = std::snprintf(nullptr, 0, pattern, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  // The string keeps room for its own terminator, which takes snprintf's NUL.
  std::snprintf(out.data(), out.size() + 1, pattern, args...);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& word) {
  for (const std::string& w : list)
    if (w == word) return true;
  return false;
}

// Evaluates the tree with the constant plot current and hands back the first
// vector of the result, detached from its chain; null when it fails.
DataVector* evaluate_on_constants(ParseNode* tree) {
  // Whether the switch was on, not whether the current plot is the constant
  // plot: currentPlot is the constant plot itself before any run, and the
  // switch left on would send every later look-up on this thread there.
  const bool wasConstants = plot_using_constants();
  plot_use_constants();
  DataVector* result = ft_evaluate(tree);
  if (!wasConstants) plot_restore_current();
  if (!result) return nullptr;
  DataVector* rest = result->chain_next;
  result->chain_next = nullptr;
  vec_free_list(rest);
  if (result->next_vector) {
    vec_free_list(result->next_vector);
    result->next_vector = nullptr;
  }
  if (result->private_scale) {
    vec_delete(result->private_scale);
    result->private_scale = nullptr;
  }
  if (result->sample_count < 1) {
    vec_free_list(result);
    return nullptr;
  }
  return result;
}

// Defines the value of the tree as the constant `name`; false when the
// evaluation failed.
bool define_parameter(const char* name, ParseNode* tree) {
  if (!name || !*name) return false;
  DataVector* value = evaluate_on_constants(tree);
  if (!value) return false;
  char* copy = static_cast<char*>(checked_alloc(std::strlen(name) + 1));
  if (!copy) {
    vec_free_list(value);
    return false;
  }
  std::strcpy(copy, name);
  checked_free(value->vector_name);
  value->vector_name = copy;
  vec_add_constants(value);
  return true;
}

// Frees the definitions from `first` up to (not including) `stop`.
void free_definitions(SubcktDefinition* first, SubcktDefinition* stop) {
  while (first && first != stop) {
    SubcktDefinition* next = first->next;
    free_deck(first->body);
    free_parse_tree(first->defaults);
    delete first;
    first = next;
  }
}

// Model name (second token) of a model card, or empty.
std::string model_card_name(const char* text) {
  std::vector<Token> t = tokenize(text, kDefinitionSeparators);
  if (t.size() < 2) return {};
  return token_text(text, t[1]);
}

// Splits a definition or instance card into its leading tokens and the
// parameter text after SubParam (or, with SubParam empty, from the first
// token holding "="; a lone "=" takes the token before it along).
void split_parameters(const char* text, const Syntax& s, std::vector<std::string>& words, std::string& params,
                      bool& hasParams) {
  std::vector<Token> t = tokenize(text, kDefinitionSeparators);
  hasParams = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char* start = text + t[i].begin;
    if (!s.subParam.empty()) {
      if (starts_nocase(start, s.subParam)) {
        params = start + s.subParam.size();
        hasParams = true;
        return;
      }
    } else if (std::memchr(start, '=', t[i].end - t[i].begin)) {
      std::size_t from = t[i].begin;
      if (t[i].end - t[i].begin == 1 && !words.empty() && i >= 1) {
        from = t[i - 1].begin;
        words.pop_back();
      }
      params = text + from;
      hasParams = true;
      return;
    }
    words.push_back(token_text(text, t[i]));
  }
}

// The suffix of an instance name: the name without the SubInvoke prefix; a
// suffix of 16 characters or more keeps its first 14 (15 stay whole), so the
// derived node and device names are the ones other tools of this system
// expect. Two long names that agree in those 14 characters give the same
// derived names, which the device cards then report as duplicates.
std::string instance_suffix(const std::string& instanceName, const Syntax& s) {
  if (instanceName.size() < s.subInvoke.size()) return {};
  std::string suffix = instanceName.substr(s.subInvoke.size());
  if (suffix.size() >= 16) suffix.resize(14);
  return suffix;
}

SubcktDefinition* find_definition(SubcktDefinition* visible, const std::string& name) {
  for (SubcktDefinition* d = visible; d; d = d->next)
    if (d->name == name) return d;
  return nullptr;
}

bool on_parent_chain(const SubcktDefinition* definition, const SubcktDefinition* parent) {
  for (int guard = 0; parent && guard < 100000; parent = parent->parent, ++guard)
    if (parent == definition) return true;
  return false;
}

const char* tree_name(const ParseNode* tree) { return tree->node_text ? tree->node_text : ""; }

// Counts the elements a top-level instance would produce, before anything
// is copied. Names resolve as the expansion resolves them: definitions
// nested in a body first, then those visible where the instance stands.
// Each definition is counted once per scope it is used in, so a tree of
// 2^30 elements built from thirty small definitions costs thirty counts.
class ExpansionCounter {
 public:
  double instance_cards(const SubcktDefinition* definition, SubcktDefinition* visible, const Syntax& s) {
    syntax_ = &s;
    if (!top_ || top_->visible != visible) {
      top_ = &scopes_.emplace_back();
      top_->visible = visible;
      top_->identity = top_;
    }
    return count_definition({definition->body, nullptr}, top_);
  }

 private:
  struct Range {
    const DeckLine* first;  // body cards from here
    const DeckLine* stop;   // up to this card (its ".ends"), or the end of the list
  };
  struct Scope {
    std::vector<std::pair<std::string, Range>> nested;  // definitions of this body
    const Scope* outer = nullptr;
    SubcktDefinition* visible = nullptr;  // the collected definitions, at the outermost scope
    const Scope* identity = nullptr;      // this scope; a body without definitions resolves as its outer scope
  };

  bool find(const Scope* scope, const std::string& name, Range& range) const {
    for (; scope; scope = scope->outer) {
      for (auto it = scope->nested.rbegin(); it != scope->nested.rend(); ++it)
        if (it->first == name) {
          range = it->second;
          return true;
        }
      for (const SubcktDefinition* d = scope->visible; d; d = d->next)
        if (d->name == name) {
          range = {d->body, nullptr};
          return true;
        }
    }
    return false;
  }

  double count_definition(Range range, const Scope* site) {
    if (!range.first || range.first == range.stop) return 0.0;
    // A definition inside its own expansion, in whatever scope, counts 1:
    // the expansion refuses that instance as a recursion.
    if (!path_.insert(range.first).second) return 1.0;
    const std::pair<const void*, const void*> key{range.first, site->identity};
    auto found = memo_.find(key);
    double cards = 0.0;
    if (found != memo_.end()) {
      cards = found->second;
    } else {
      cards = count_body(range, site);
      memo_[key] = cards;
    }
    path_.erase(range.first);
    return cards;
  }

  double count_body(Range range, const Scope* site) {
    const Syntax& s = *syntax_;
    // Scopes live as long as the counter: their addresses key the counts.
    Scope& local = scopes_.emplace_back();
    local.outer = site;
    local.identity = &local;
    // This body's own definitions.
    for (const DeckLine* c = range.first; c && c != range.stop; c = c->next) {
      if (!c->text || is_comment_card(c) || !starts_nocase(c->text, s.subDef)) continue;
      std::vector<Token> t = tokenize(c->text, kDefinitionSeparators);
      const DeckLine* end = skip_definition(c, range.stop);
      local.nested.emplace_back(t.size() >= 2 ? token_text(c->text, t[1]) : std::string(), Range{c->next, end});
      if (!end) break;
      c = end;
    }
    if (local.nested.empty()) local.identity = site->identity;
    double cards = 0.0;
    for (const DeckLine* c = range.first; c && c != range.stop; c = c->next) {
      if (++work_ > kWorkLimit) return 0.0;  // a pathological sharing of definitions: let the expansion run
      if (!c->text || is_comment_card(c)) continue;
      if (starts_nocase(c->text, s.subDef)) {
        c = skip_definition(c, range.stop);
        if (!c) break;
        continue;
      }
      if (!is_instance_card(c, s)) {
        cards += 1.0;
        continue;
      }
      std::vector<std::string> words;
      std::string params;
      bool hasParams = false;
      split_parameters(c->text, s, words, params, hasParams);
      Range child{};
      if (words.size() >= 2 && find(&local, words.back(), child)) cards += count_definition(child, &local);
    }
    return cards;
  }

  // The SubEnd card closing the definition that starts at `card` (null when none before stop).
  const DeckLine* skip_definition(const DeckLine* card, const DeckLine* stop) const {
    int depth = 0;
    for (const DeckLine* c = card->next; c && c != stop; c = c->next) {
      if (!c->text || is_comment_card(c)) continue;
      if (starts_nocase(c->text, syntax_->subDef)) ++depth;
      else if (starts_nocase(c->text, syntax_->subEnd) && depth-- == 0) return c;
    }
    return nullptr;
  }

  static constexpr long kWorkLimit = 50'000'000;
  const Syntax* syntax_ = nullptr;
  std::deque<Scope> scopes_;
  Scope* top_ = nullptr;
  std::map<std::pair<const void*, const void*>, double> memo_;
  std::set<const void*> path_;  // bodies being counted, outermost first
  long work_ = 0;
};

// The elements the top-level instances of one expansion may still produce.
struct ExpansionBudget {
  ExpansionCounter counter;
  double used = 0.0;
  double limit = element_limit();

  // About a kilobyte per element once built (card, device, matrix entries,
  // names), against the machine's memory.
  static double element_limit() {
    const double pages = static_cast<double>(sysconf(_SC_PHYS_PAGES));
    const double pageSize = static_cast<double>(sysconf(_SC_PAGE_SIZE));
    if (!(pages > 0.0) || !(pageSize > 0.0)) return static_cast<double>(INT32_MAX);
    return pages * pageSize / 1024.0;
  }
};

DeckLine* expand_level(DeckLine* cards, SubcktDefinition* visible, SubcktDefinition* parent,
                       ModelNameList& top_models, const WordList* globals, const SubcktRenaming* renaming,
                       ExpansionBudget& budget, DeckLine** last);
DeckLine* expand_cards(DeckLine** holder, SubcktDefinition* visible, SubcktDefinition* parent,
                       ModelNameList& top_models, const WordList* globals, const SubcktRenaming* renaming,
                       ExpansionBudget& budget);

// Expands one instance card; returns the last card that now stands in its
// place (the card itself when it was refused or became a comment). Its
// nodes are renamed by the enclosing instance's renaming (null at the top
// level) before they become the actual nodes of the body.
DeckLine* expand_one_instance(DeckLine** link, SubcktDefinition* visible, SubcktDefinition* parent,
                              ModelNameList& top_models, const WordList* globals, const Syntax& s,
                              const SubcktRenaming* renaming, ExpansionBudget& budget) {
  DeckLine* card = *link;
  std::vector<std::string> words;
  std::string paramText;
  bool hasParams = false;
  split_parameters(card->text, s, words, paramText, hasParams);
  std::string suffix = words.empty() ? std::string() : instance_suffix(words[0], s);
  if (words.size() < 2) {
    refuse_card(card, "Error: missing subcircuit name.\n");
    return card;
  }
  if (words.size() - 1 >= static_cast<std::size_t>(kMaxSubcktArguments)) {
    refuse_card(card, format("Error: Maximum number of subcircuit arguments is %d.\n", kMaxSubcktArguments));
    return card;
  }
  std::string name = words.back();
  std::vector<std::string> actuals(words.begin() + 1, words.end() - 1);
  SubcktDefinition* definition = find_definition(visible, name);
  if (!definition) {
    refuse_card(card, format("Error: Unknown subcircuit in instance: \"x%s\" of subcircuit type: \"%s\".\n",
                             suffix.c_str(), name.c_str()));
    return card;
  }
  if (actuals.size() != definition->formals.size()) {
    refuse_card(card, format("Error: Wrong number of nodes for instance: \"x%s\" of subcircuit type: \"%s\".\n",
                             suffix.c_str(), name.c_str()));
    return card;
  }
  if (on_parent_chain(definition, parent)) {
    refuse_card(card,
                format("Error: infinite recursion of subcircuits within instance: \"x%s\" of subcircuit type: "
                       "\"%s\".\n",
                       suffix.c_str(), name.c_str()));
    return card;
  }
  if (!renaming) {
    // A top-level instance: its whole tree is counted before anything is
    // copied, so a tree too large for memory is refused here rather than
    // found out by running out of it.
    const double cards = budget.counter.instance_cards(definition, visible, s);
    budget.used += cards;
    if (budget.used > budget.limit) {
      refuse_card(card, format("Error: %.4g elements of subcircuit instance \"x%s\" cannot fit in memory.\n", cards,
                               suffix.c_str()));
      budget.used -= cards;
      return card;
    }
  }

  ParseNode* given = (hasParams && definition->defaults) ? parse_parameter_text(paramText.c_str()) : nullptr;
  // Every parameter of the instance must name a default exactly.
  for (ParseNode* p = given; p; p = p->next_expression) {
    bool known = false;
    for (ParseNode* d = definition->defaults; d && !known; d = d->next_expression)
      known = std::strcmp(tree_name(d), tree_name(p)) == 0;
    if (!known) {
      std::string message =
          format("Error: Parameter: %s,  in instance: \"x%s\" is not in subcircuit defintion: \"%s\".\n",
                 tree_name(p), suffix.c_str(), name.c_str());
      free_parse_tree(given);
      refuse_card(card, message);
      return card;
    }
  }

  DataVector* mark = constants_mark();
  for (ParseNode* d = definition->defaults; d; d = d->next_expression) {
    ParseNode* use = d;
    for (ParseNode* p = given; p; p = p->next_expression)
      if (std::strcmp(tree_name(d), tree_name(p)) == 0) use = p;
    // Evaluate the one tree alone: cut it from its list for the call.
    ParseNode* follower = use->next_expression;
    use->next_expression = nullptr;
    // A default that cannot be evaluated stays undefined: the body's fields
    // that use it report their own errors.
    (void)define_parameter(tree_name(d), use);
    use->next_expression = follower;
  }
  free_parse_tree(given);

  if (!definition->body) {
    card->text[0] = '*';
    constants_release(mark);
    return card;
  }
  // The body's cards are renamed once, on their way in: the whole suffix of
  // a nested instance is its own followed by its parents', and the actual
  // nodes are already the parent's final names.
  SubcktRenaming child;
  child.definition = definition;
  child.parent = renaming;
  child.suffix = renaming ? suffix + s.subDelim + renaming->suffix : suffix;
  child.actuals.reserve(actuals.size());
  for (const std::string& a : actuals) child.actuals.push_back(renaming ? renaming->node(a, globals, s.subDelim) : a);

  definition->parent = parent;
  DeckLine* copy = copy_deck(definition->body);
  if (!copy) {
    refuse_card(card, "Error: out of memory expanding subcircuit.\n");
    constants_release(mark);
    return card;
  }
  DeckLine* last = nullptr;
  if (definition->nested)
    copy = expand_level(copy, visible, definition, top_models, globals, &child, budget, &last);
  else
    last = expand_cards(&copy, visible, definition, top_models, globals, &child, budget);
  constants_release(mark);
  if (!copy || !last) {
    card->text[0] = '*';
    return card;
  }
  last->next = card->next;
  *link = copy;
  card->next = nullptr;
  free_deck_line(card);
  return last;
}

}  // namespace

void append_text(std::string& buffer, const std::string& word) {
  buffer += word;
  buffer += ' ';
}

void append_suffixed_word(std::string& buffer, const std::string& word, const std::string& suffix) {
  buffer += word;
  buffer += pref("SubDelim", "_");
  buffer += suffix;
  buffer += ' ';
}

ParseNode* parse_parameter_text(const char* text) {
  if (!text) return nullptr;
  std::string delimiters = pref("ExpDelim", "{}'");
  std::string work(text);
  for (char& c : work)
    if (c == ',' || (c && delimiters.find(c) != std::string::npos)) c = ' ';
  return parse_expression_list(work.c_str());
}

std::string apply_param_line(const char* text) {
  if (!text) return {};
  const char* rest = text;
  while (*rest == ' ' || *rest == '\t') ++rest;
  while (*rest && *rest != ' ' && *rest != '\t') ++rest;  // the keyword
  ParseNode* list = parse_parameter_text(rest);
  std::string messages;
  for (ParseNode* p = list; p; p = p->next_expression) {
    ParseNode* follower = p->next_expression;
    p->next_expression = nullptr;
    if (!define_parameter(tree_name(p), p))
      messages += format("Error: Could not evaluate expression: '%s'\n", tree_name(p));
    p->next_expression = follower;
  }
  free_parse_tree(list);
  return messages;
}

void substitute_parameter_expressions(DeckLine* card) {
  substitute_parameter_expressions(card, pref("ExpDelim", "{}'"));
}

void substitute_parameter_expressions(DeckLine* card, const std::string& delimiters) {
  if (!card || !card->text) return;
  if (delimiters.empty()) return;
  const char* text = card->text;
  if (!std::strpbrk(text, delimiters.c_str())) return;
  std::string out;
  std::string messages;  // joined here and added once: a card with many failing fields stays linear
  bool changed = false;
  for (const char* p = text; *p;) {
    if (delimiters.find(*p) == std::string::npos) {
      out += *p++;
      continue;
    }
    changed = true;
    const char* close = std::strpbrk(p + 1, delimiters.c_str());
    if (!close) {
      messages += messages.empty() ? "" : "\n";
      messages += "Error: mismatched delimeters.\n";
      ++p;
      continue;
    }
    std::string expression(p + 1, close);
    p = close + 1;
    ParseNode* tree = parse_expression_list(expression.c_str());
    DataVector* value = nullptr;
    if (tree) {
      ParseNode* follower = tree->next_expression;
      tree->next_expression = nullptr;
      value = evaluate_on_constants(tree);
      tree->next_expression = follower;
      free_parse_tree(tree);
    }
    if (!value) {
      messages += messages.empty() ? "" : "\n";
      messages += format("Error: Could not evaluate expression: '%s'\n", expression.c_str());
      out += '\'';
      out += expression;
      out += '\'';
      continue;
    }
    if (value->vector_flags & VF_STRING) {
      char bytes[sizeof(double) + 1] = {};
      std::memcpy(bytes, value->real_data, sizeof(double));
      out += bytes;
    } else {
      out += format("%.9e ", vec_real(value, 0));
    }
    vec_free_list(value);
  }
  if (!messages.empty()) card_error(card, messages);
  if (changed) (void)set_card_text(card, out);
}

bool map_formal_node(const SubcktDefinition* definition, const std::string& name,
                     const std::vector<std::string>& actuals, const WordList* globals, std::string& mapped) {
  if (INPisGroundName(name.c_str()) || name.compare(0, 3, "$g_") == 0) {
    mapped = name;
    return true;
  }
  for (const WordList* g = globals; g; g = g->next_node) {
    if (g->word && name == g->word) {
      mapped = name;
      return true;
    }
  }
  for (std::size_t i = 0; i < definition->formals.size() && i < actuals.size(); ++i) {
    if (definition->formals[i] == name) {
      mapped = actuals[i];
      return true;
    }
  }
  return false;
}

int count_device_nodes(char letter, const char* rest, const ModelNameList& top_models,
                       const std::vector<std::string>& local_models) {
  static const int kCounts[26] = {
      2, 3, 2, 2, 4, 3, 4, 3, 2, 3, 2, 2, 4,  // a..m
      0, 0, 0, 3, 2, 4, 4, 8, 2, 3, 0, 0, 0,  // n..z
  };
  int c = std::tolower(static_cast<unsigned char>(letter));
  if (c < 'a' || c > 'z') return 0;
  int standard = kCounts[c - 'a'];
  if (c != 'q' && c != 'm') return standard;
  std::vector<Token> t = tokenize(rest ? rest : "", kNodeSeparators);
  auto word = [&](std::size_t k) -> std::string {
    std::size_t index = static_cast<std::size_t>(standard) + k;
    return index < t.size() ? token_text(rest, t[index]) : std::string();
  };
  auto isModel = [&](const std::string& w) {
    return !w.empty() && (contains(top_models, w) || contains(local_models, w));
  };
  std::string w1 = word(0), w2 = word(1), w3 = word(2);
  if (isModel(w1)) return standard;
  if (isModel(w2)) return standard + 1;
  if (c == 'q') {
    if (w2.empty()) return standard;
    unsigned char first = static_cast<unsigned char>(w2[0]);
    if (std::isdigit(first) || first == '.' || w2 == "off" || starts_nocase(w2.c_str(), "ic") ||
        starts_nocase(w2.c_str(), "temp"))
      return standard;
    return standard + 1;
  }
  static const char* kMosWords = "l w m ad as pd ps nrd nrs off nqsmod ic";
  if (isModel(w3)) return standard + 2;
  if (w2.empty() || std::strstr(kMosWords, w2.c_str())) return standard;
  if (w3.empty()) return standard + 1;
  if (std::strstr(kMosWords, w3.c_str())) return standard + 1;
  return standard + 2;
}

std::string SubcktRenaming::node(const std::string& name, const WordList* globals,
                                 const std::string& delimiter) const {
  std::string mapped;
  if (definition && map_formal_node(definition, name, actuals, globals, mapped)) return mapped;
  return name + delimiter + suffix;
}

bool SubcktRenaming::local_model(const std::string& name, const std::string& delimiter, std::string& renamed) const {
  for (const SubcktRenaming* r = this; r; r = r->parent) {
    if (r->definition && contains(r->definition->local_models, name)) {
      renamed = name + delimiter + r->suffix;
      return true;
    }
  }
  return false;
}

void translate_card(DeckLine* card, const SubcktRenaming& renaming, const ModelNameList& top_models,
                    const WordList* globals) {
  const char* text = card->text;
  if (!text) return;
  Syntax s = syntax();
  const std::string& delimiter = s.subDelim;
  if (starts_nocase(text, s.modelInvoke)) {
    std::vector<Token> t = tokenize(text, kDefinitionSeparators);
    if (t.size() >= 2) {
      std::string out(text, t[1].begin);
      out += token_text(text, t[1]) + delimiter + renaming.suffix;
      out += text + t[1].end;
      (void)set_card_text(card, out);
    }
    return;
  }
  unsigned char first = static_cast<unsigned char>(text[0]);
  if (std::isalpha(first)) {
    char letter = static_cast<char>(std::tolower(first));
    std::size_t nameEnd = 0;
    while (text[nameEnd] && !is_separator(text[nameEnd], kNodeSeparators)) ++nameEnd;
    std::string out(text, nameEnd);
    out += delimiter;
    out += renaming.suffix;
    out += ' ';
    const char* rest = text + nameEnd;
    int nodes = 0;
    if (letter == 'q' || letter == 'm') {
      // Which words are model names decides how many nodes there are:
      // models local to this body or to any enclosing one count.
      std::vector<std::string> visibleModels;
      for (const SubcktRenaming* r = &renaming; r; r = r->parent)
        if (r->definition)
          visibleModels.insert(visibleModels.end(), r->definition->local_models.begin(),
                               r->definition->local_models.end());
      nodes = count_device_nodes(letter, rest, top_models, visibleModels);
    } else {
      nodes = count_device_nodes(letter, rest, top_models, {});
    }
    std::vector<Token> t = tokenize(rest, kNodeSeparators);
    std::size_t used = 0;
    bool tooFew = false;
    for (int k = 0; k < nodes; ++k) {
      if (used >= t.size()) {
        tooFew = true;
        break;
      }
      append_text(out, renaming.node(token_text(rest, t[used++]), globals, delimiter));
    }
    if (tooFew) card_error(card, "Error: too few nodes.\n");
    std::size_t restFrom = used ? t[used - 1].end : 0;
    if (!tooFew && std::strchr("cdjmoqrsuwyz", letter) && used < t.size()) {
      std::string model = token_text(rest, t[used]);
      std::string renamed;
      if ((card->flags & DECK_LOCAL_MODEL) != 0) {
        append_text(out, model + delimiter + renaming.suffix);
      } else if (renaming.local_model(model, delimiter, renamed)) {
        card->flags |= DECK_LOCAL_MODEL;
        append_text(out, renamed);
      } else {
        append_text(out, model);
      }
      restFrom = t[used].end;
      ++used;
    }
    const char* tail = rest + restFrom;
    while (*tail == ' ' || *tail == '\t' || *tail == ',') ++tail;
    if (letter == 'a') {
      // Names inside i(...) and v(...) of the expression are renamed too.
      std::string expr;
      for (const char* p = tail; *p;) {
        bool wordStart = p == tail || !(std::isalnum(static_cast<unsigned char>(p[-1])) || p[-1] == '_');
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (wordStart && lower == 'i' && p[1] == '(') {
          const char* close = std::strchr(p + 2, ')');
          if (close) {
            expr.append(p, 2);
            expr.append(p + 2, close);
            expr += delimiter + renaming.suffix;
            p = close;
            continue;
          }
        }
        if (wordStart && lower == 'v' && p[1] == '(') {
          expr.append(p, 2);
          p += 2;
          while (true) {
            const char* end = p;
            while (*end && !std::strchr(",/*()", *end)) ++end;
            std::string node(p, end);
            std::size_t a = node.find_first_not_of(" \t");
            std::size_t b = node.find_last_not_of(" \t");
            if (a == std::string::npos)
              expr += node;
            else
              expr += renaming.node(node.substr(a, b - a + 1), globals, delimiter);
            p = end;
            if (*p != ',') break;
            expr += *p++;
          }
          continue;
        }
        expr += *p++;
      }
      out += expr;
    } else {
      out += tail;
    }
    (void)set_card_text(card, out);
  }
  if (!is_comment_card(card)) substitute_parameter_expressions(card, s.expDelim);
}

namespace {

// Expands the instance cards of the list *holder in place; every other card
// is renamed for the enclosing instance (at the top level its expression
// fields are substituted). Returns the last card of the list.
DeckLine* expand_cards(DeckLine** holder, SubcktDefinition* visible, SubcktDefinition* parent,
                       ModelNameList& top_models, const WordList* globals, const SubcktRenaming* renaming,
                       ExpansionBudget& budget) {
  Syntax s = syntax();
  DeckLine* last = nullptr;
  for (DeckLine** link = holder; *link;) {
    DeckLine* card = *link;
    if (is_comment_card(card)) {
      last = card;
      link = &card->next;
      continue;
    }
    if (!is_instance_card(card, s)) {
      if (renaming)
        translate_card(card, *renaming, top_models, globals);
      else
        substitute_parameter_expressions(card, s.expDelim);
      last = card;
      link = &card->next;
      continue;
    }
    last = expand_one_instance(link, visible, parent, top_models, globals, s, renaming, budget);
    link = &last->next;
  }
  return last;
}

// One level of a deck or of a nested body: collects the ".param" cards and
// definitions of this level, expands every instance and frees what this
// level defined. Returns the new first card; *last gets the last.
DeckLine* expand_level(DeckLine* cards, SubcktDefinition* visible, SubcktDefinition* parent,
                       ModelNameList& top_models, const WordList* globals, const SubcktRenaming* renaming,
                       ExpansionBudget& budget, DeckLine** last) {
  Syntax s = syntax();
  // The first characters (folded) of the words a card of this level is
  // tested for: a card that starts with none of them (nearly every device
  // card) is passed over at once.
  bool keywordStart[256] = {};
  for (const std::string* word : {&s.subEnd, &s.subDef, &s.modelInvoke}) {
    if (!word->empty()) keywordStart[fold((*word)[0])] = true;
  }
  keywordStart[static_cast<unsigned char>('.')] = true;  // ".param"
  DataVector* mark = constants_mark();
  SubcktDefinition* const visibleOnEntry = visible;
  std::size_t modelsOnEntry = top_models.size();
  DeckLine* first = cards;
  bool stopped = false;
  for (DeckLine** link = &first; *link && !stopped;) {
    DeckLine* card = *link;
    const char* text = card->text;
    if (!text || is_comment_card(card) || !keywordStart[fold(text[0])]) {
      link = &card->next;
      continue;
    }
    if (starts_nocase(text, s.subEnd)) {
      card_error(card, "Error: misplaced \".ends\" line.\n");
      stopped = true;
      break;
    }
    if (starts_nocase(text, ".param")) {
      std::string messages = apply_param_line(text);
      if (!messages.empty()) {
        // Keep the card, as a comment, so the failure is shown; a name that
        // is used later gives its own error there.
        (void)deck_add_message(card, messages.c_str(), false);
        card->text[0] = '*';
        link = &card->next;
        continue;
      }
      *link = card->next;
      card->next = nullptr;
      free_deck_line(card);
      continue;
    }
    if (starts_nocase(text, s.modelInvoke)) {
      std::string name = model_card_name(text);
      if (!name.empty()) top_models.push_back(name);
      link = &card->next;
      continue;
    }
    if (!starts_nocase(text, s.subDef)) {
      link = &card->next;
      continue;
    }

    // A definition: find the SubEnd that closes it.
    auto* definition = new SubcktDefinition;
    int depth = 0;
    DeckLine* end = nullptr;
    DeckLine* lastBody = nullptr;
    for (DeckLine* c = card->next; c; lastBody = c, c = c->next) {
      if (!c->text || is_comment_card(c)) continue;
      if (starts_nocase(c->text, s.subDef)) {
        definition->nested = true;
        ++depth;
        continue;
      }
      if (starts_nocase(c->text, s.subEnd)) {
        if (depth == 0) {
          end = c;
          break;
        }
        --depth;
        continue;
      }
      if (depth != 0) continue;
      if (is_instance_card(c, s)) definition->has_instances = true;
      if (starts_nocase(c->text, s.modelInvoke)) {
        std::string name = model_card_name(c->text);
        if (!name.empty()) definition->local_models.push_back(name);
      }
    }
    if (!end) {
      delete definition;
      card_error(card, "Error: no \".ends\" line.\n");
      stopped = true;
      break;
    }

    std::vector<std::string> words;
    std::string defaultsText;
    bool hasDefaults = false;
    split_parameters(text, s, words, defaultsText, hasDefaults);
    definition->card_text = text;
    if (words.size() >= 2) definition->name = words[1];
    for (std::size_t i = 2; i < words.size(); ++i) definition->formals.push_back(words[i]);
    if (definition->formals.size() >= static_cast<std::size_t>(kMaxSubcktArguments)) {
      DeckLine* target = card->next != end ? card->next : card;
      card_error(target, format("Error: maximum number of arguments is %d.\n", kMaxSubcktArguments));
      definition->formals.resize(kMaxSubcktArguments - 1);
    }
    if (hasDefaults) definition->defaults = parse_parameter_text(defaultsText.c_str());

    // Detach the body; drop the definition and SubEnd cards.
    if (card->next != end) {
      definition->body = card->next;
      lastBody->next = nullptr;
    }
    *link = end->next;
    card->next = nullptr;
    end->next = nullptr;
    free_deck_line(card);
    free_deck_line(end);
    definition->next = visible;
    visible = definition;
  }

  *last = nullptr;
  if (!stopped) {
    *last = expand_cards(&first, visible, parent, top_models, globals, renaming, budget);
  } else {
    // The level is left unexpanded after its error, but its cards are
    // still renamed so no body name clashes with another.
    for (DeckLine* c = first; c; c = c->next) {
      if (renaming && !is_comment_card(c)) translate_card(c, *renaming, top_models, globals);
      *last = c;
    }
  }
  free_definitions(visible, visibleOnEntry);
  top_models.resize(modelsOnEntry);
  constants_release(mark);
  return first;
}

}  // namespace

DeckLine* expand_subcircuits(DeckLine* cards, SubcktDefinition* visible, SubcktDefinition* parent,
                             ModelNameList& top_models, const WordList* globals) {
  ExpansionBudget budget;
  DeckLine* last = nullptr;
  return expand_level(cards, visible, parent, top_models, globals, nullptr, budget, &last);
}
