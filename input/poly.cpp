// Rewriting of polynomial controlled sources into behavioural-source cards.
#include "input/poly.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input/deck.h"

namespace {

// A cutter over the card's text after "poly(": skips leading separators,
// takes the token up to the next separator and consumes that separator.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : fText(text) {}

  bool Next(std::string_view separators, std::string_view& token) {
    while (fPos < fText.size() && separators.find(fText[fPos]) != std::string_view::npos) ++fPos;
    if (fPos >= fText.size()) return false;
    std::size_t start = fPos;
    while (fPos < fText.size() && separators.find(fText[fPos]) == std::string_view::npos) ++fPos;
    token = fText.substr(start, fPos - start);
    if (fPos < fText.size()) ++fPos;
    return true;
  }

 private:
  std::string_view fText;
  std::size_t fPos = 0;
};

constexpr std::string_view kBlankTab = " \t";
constexpr std::string_view kNodeSeparators = " \t(),";

// Reads a number at the start of the token; false when it does not start
// with one. *isZero tells whether that number is zero.
bool StartsWithNumber(std::string_view token, bool* isZero) {
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  if (i >= token.size()) return false;
  char c = token[i];
  if (!((c >= '0' && c <= '9') || c == '.')) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(token.data() + i, token.data() + token.size(), value);
  if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
  if (end == token.data() + i) return false;
  *isZero = ec == std::errc() && value == 0.0;
  return true;
}

// The writer of one card's polynomial.
struct PolyWriter {
  Tokens tokens;
  std::vector<std::string> inputs;  // "v(a,0)" or "i(vsense)"
  std::string out;
  bool exhausted = false;  // the coefficients ran out
  std::string badToken;    // set on a coefficient that is not a number

  bool Failed() const { return !badToken.empty(); }

  // Writes "(" terms of degree (degreeIndex + 1) over inputs firstInput..n-1
  // joined by " + " ")"; returns the number of terms written. A group
  // without terms writes nothing.
  int INPpolyTerms(int degreeIndex, std::size_t firstInput) {
    std::size_t groupStart = out.size();
    out += '(';
    int terms = 0;
    for (std::size_t j = firstInput; j < inputs.size() && !exhausted && !Failed(); ++j) {
      std::size_t termStart = out.size();
      if (terms > 0) out += " + ";
      if (degreeIndex == 0) {
        std::string_view coefficient;
        if (!tokens.Next(kBlankTab, coefficient)) {
          exhausted = true;
          out.resize(termStart);
          break;
        }
        bool isZero = false;
        if (!StartsWithNumber(coefficient, &isZero)) {
          badToken = std::string(coefficient);
          out.resize(termStart);
          break;
        }
        if (isZero) {
          out.resize(termStart);
          continue;
        }
        out += coefficient;
        out += '*';
        out += inputs[j];
        ++terms;
        continue;
      }
      if (INPpolyTerms(degreeIndex - 1, j) == 0) {
        out.resize(termStart);
        continue;
      }
      out += '*';
      out += inputs[j];
      ++terms;
    }
    if (terms == 0) {
      out.resize(groupStart);
      return 0;
    }
    out += ')';
    return terms;
  }
};

char* Error(DeckLine* card, const std::string& message) {
  (void)deck_add_message(card, message.c_str(), true);
  return nullptr;
}

}  // namespace

char* INPrewritePoly(DeckLine* card) {
  if (card == nullptr || card->text == nullptr) return nullptr;
  const char* text = card->text;
  char letter = text[0];
  if (letter != 'e' && letter != 'f' && letter != 'g' && letter != 'h') return nullptr;
  const char* poly = std::strstr(text, "poly(");
  if (poly == nullptr) return nullptr;

  // The number of inputs, a decimal integer right after "poly(".
  const char* p = poly + 5;
  while (*p == ' ' || *p == '\t') ++p;
  int count = 0;
  auto [end, ec] = std::from_chars(p, p + std::strlen(p), count);
  if (ec != std::errc() || end == p || count < 1 || count > 20)
    return Error(card, "Number of inputs must be between 1 and 20");

  bool currentInputs = letter == 'f' || letter == 'h';
  std::string_view inputSeparators = currentInputs ? kBlankTab : kNodeSeparators;
  PolyWriter writer{Tokens(poly + 5), {}, {}, false, {}};
  std::string_view token;
  (void)writer.tokens.Next(inputSeparators, token);  // the count and its ")"
  for (int j = 0; j < count; ++j) {
    std::string_view a, b;
    if (currentInputs) {
      if (!writer.tokens.Next(inputSeparators, a)) return Error(card, "too few inputs specified");
      writer.inputs.push_back("i(" + std::string(a) + ")");
      continue;
    }
    if (!writer.tokens.Next(inputSeparators, a) || !writer.tokens.Next(inputSeparators, b))
      return Error(card, "too few inputs specified");
    writer.inputs.push_back("v(" + std::string(a) + "," + std::string(b) + ")");
  }

  std::string& out = writer.out;
  out = "a_";
  out.append(text, static_cast<std::size_t>(poly - text));
  out += (letter == 'e' || letter == 'h') ? " v=" : " i=";
  std::size_t valueStart = out.size();

  std::string_view constant;
  if (!writer.tokens.Next(kBlankTab, constant)) return Error(card, "No constant term");
  bool isZero = false;
  if (!StartsWithNumber(constant, &isZero)) return Error(card, "error in constant term");
  if (!isZero) out += constant;

  for (int degreeIndex = 0; !writer.exhausted; ++degreeIndex) {
    std::size_t groupStart = out.size();
    if (out.size() > valueStart) out += " + ";
    int terms = writer.INPpolyTerms(degreeIndex, 0);
    if (writer.Failed()) return Error(card, "error in parsing polynomial coefficient -> " + writer.badToken);
    if (terms == 0) out.resize(groupStart);
  }

  // Every coefficient zero: the output is the constant zero, not an empty
  // expression that the behavioural source could not read.
  if (out.size() == valueStart) out += '0';
  return deck_copy_text(out.c_str());
}
