// Output card translation: output names rewritten into expressions, limits
// of ".plot" cards, and the default graph expressions of a circuit.
#include "frontend/outcards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "kernel/memory.h"

namespace {

// The copy is handed over: translate_output_var either returns it or frees it, so only the result
// is freed here.
std::string Translate(const char* word) {
  char* copy = copy_string(word);
  char* result = translate_output_var(copy, true);
  std::string out = result;
  checked_free(result);
  return out;
}

// A null word reads as an empty one, so the tests do not tell the two apart.
std::vector<std::string> Words(const WordList* list) {
  std::vector<std::string> out;
  for (; list; list = list->next_node) out.emplace_back(list->word ? list->word : "");
  return out;
}

// A pair with node 0 keeps one side: v(out,0) loses the 0 and v(0,out) gets a minus sign. Letters
// after v or i choose the function around the plain vector. The last row has no closing bracket
// and still translates.
TEST(OutputVar, RewritingTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"v(out,0)", "v(out)"},        {"v(0,out)", "-v(out)"},           {"v(a,b)", "v(a)-v(b)"},
      {"V(a,b)", "v(a)-v(b)"},       {"vm(out)", "mag(v(out))"},         {"VM(out)", "mag(v(out))"},
      {"vp(x)", "ph(v(x))"},         {"vi(x)", "imag(v(x))"},            {"vr(x)", "real(v(x))"},
      {"vdb(x)", "db(v(x))"},        {"i(vin)", "vin#branch"},           {"idb(vin)", "db(vin#branch)"},
      {"ip(vin)", "ph(vin#branch)"}, {"ii(vin)", "imag(vin#branch)"},    {"ir(vin)", "real(vin#branch)"},
      {"im(vin)", "mag(vin#branch)"}, {"v(x)", "v(x)"},                  {"out", "out"},
      {"@m1[id]", "@m1[id]"},        {"vdb(x", "db(v(x))"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.in), c.out) << c.in;
}

TEST(OutputVar, UnchangedWordIsHandedBackNotFreed) {
  char* word = copy_string("v(x)");
  // The same pointer comes back, so there is one block and the test frees it once.
  EXPECT_EQ(translate_output_var(word, true), word);
  checked_free(word);
  // Not owned: the rewritten text is new and the caller's word stays.
  char stackWord[] = "vm(a)";
  char* result = translate_output_var(stackWord, false);
  EXPECT_STREQ(result, "mag(v(a))");
  EXPECT_STREQ(stackWord, "vm(a)");
  checked_free(result);
}

TEST(OutputVar, LongNamesAreCutAt511) {
  std::string word = "vm(" + std::string(600, 'n') + ")";
  // The input has 604 characters and its full translation would have 608: 6 before the name, 600
  // of the name and 2 closing brackets.
  EXPECT_EQ(Translate(word.c_str()).size(), 511u);
}

class PlotCards : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_preferences_to_defaults();
    // A heap copy, because TearDown releases it with checked_free.
    plot.type_name = copy_string("tran");
  }
  void TearDown() override {
    checked_free(plot.type_name);
    words_free(circuit.output_list);
  }
  void Card(const char* text) { circuit.output_list = words_add(circuit.output_list, copy_string(text)); }

  std::vector<std::string> Run(std::string* errors = nullptr) {
    testing::internal::CaptureStderr();
    WordList* result = translate_output_cards(&circuit, &plot);
    std::string err = testing::internal::GetCapturedStderr();
    if (errors) *errors = err;
    std::vector<std::string> out = Words(result);
    words_free(result);
    return out;
  }

  LoadedCircuit circuit;
  DataPlot plot;
};

TEST_F(PlotCards, PlotCardOfTheSameTypeWithLimits) {
  // The word tran only chooses the card and is left out of the text; the outputs are joined by
  // blanks into one word per card.
  Card(".plot tran v(1) vdb(2) ip(vin) (0,5)");
  EXPECT_EQ(Run(), (std::vector<std::string>{
                       "v(1) db(v(2)) ph(vin#branch) xlimit 0.000000000000e+00 5.000000000000e+00"}));
}

TEST_F(PlotCards, LimitsWithScaleSuffixes) {
  // TRAN matches the plot type tran whatever the case. 1u is 1e-6 and 2.5ms is 2.5e-3, the s after
  // the suffix being ignored.
  Card(".plot TRAN v(a,b) (1u,2.5ms)");
  EXPECT_EQ(Run(), (std::vector<std::string>{"v(a)-v(b) xlimit 1.000000000000e-06 2.500000000000e-03"}));
}

TEST_F(PlotCards, OtherTypesAndCardsAreSkipped) {
  Card(".plot ac v(1)");
  Card(".print tran v(1)");
  Card(".width out=80");
  Card(".plot tran vm(3)");
  // Has the right type but no outputs, and still yields an empty word; the skipped cards yield
  // none.
  Card(".plot tran");
  EXPECT_EQ(Run(), (std::vector<std::string>{"mag(v(3))", ""}));
}

TEST_F(PlotCards, CardWithoutTypeIsABadLine) {
  Card(".plot");
  std::string errors;
  EXPECT_TRUE(Run(&errors).empty());
  EXPECT_EQ(errors, "Error: bad line .plot\n");
}

// The limits lack the closing bracket, have text after it, or start with a letter. Each group
// stays in the expression as written, and no xlimit is added.
TEST_F(PlotCards, MalformedLimitsAreReportedAndKept) {
  Card(".plot tran v(1) (0,5");
  Card(".plot tran v(2) (0,5)x");
  Card(".plot tran v(3) (a,5)");
  std::string errors;
  EXPECT_EQ(Run(&errors), (std::vector<std::string>{"v(1) (0,5", "v(2) (0,5)x", "v(3) (a,5)"}));
  EXPECT_EQ(errors,
            "Error: bad limits \"(0,5\"\nError: bad limits \"(0,5)x\"\nError: bad limits \"(a,5)\"\n");
}

TEST(OutputSaveWords, CardArguments) {
  // v(2,3) saves both nodes rather than their difference, and i(vin) becomes the branch name; the
  // last two words pass as they are.
  WordList* list = parse_save_args("v(1) v(2,3) i(vin) @m1[id] all");
  EXPECT_EQ(Words(list), (std::vector<std::string>{"1", "2", "3", "vin#branch", "@m1[id]", "all"}));
  words_free(list);
}

}  // namespace
