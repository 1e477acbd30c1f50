// Sweep cards (".temp", ".step") into sweep vectors and the value-by-value
// stepping of a run, and ".ic"/".nodeset" conditions applied to the engine's
// nodes.
#include "frontend/sweeps.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/report/nodeset_ic.h"
#include "prefs/preferences.h"
#include "frontend/evaluate.h"
#include "frontend/messages.h"
#include "frontend/parser.h"
#include "frontend/parsetree.h"
#include "frontend/plots.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Slots after the bisection values: tolerance, first lower and upper bound.
constexpr int kBisectExtra = 3;

// Null arguments read as empty text, and a result longer than 1199 characters is cut off rather
// than overrunning the buffer.
std::string printf_text(const char* format, const char* a, const char* b = nullptr) {
  char buffer[1200];
  std::snprintf(buffer, sizeof buffer, format, a ? a : "", b ? b : "");
  return buffer;
}

// A card message without its final line end.
void card_error(DeckLine* card, const std::string& text) {
  // Works on a copy because only the last line end is dropped; callers pass literals and formatted
  // text alike. Without a card the message goes nowhere.
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  if (!card) return;
  // When the message cannot be attached, the error flag is still set directly, so the card counts
  // as faulty either way.
  if (!deck_add_message(card, t.c_str(), true)) card->flags |= DECK_ERROR;
}

// Opening and closing parentheses count as separators here, so the values of a sweep may be
// written bare, comma-separated or in brackets.
void skip_separators(const char** cursor) {
  while (**cursor == ' ' || **cursor == '\t' || **cursor == ',' || **cursor == '=' || **cursor == ')' ||
         **cursor == '(')
    ++*cursor;
}

// The next token as a string; empty at the end of the text.
std::string next_token(const char** cursor) {
  // The parser hands over an allocated token, which is copied and freed here. A parse failure also
  // comes back as an empty string, so callers treat it like the end of the card.
  char* token = nullptr;
  if (INPnextToken(cursor, &token, true) != OK || !token) return std::string();
  std::string t = token;
  checked_free(token);
  return t;
}

// Position of the assignment "name =" in a ".param" card: the name as a
// whole word (not part of a longer name) followed by blanks and "=". Null when
// the card assigns no parameter of exactly that name.
const char* find_param_assignment(const char* text, const char* name) {
  const std::size_t n = std::strlen(name);
  // An empty name would match at every position of the text.
  if (n == 0) return nullptr;
  auto is_name_char = [](char c) {
    return c != '\0' && c != ' ' && c != '\t' && c != '=' && c != ',' && c != '{' && c != '}' && c != '\'' &&
           c != '(' && c != ')';
  };
  // Tries every occurrence until one stands alone and is followed by "=". In ".param again=1
  // gain=2" the search for "gain" first hits the tail of "again", rejects it because an "a" stands
  // before it, and then returns the second one.
  for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name)) {
    if (p > text && is_name_char(p[-1])) continue;
    const char* q = p + n;
    if (is_name_char(*q)) continue;
    while (*q == ' ' || *q == '\t') ++q;
    if (*q == '=') return p;
  }
  return nullptr;
}

// Appends the vector to the circuit's sweep vectors.
void append_sweep(LoadedCircuit* circuit, DataVector* v) {
  // Vectors keep the order in which they were added; nextSweepVal steps only the head of this
  // chain.
  if (!circuit->sweep_vector) {
    circuit->sweep_vector = v;
    return;
  }
  DataVector* last = circuit->sweep_vector;
  while (last->next_vector) last = last->next_vector;
  last->next_vector = v;
}

// The blank belongs to the prefix, so a longer keyword that merely begins with ".param" is not
// taken for one.
bool starts_with_param_keyword(const char* text) { return text && prefix_of_nocase(".param ", text); }

