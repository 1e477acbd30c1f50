// Rewriting of output names of ".plot" cards into vector expressions.
#include "frontend/outcards.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/messages.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

// One row of the rewriting table: a prefix and the format of its result.
struct OutputRule {
  const char* prefix;
  const char* format;
};

// Tested in order after "v(a,b)": the longer prefixes first where one
// begins another ("vdb(" is never taken for "v(", "idb(" never for "i(").
constexpr OutputRule kRules[] = {
    {"vm(", "mag(v(%s))"},       {"vp(", "ph(v(%s))"},        {"vi(", "imag(v(%s))"},
    {"vr(", "real(v(%s))"},      {"vdb(", "db(v(%s))"},       {"i(", "%s#branch"},
    {"idb(", "db(%s#branch)"},   {"ip(", "ph(%s#branch)"},    {"ii(", "imag(%s#branch)"},
    {"ir(", "real(%s#branch)"},  {"im(", "mag(%s#branch)"},
};

// The copy is made before the old word is freed, so when memory runs out the caller still holds a
// valid word. Text beyond kMaxOutputVarLength characters is cut without a message.
char* finish(char* word, bool owned, const std::string& result) {
  std::string text = result.substr(0, kMaxOutputVarLength);
  char* copy = copy_string(text.c_str());
  if (!copy) return word;
  if (owned) checked_free(word);
  return copy;
}

// "lo,hi)" after the "(" of a limits word: both numbers with their units.
bool read_limits(const char* text, double& lo, double& hi) {
  const char* p = text;
  if (*p != '(') return false;
  ++p;
  UnitsCode units;
  const double* v = parse_number_with_units(&p, &units);
  if (!v) return false;
  lo = *v;
  if (*p != ',') return false;
  ++p;
  v = parse_number_with_units(&p, &units);
  if (!v) return false;
  hi = *v;
  // The closing parenthesis must end the word, so "(1,2)x" is refused. lo and hi may already have
  // been written when the result is false.
  return p[0] == ')' && p[1] == '\0';
}

}  // namespace

char* translate_output_var(char* word, bool owned) {
  if (!word) return word;
  std::string w(word);
  // The first ")" ends the argument and whatever follows it is dropped; without one the argument
  // runs to the end of the word. No prefix contains ")", so close - from cannot wrap below zero.
  std::size_t close = w.find(')');
  auto inner = [&](std::size_t from) {
    return w.substr(from, close == std::string::npos ? std::string::npos : close - from);
  };
  // A plain v(a) has no row in kRules and so comes back unchanged. Only this form splits a node
  // pair: vm(a,b) goes through the table whole, as mag(v(a,b)).
  if (prefix_of_nocase("v(", word) && w.find(',') != std::string::npos) {
    std::string x = inner(2);
    std::size_t comma = x.find(',');
    if (comma != std::string::npos) {
      std::string a = x.substr(0, comma), b = x.substr(comma + 1);
      // Only the literal "0" counts as ground: v(0,b) gives -v(b), and v(a,b) gives v(a)-v(b).
      if (b == "0") return finish(word, owned, "v(" + a + ")");
      if (a == "0") return finish(word, owned, "-v(" + b + ")");
      return finish(word, owned, "v(" + a + ")-v(" + b + ")");
    }
  }
  for (const OutputRule& rule : kRules) {
    if (!prefix_of_nocase(rule.prefix, word)) continue;
    std::string x = inner(std::strlen(rule.prefix));
    std::string result = rule.format;
    // Only the first "%s" is filled, so a format must hold exactly one: ip(vs) gives x = "vs" and
    // then ph(vs#branch).
    result.replace(result.find("%s"), 2, x);
    return finish(word, owned, result);
  }
  return word;
}

void translate_output_args(WordList* first) {
  WordList* last = nullptr;
  for (WordList* node = first; node; node = node->next_node) {
    node->word = translate_output_var(node->word, true);
    last = node;
  }
  // A limits word starts with "(", which matches no prefix, so it comes through the loop above
  // untouched.
  if (!last || !last->word || last->word[0] != '(') return;
  double lo = 0, hi = 0;
  if (!read_limits(last->word, lo, hi)) {
    fe_error("Error: bad limits \"%s\"\n", last->word);
    return;
  }
  // Allocated before the old word is freed, so a failure here leaves the list intact.
  char* limit = copy_string("xlimit");
  if (!limit) return;
  checked_free(last->word);
  last->word = limit;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.12e", lo);
  (void)words_add_copy(last, buffer);
  std::snprintf(buffer, sizeof buffer, "%.12e", hi);
  (void)words_add_copy(last, buffer);
}

WordList* translate_output_cards(const LoadedCircuit* circuit, const DataPlot* plot) {
  if (!circuit || !plot) return nullptr;
  WordList* result = nullptr;
  for (const WordList* card = circuit->output_list; card; card = card->next_node) {
    if (!card->word) continue;
    const char* cursor = card->word;
    char* first = next_word(&cursor);
    if (!first) continue;
    // The card name must match in exact case, unlike the analysis type below.
    bool isPlot = std::strcmp(first, ".plot") == 0;
    checked_free(first);
    if (!isPlot) continue;
    char* type = next_word(&cursor);
    if (!type) {
      fe_error("Error: bad line %s\n", card->word);
      continue;
    }
    bool matches = plot->type_name && equal_nocase(type, plot->type_name);
    checked_free(type);
    if (!matches) continue;
    WordList* words = words_from_line(card->word);
    // rest points into words, past ".plot" and the type. The rewriting keeps the nodes in place,
    // so freeing words after the text is built releases them all.
    WordList* rest = words && words->next_node ? words->next_node->next_node : nullptr;
    translate_output_args(rest);
    char* text = words_to_string(rest);
    words_free(words);
    if (text) result = words_add(result, text);
  }
  return result;
}