// Sample slot of the sweep vector.
DataVector* new_sweep_vector(int capacity) {
  // Returns a vector owned by the caller, or null when memory runs out, with nothing left
  // allocated.
  auto* v = static_cast<DataVector*>(checked_alloc(sizeof(DataVector)));
  if (!v) return nullptr;
  *v = DataVector{};
  v->vector_flags = VF_REAL;
  v->dimension_count = 1;
  // No bisection value has passed its test yet; next_bisect_value stores the index of the latest
  // one that does.
  v->captured_index = -1;
  // The extra slots lie behind the full capacity, so a bisection can keep its tolerance and bounds
  // there even when it uses the greatest number of values.
  v->real_data = static_cast<double*>(checked_alloc(sizeof(double) * (capacity + kBisectExtra)));
  if (!v->real_data) {
    checked_free(v);
    return nullptr;
  }
  v->capacity = capacity;
  return v;
}

// Replaces any earlier name; false means the copy could not be allocated.
bool set_name(DataVector* v, const std::string& name) {
  checked_free(v->vector_name);
  v->vector_name = copy_string(name.c_str());
  return v->vector_name != nullptr;
}

// Rows that cannot be set are passed over even when their keyword matches, so a later settable row
// of the same name is still found.
const ParameterDescriptor* find_settable(const ParameterDescriptor* table, int count, const char* name) {
  for (int i = 0; i < count; ++i)
    if ((table[i].type & PARAM_SET) && equal_nocase(table[i].keyword, name)) return &table[i];
  return nullptr;
}

// The device or model name of a parameter sweep vector ("q1(bf)" -> "q1").
std::string target_name(const DataVector* v) {
  // A name without a parenthesis, such as a source's "v1", is returned whole.
  const char* name = v->vector_name ? v->vector_name : "";
  const char* open = std::strchr(name, '(');
  return open ? std::string(name, open) : std::string(name);
}

// Rewrites the named ".param" assignment of the expanded deck's copy to the
// value and rebuilds the circuit. False when the circuit cannot be rebuilt.
bool rebuild_with_param(LoadedCircuit* c, const char* name, double value) {
  if (c->engine_circuit) {
    (void)gSimulator->deleteCircuit(c->engine_circuit);
    // Cleared at once so that an early return below leaves no pointer to the deleted circuit.
    c->engine_circuit = nullptr;
  }
  if (c->symbol_table) INPclearDefaultModels(c->symbol_table);
  // Every step starts from a fresh copy of the sorted deck, so the value of the previous step
  // never remains in the text and other assignments keep their original form.
  free_deck(c->expanded_deck);
  c->expanded_deck = copy_deck(c->sorted_deck);
  if (!c->expanded_deck) return false;
  for (DeckLine* card = c->expanded_deck; card; card = card->next) {
    if (!starts_with_param_keyword(card->text)) continue;
    const char* at = find_param_assignment(card->text, name);
    if (!at) continue;
    // This cannot be null: find_param_assignment returns only a name that is followed by "=".
    const char* equals = std::strchr(at, '=');
    std::string before(static_cast<const char*>(card->text), equals);
    const char* old = equals + 1;
    while (*old == ' ' || *old == '\t') ++old;
    const char* delimiters = string_pref("ExpDelim");
    // The test of *old comes first because strchr also matches the terminating zero, which would
    // make an empty value look like a delimiter.
    if (*old && delimiters && std::strchr(delimiters, *old)) {
      const char* close = old + 1;
      while (*close && !std::strchr(delimiters, *close)) ++close;
      old = close;  // the closing delimiter stays and reads as a blank
    } else {
      while (*old && *old != ' ' && *old != '\t') ++old;
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.9e", value);
    // With "{" and "}" as delimiters and a value of 5, ".param gain={2*k} w=1" becomes ".param
    // gain= 5.000000000e+00} w=1". The text before the "=" and after the old value is kept.
    std::string text = before + "= " + number + old;
    char* fresh = deck_copy_text(text.c_str());
    if (!fresh) return false;
    checked_free(card->text);
    card->text = fresh;
    // Only the first card that assigns the name is changed. If none does, the circuit is rebuilt
    // with its original values.
    break;
  }
  // The new engine circuit has new nodes, so the conditions must be applied again after each
  // successful build; their result does not decide the outcome.
  if (build_circuit(c) != OK || !c->engine_circuit) return false;
  (void)apply_initial_conditions(c);
  return true;
}

// The last plot of the family the last run made.
DataPlot* last_result_plot(const LoadedCircuit* c) {
  if (!c->current_task) return nullptr;
  // The first job that has a plot decides; its chain of family members is followed to the end,
  // where the newest run is.
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) {
    if (!j->plot) continue;
    DataPlot* p = j->plot;
    while (p->next_member) p = p->next_member;
    return p;
  }
  return nullptr;
}

// Evaluates the bisection test on the last result plot: 1 true, 0 false, -1
// when there is no result or it is not real.
int bisect_test(LoadedCircuit* c, DataVector* v) {
  DataPlot* p = last_result_plot(c);
  if (!p || !v->kept_tree) return -1;
  // currentPlot is global, so it is switched only for the evaluation and put back before the
  // result is examined, which covers the failure returns too.
  DataPlot* saved = currentPlot;
  currentPlot = p;
  // The test reads the run's vectors, not the parameter constants.
  plot_restore_current();
  DataVector* result = ft_evaluate(v->kept_tree);
  currentPlot = saved;
  if (!result) return -1;
  int answer = -1;
  // Only the first sample counts, and it must be strictly positive: a test that yields exactly 0
  // is false. A complex or empty result leaves the answer at -1.
  if ((result->vector_flags & VF_REAL) && result->real_data && result->sample_count > 0)
    answer = result->real_data[0] > 0 ? 1 : 0;
  // The list is released only after the sample has been read from it.
  vec_free_list(result);
  return answer;
}

// The bisection's next value into *value: 1 set, 0 done, -1 failure.
int next_bisect_value(LoadedCircuit* c, DataVector* v, int index, double* value) {
  // setup_sweeps put the tolerance at extra[0] and the original bounds at extra[1] and extra[2],
  // directly behind the usable values.
  double* extra = v->real_data + v->capacity;
  // Checked before anything else, since storing a value at this index would overwrite the
  // tolerance.
  if (index >= v->capacity) {
    fe_output("Exceeded maximum interations for bisection sweep. \n");
    return -1;
  }
  // The first run uses the lower bound itself. The cached minimum and maximum are the working
  // bracket and shrink from here on, while the originals in the extra slots stay.
  if (index == 0) {
    v->cached_minimum = extra[1];
    v->cached_maximum = extra[2];
    *value = v->cached_minimum;
    return 1;
  }
  // Judges the run just finished, whose value is at index - 1, so this must be called after that
  // run and before the next.
  const int test = bisect_test(c, v);
  if (test < 0) return -1;
  // The outcome is kept in plot_type until the next call, which compares it with the new one; only
  // equality matters for the bracket.
  const int result = test ? 5 : 4;
  const int previous = v->plot_type;
  if (test) v->captured_index = index - 1;
  // Each tested value becomes a bound, so the value before it is still one end of the bracket. An
  // outcome equal to that end's moves that end, a different one moves the other. From 0 to 8 with
  // a test true up to 3: 0 is true, 4 is false so the maximum becomes 4, 2 is true so the minimum
  // becomes 2, and 3 comes next. At index 1 only one outcome exists, so the bracket stays whole.
  if (index >= 2) {
    const double tested = v->real_data[index - 1];
    const double before = v->real_data[index - 2];
    bool replaceLower;
    if (v->cached_minimum == before) replaceLower = result == previous;
    else replaceLower = result != previous;
    if (replaceLower) v->cached_minimum = tested;
    else v->cached_maximum = tested;
  }
  v->plot_type = result;
  // The sweep ends once the bracket is no wider than the tolerance; otherwise its midpoint is run.
  if (v->cached_maximum - v->cached_minimum <= extra[0]) return 0;
  *value = (v->cached_minimum + v->cached_maximum) / 2;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Conditions.

void parse_condition_cards(LoadedCircuit* circuit, DeckLine* cards, bool is_ic) {
  if (!circuit) return;
  for (DeckLine* card = cards; card; card = card->next) {
    if (!card->text) continue;
    const char* cursor = card->text;
    (void)next_token(&cursor);  // the keyword
    // The card is echoed once, ahead of its first warning, however many of its numbers are bad.
    bool printed = false;
    for (;;) {
      std::string token = next_token(&cursor);
      if (token.empty()) break;
      std::string name;
      // "v(out)=2" arrives as the token "v" and then the node name. A token that is neither v nor
      // i is taken as a node name itself.
      if (token == "v" || token == "V") {
        name = next_token(&cursor);
      } else if (token == "i" || token == "I") {
        name = next_token(&cursor);
        // A current condition is set on the source's branch equation, so "i(vin)" is stored as
        // "vin#branch".
        if (!name.empty()) name += "#branch";
      } else {
        name = token;
      }
      if (name.empty()) break;
      int error = 0;
      const double value = INPparseNumber(&cursor, &error, true);
      if (error) {
        // Reading the bad text as a token moves the cursor past it; without that the loop would
        // meet it again. An empty token means the card has ended.
        std::string bad = next_token(&cursor);
        if (!printed) fe_output("%s\n", card->text);
        printed = true;
        fe_output("    Warning: badly formed number: \"%s\" \n", bad.c_str());
        if (bad.empty()) break;
        continue;
      }
      auto* nc = static_cast<NodeCondition*>(checked_alloc(sizeof(NodeCondition)));
      // Out of memory ends the parsing, but conditions already linked stay in the circuit's list.
      if (!nc) return;
      nc->name = copy_string(name.c_str());
      if (!nc->name) {
        checked_free(nc);
        return;
      }
      nc->value = value;
      nc->is_ic = is_ic ? 1 : 0;
      // Each condition goes in front, so the list runs backwards through the cards. When a node is
      // named twice, apply_initial_conditions therefore sets the earlier one last.
      nc->next = circuit->node_conditions;
      circuit->node_conditions = nc;
    }
  }
}

// Each entry owns its name; the link is read before the entry is freed.
void free_node_conditions(NodeCondition* list) {
  while (list) {
    NodeCondition* next = list->next;
    checked_free(list->name);
    checked_free(list);
    list = next;
  }
}

// Returns 0 when the engine accepts the value and nonzero otherwise. An ordinary unknown node only
// gives a warning, while a name containing "#" may belong to a branch equation that does not exist
// yet.
int set_node_condition(LoadedCircuit* circuit, const char* name, double value, bool is_ic) {
  EngineCircuit* e = circuit->engine_circuit;
  CircuitNode* node = nullptr;
  NodeEntry* entry = INPfindNode(circuit->symbol_table, name);
  if (entry && entry->node) {
    node = entry->node;
  } else {
    if (!entry && !std::strchr(name, '#')) {
      fe_output("Warning: attempt to set non-exsistant node: \"%s\" \n", name);
      return 1;
    }
    // A branch current whose equation the device makes at set-up: the name
    // gets a node record now, which that equation takes over with its value.
    char* copy = INPcopyName(name);
    if (!copy) return ERR_NO_MEMORY;
    int rc = INPinsertNode(e, &copy, circuit->symbol_table, &node);
    // An existing name is acceptable as long as a node comes back; a missing node is a failure
    // even when the call reported success.
    if ((rc != OK && rc != ERR_EXISTS) || !node) return rc != OK ? rc : 1;
    ParamValue v;
    v.rValue = value;
    rc = gSimulator->setNodeParam(e, node, is_ic ? NODEPARAM_IC : NODEPARAM_NODESET, &v);
    (void)gSimulator->deleteNode(e, node);
    return rc;
  }
  ParamValue v;
  v.rValue = value;
  return gSimulator->setNodeParam(e, node, is_ic ? NODEPARAM_IC : NODEPARAM_NODESET, &v);
}

int apply_initial_conditions(LoadedCircuit* circuit) {
  if (!circuit || !circuit->engine_circuit || !circuit->symbol_table) return 1;
  // Marks from an earlier application are removed first, so a condition dropped since then does
  // not linger on its node.
  for (CircuitNode* n = circuit->engine_circuit->firstNode; n; n = n->next)
    n->flags &= static_cast<uint8_t>(~(NODEFLAG_IC | NODEFLAG_NODESET));
  // Conditions from the window replace those of the cards entirely; the two sets are never merged.
  if (circuit->window_conditions) {
    NodeSetICEntry entry;
    for (int i = 0; GetNodeSetICEntry(i, circuit->window_conditions, &entry); ++i)
      (void)set_node_condition(circuit, entry.name, entry.value, entry.isIC != 0);
    return 0;
  }
  for (NodeCondition* c = circuit->node_conditions; c; c = c->next)
    (void)set_node_condition(circuit, c->name, c->value, c->is_ic != 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Sweep set-up.

int setup_option_sweep(const char* option, DataVector* sweep, DeckLine* card) {
  // The row's id goes into style_word, which nextSweepVal later passes to OPTparam. Returns 0 on
  // success, or 1 after putting a message on the card.
  for (int i = 0; i < OPTcount; ++i) {
    const ParameterDescriptor& row = OPTtable[i];
    if (!row.keyword || !equal_nocase(row.keyword, option)) continue;
    if (!(row.type & PARAM_SET)) {
      card_error(card, printf_text("Warning: Cannot sweep Option '%s' \n", option));
      return 1;
    }
    // Each step passes its value through rValue, so only a real-valued option can be swept.
    if ((row.type & PARAM_VALUE_MASK) != PARAM_REAL) {
      card_error(card, printf_text("Error: Parameter \"%s\" is not number \n", option));
      return 1;
    }
    sweep->style_word = row.id;
    sweep->vector_units = row.units;
    return 0;
  }
  card_error(card, printf_text("Warning: Option '%s' is not supported\n", option));
  return 1;
}

int setup_parameter_sweep(LoadedCircuit* circuit, const char* device, const char* parameter, DataVector* sweep,
                          bool model, DeckLine* card) {
  EngineCircuit* e = circuit ? circuit->engine_circuit : nullptr;
  // The engine's find calls are given the symbol table's own copy of the name, not the text from
  // the card.
  const char* uid = circuit && circuit->symbol_table ? INPfindUid(device, circuit->symbol_table) : nullptr;
  const ParameterDescriptor* row = nullptr;
  if (model) {
    // Lookup failures of a model stay silent because setup_sweeps tries the name as a model first
    // and then as an instance; only that second attempt reports them.
    if (!e || !uid) return 1;
    int type = -1;
    ModelRecord* m = nullptr;
    if (gSimulator->findModel(e, &type, &m, uid) != OK || !m) return 1;
    const DeviceDescriptor* d = DEVices[type];
    row = find_settable(d->modelParams, d->modelParamCount, parameter);
    if (!row) return 1;
  } else {
    int type = -1;
    InstanceRecord* inst = nullptr;
    if (!e || !uid || gSimulator->findInstance(e, &type, &inst, uid, nullptr, nullptr) != OK || !inst) {
      card_error(card, printf_text("Error: Could not find Device or Model named: \"%s\" \n", device));
      return 1;
    }
    const DeviceDescriptor* d = DEVices[type];
    row = find_settable(d->instanceParams, d->instanceParamCount, parameter);
    if (!row) {
      card_error(card, printf_text("Error: %s's Parameter: \"%s\" doesn't exist or cannot be set \n", device,
                                   parameter));
      return 1;
    }
  }
  if ((row->type & PARAM_VALUE_MASK) != PARAM_REAL) {
    card_error(card, printf_text("Error: %s's Parameter: \"%s\" type, is not a real number \n", device, parameter));
    return 1;
  }
  sweep->style_word = row->id;
  sweep->vector_units = row->units;
  // The old kind bits are cleared before the new one is set, as nextSweepVal switches on the whole
  // masked value.
  sweep->vector_flags = (sweep->vector_flags & ~kSweepKindMask) | (model ? kSweepModel : kSweepInstance);
  return 0;
}

void setup_sweeps(LoadedCircuit* circuit) {
  // Only the first sweep card of the list is read here.
  if (!circuit || !circuit->sweep_cards || !circuit->sweep_cards->text) return;
  DeckLine* card = circuit->sweep_cards;
  DataVector* v = new_sweep_vector(kMaxSweepValues);
  if (!v) return;
  // Until append_sweep links it, the vector belongs to this function, so every early exit must go
  // through here. A null message means that the problem was already reported or that memory ran
  // out.
  auto fail = [&](const char* message) {
    if (message) card_error(card, message);
    free_sweep_vector(v);
  };
  const char* cursor = card->text;
  std::string keyword = next_token(&cursor);
  UnitsCode units;

  // Reads the next number; the first one read gives units to a vector without.
  auto read_number = [&](double* out) -> bool {
    skip_separators(&cursor);
    const double* value = parse_number_with_units(&cursor, &units);
    if (!value) return false;
    // Units taken from an option or parameter row are already set by now and are not replaced by
    // those written after a number.
    if (v->vector_units == UnitsCode{} && !(units == UnitsCode{})) v->vector_units = units;
    *out = *value;
    return true;
  };
  auto option_values = [&]() {
    int n = 0;
    double x;
    while (n < kMaxSweepValues && read_number(&x)) v->real_data[n++] = x;
    // At least one number is needed: ".temp -40 27 125" gives three values, a bare ".temp" gives
    // this error.
    if (n == 0) return fail("Error: Not enough values for sweep \n");
    v->sample_count = n;
    v->vector_flags |= kSweepOption;
    append_sweep(circuit, v);
  };

  if (equal_nocase(keyword.c_str(), ".temp")) {
    if (!set_name(v, "temp")) return fail(nullptr);
    if (setup_option_sweep("temp", v, card) != 0) return fail(nullptr);
    option_values();
    return;
  }
  if (!equal_nocase(keyword.c_str(), ".st") && !equal_nocase(keyword.c_str(), ".step")) return fail(nullptr);

  std::string name = next_token(&cursor);
  enum { LIN, OCT, DEC, LIST, BISECT } kind = LIN;
  // The kind is optional: in ".step temp 0 100 50" the first token is already the swept name and
  // the sweep is linear.
  bool kindGiven = true;
  if (equal_nocase(name.c_str(), "lin")) kind = LIN;
  else if (equal_nocase(name.c_str(), "oct")) kind = OCT;
  else if (equal_nocase(name.c_str(), "dec")) kind = DEC;
  else if (equal_nocase(name.c_str(), "list")) kind = LIST;
  else if (equal_nocase(name.c_str(), "bisect")) kind = BISECT;
  else kindGiven = false;
  if (kindGiven) name = next_token(&cursor);
  if (name.empty()) return fail("Error: Not enough values for sweep \n");

  // Tested before the symbol table, so "temp" always means the option, even if a device has that
  // name.
  if (equal_nocase(name.c_str(), "temp")) {
    if (!set_name(v, "temp")) return fail(nullptr);
    if (setup_option_sweep("temp", v, card) != 0) return fail(nullptr);
    v->vector_flags |= kSweepOption;
  } else if (!circuit->symbol_table || !INPfindUid(name.c_str(), circuit->symbol_table)) {
    bool found = false;
    // Searches the same deck and in the same way as rebuild_with_param, so a name accepted here is
    // also found when the value is replaced.
    for (DeckLine* d = circuit->sorted_deck; d && !found; d = d->next)
      found = starts_with_param_keyword(d->text) && find_param_assignment(d->text, name.c_str());
    if (!found)
      return fail(printf_text("Error: \"%s\" is not a device, model, or user parameter.\n", name.c_str()).c_str());
    if (!set_name(v, name)) return fail(nullptr);
    v->vector_flags |= kSweepParam;
  } else if (*cursor == '(') {
    ++cursor;
    std::string parameter = next_token(&cursor);
    if (!set_name(v, name + "(" + parameter + ")")) return fail(nullptr);
    // The model is tried first; if that fails, the instance attempt fills in the id, units and
    // kind.
    if (setup_parameter_sweep(circuit, name.c_str(), parameter.c_str(), v, true, card) != 0 &&
        setup_parameter_sweep(circuit, name.c_str(), parameter.c_str(), v, false, card) != 0)
      return fail(nullptr);
  } else if (name[0] == 'v' || name[0] == 'V' || name[0] == 'i' || name[0] == 'I') {
    if (!set_name(v, name)) return fail(nullptr);
    if (setup_parameter_sweep(circuit, name.c_str(), "dc", v, false, card) != 0) return fail(nullptr);
    // setup_parameter_sweep marked this as an instance sweep; the kind is narrowed to a voltage or
    // current source afterwards, so the order matters.
    v->vector_flags = (v->vector_flags & ~kSweepKindMask) |
                      ((name[0] == 'v' || name[0] == 'V') ? kSweepVoltage : kSweepCurrent);
  } else {
    return fail(printf_text("Error: A parameter must be specified for: \"%s\" \n", name.c_str()).c_str());
  }

  double P = 0, Q = 0, R = 0;
  // Reading stops at the first missing number, so haveR implies that all three are valid.
  const bool haveP = read_number(&P);
  const bool haveQ = haveP && read_number(&Q);
  const bool haveR = haveQ && read_number(&R);
  int n = 0;
  switch (kind) {
    case LIN: {
      if (!haveR) return fail("Error: Not enough values for sweep \n");
      if (R == 0) return fail("Error: Bad sweep range \n");
      // The sign of the increment sets the direction, whatever the order of the limits: 0 10 -5
      // runs 10, 5, 0, and 10 0 5 runs 0, 5, 10.
      if ((R < 0 && P <= Q) || (R > 0 && P > Q)) std::swap(P, Q);
      const double count = std::ceil((Q - P) / R + 1);
      // Written as a negation so that a count that is not a number is refused too, before the
      // conversion to int below.
      if (!(count >= 1 && count <= kMaxSweepValues)) return fail("Error: Bad sweep range \n");
      // A value a rounding error beyond the stop value has not passed it.
      const double slack = 1e-9 * std::fabs(R);
      for (int k = 0; k < static_cast<int>(count); ++k) {
        // Computed from the start each time, so rounding errors do not add up. For 0 10 4 the
        // count is ceil(3.5) = 4; the fourth candidate, 12, is past the stop, leaving 0, 4 and 8.
        const double x = P + k * R;
        if ((R > 0 && x > Q + slack) || (R < 0 && x < Q - slack)) break;
        v->real_data[n++] = x;
      }
      break;
    }
    case OCT:
    case DEC: {
      if (!haveR) return fail("Error: Not enough values for sweep \n");
      // Each value is the previous one times a ratio, so a start of zero or below could never
      // reach the stop.
      if (!(P > 0) || Q < P) return fail("Error: Bad sweep range \n");
      if (R < 1) R = 1;
      // R is the number of points per octave or decade: DEC 1 1000 1 multiplies by 10 and gives 1,
      // 10, 100 and 1000.
      const double ratio = std::pow(kind == OCT ? 2.0 : 10.0, 1 / R);
      for (double x = P; x <= Q && n < kMaxSweepValues; x *= ratio) v->real_data[n++] = x;
      break;
    }
    case LIST: {
      if (!haveP) return fail("Error: Not enough values for sweep \n");
      // The first three numbers were already read above; the loop below goes on only if all three
      // were there.
      v->real_data[n++] = P;
      if (haveQ) v->real_data[n++] = Q;
      if (haveR) v->real_data[n++] = R;
      double x;
      while (haveR && n < kMaxSweepValues && read_number(&x)) v->real_data[n++] = x;
      break;
    }
    case BISECT: {
      if (!haveR) return fail("Error: Not enough values for sweep \n");
      if (P == Q || R == 0) return fail("Error: Bad sweep range \n");
      const double lower = std::fmin(P, Q);
      const double upper = std::fmax(P, Q);
      int doublings = 0;
      // Counts the halvings needed to bring the bracket within the tolerance. R = 0.1 takes four
      // (0.1, 0.2, 0.4, 0.8), so the capacity is 7, which leaves room for the first runs that do
      // not narrow the bracket.
      for (double r = std::fabs(R); r < 1 && doublings < kMaxSweepValues; r *= 2) ++doublings;
      int capacity = 3 + doublings;
      if (capacity > kMaxSweepValues) capacity = kMaxSweepValues;
      while (*cursor == ' ' || *cursor == '\t') ++cursor;
      // Whatever follows the three numbers is the test expression, evaluated by bisect_test after
      // each run.
      ParseNode* tree = parse_expression_list(cursor);
      if (!tree) return fail(printf_text("Error: Couldn't parse test expression: %s\n", cursor).c_str());
      v->kept_tree = tree;
      // Must be lowered before the extra slots are filled, because next_bisect_value finds them
      // from this capacity.
      v->capacity = capacity;
      double* extra = v->real_data + capacity;
      // R is a fraction of the range: limits 0 and 8 with 0.1 give a tolerance of 0.8.
      extra[0] = std::fabs(R) * (upper - lower);
      extra[1] = lower;
      extra[2] = upper;
      v->vector_flags |= kSweepBisect;
      v->plot_type = 0;
      break;
    }
  }
  // A bisection has no values yet; nextSweepVal raises its sample count as each one is chosen.
  if (kind != BISECT) {
    if (n == 0) return fail("Error: Bad sweep range \n");
    v->sample_count = n;
  }
  append_sweep(circuit, v);
}

// Frees the whole chain from the given vector on. The permanent flag is taken off each one before
// it is handed to vec_delete, and the link is read beforehand.
void free_sweep_vector(DataVector* sweep) {
  while (sweep) {
    DataVector* next = sweep->next_vector;
    sweep->vector_flags &= ~VF_PERMANENT;
    vec_delete(sweep);
    sweep = next;
  }
}

// ---------------------------------------------------------------------------
// Stepping.

int nextSweepVal(LoadedCircuit* c, int first) {
  // Returns 1 when a run should follow, 0 when the sweep is finished and -1 on failure. Call it
  // with first set before the first run, then once after each run.
  if (!c) return -1;
  DataVector* v = c->sweep_vector;
  // A circuit without a sweep gets exactly one run.
  if (!v) return first ? 1 : 0;
  const int index = first ? 0 : v->current_point + 1;
  v->current_point = index;
  if (!c->engine_circuit) return -1;
  double value = 0;
  if (v->vector_flags & kSweepBisect) {
    const int r = next_bisect_value(c, v, index, &value);
    if (r != 1) return r;
    // Stored for the next call, which compares this value with the bracket ends.
    v->real_data[index] = value;
    v->sample_count = index + 1;
  } else {
    if (index >= v->sample_count) return 0;
    value = v->real_data[index];
  }
  ParamValue pv;
  pv.rValue = value;
  EngineCircuit* e = c->engine_circuit;
  switch (v->vector_flags & kSweepKindMask) {
    case kSweepOption: {
      // The option goes into every task a run may use: the default task's and
      // the task being run (an analysis window runs its own).
      if (c->default_options) (void)OPTparam(e, c->default_options, v->style_word, &pv);
      if (c->current_options && c->current_options != c->default_options)
        (void)OPTparam(e, c->current_options, v->style_word, &pv);
      break;
    }
    case kSweepParam:
      // This deletes the engine circuit that e points to and builds another, so e must not be used
      // after it.
      if (!v->vector_name || !rebuild_with_param(c, v->vector_name, value)) return -1;
      break;
    case kSweepModel: {
      // The model is looked up by name at each step, so no engine pointer has to stay valid
      // between runs.
      const char* uid = INPfindUid(target_name(v).c_str(), c->symbol_table);
      int type = -1;
      ModelRecord* m = nullptr;
      if (!uid || gSimulator->findModel(e, &type, &m, uid) != OK) return -1;
      if (gSimulator->setModelParam(e, m, v->style_word, &pv) != OK) return -1;
      break;
    }
    case kSweepInstance:
    case kSweepVoltage:
    case kSweepCurrent: {
      const char* uid = INPfindUid(target_name(v).c_str(), c->symbol_table);
      int type = -1;
      InstanceRecord* inst = nullptr;
      if (!uid || gSimulator->findInstance(e, &type, &inst, uid, nullptr, nullptr) != OK) return -1;
      if (gSimulator->setInstanceParam(e, inst, v->style_word, &pv, nullptr) != OK) return -1;
      break;
    }
    default:
      fe_output("Internal error: nextSweepVal, invalid sweep type");
      return -1;
  }
  return 1;
}
