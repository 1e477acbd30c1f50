// Bad input and failed allocations: the parser and evaluator answer with
// messages, never crash, and free what they made (the sanitizer build checks).
#include <cstdint>
#include <string>
#include <vector>

#include "fe_fixture.h"

using namespace fe_test;

namespace {

class Robustness : public FrontEnd {
 protected:
  void SetUp() override {
    FrontEnd::SetUp();
    DataPlot* p = make_plot("TRAN", "time", ramp(8, 1e-3));
    add_real(p, "1", ramp(8, 1.0, 1.0));
    add_real(p, "out", ramp(8, 0.5));
    add_complex(p, "z", {{1, 2}, {3, 4}, {0, 0}, {1, 0}, {2, 2}, {1, 1}, {0, 1}, {5, 5}});
    add_real(p, "e", {});
    currentPlot = p;
    WordList* body = words_from_line("x*2 + y");
    EXPECT_TRUE(define_user_function("f(x,y)", body, false));
    words_free(body);
  }
};

// Parses and evaluates, dropping every result.
void run(const std::string& text) {
  ParseNode* list = parse_expression_list(text.c_str());
  for (ParseNode* n = list; n; n = n->next_expression) vec_free_list(ft_evaluate(n));
  free_parse_tree(list);
}

}  // namespace

TEST_F(Robustness, RandomTextNeverCrashes) {
  const char* pieces[] = {"v(", "1", "out", "z", "e", ")", "(", "[", "]", "[[", "]]", ",", "+", "-", "*",
                          "/", "%", "^", "~", "==", "<>", "<", ">=", "&", "|", "=", "\"", "@m[", "all:",
                          "TRAN:", "@1:", "f(", "interval(", "find(", "mag(", "2.5m", "1e300", "-0",
                          " ", "*", "?", "[1:3]", "x[", "\\", "1k"};
  uint32_t seed = 17;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return (seed >> 16) & 0x7FFF;
  };
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3000; i++) {
    std::string text;
    int n = 1 + next() % 12;
    for (int k = 0; k < n; k++) text += pieces[next() % std::size(pieces)];
    run(text);
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  SUCCEED();
}

TEST_F(Robustness, EveryAllocationMayFailOnce) {
  const char* text = "a = f(v(1), 2) + out[[2m, 5m]]*z  interval(out, 1m) v(1)[2]";
  bool done = false;
  for (long k = 0; k < 5000 && !done; k++) {
    testing::internal::CaptureStderr();
    set_allocation_failure_countdown(k);
    ParseNode* list = parse_expression_list(text);
    int complete = 0;
    for (ParseNode* n = list; n; n = n->next_expression) {
      DataVector* r = ft_evaluate(n);
      complete += r != nullptr;
      vec_free_list(r);
    }
    set_allocation_failure_countdown(-1);
    int trees = 0;
    for (ParseNode* n = list; n; n = n->next_expression) trees++;
    free_parse_tree(list);
    testing::internal::GetCapturedStderr();
    done = trees == 3 && complete == 3;
  }
  EXPECT_TRUE(done);
}

TEST_F(Robustness, LongChainsEvaluateWithoutDeepRecursion) {
  // Left-associative chains as long as the reported crash (40,000 terms):
  // the tree is that deep, and evaluation, copying and freeing must not
  // follow it by recursion.
  std::string difference = "100000";
  for (int k = 0; k < 40000; k++) difference += "-1";
  std::string sum = "out";
  for (int k = 1; k < 20000; k++) sum += "+out";
  struct Case {
    std::string text;
    std::vector<double> expected;
  };
  std::vector<double> scaled;
  for (int i = 0; i < 8; i++) scaled.push_back(20000 * 0.5 * i);  // out = 0, 0.5, 1, ...
  const Case cases[] = {
      {difference, {60000}},                    // (((100000 - 1) - 1) ...): order matters
      {sum, scaled},                            // a whole vector at every term
      {"f(" + difference + ", 1)", {120001}},   // through a user function (x*2 + y)
  };
  for (const Case& c : cases) {
    ParseNode* tree = parse_expression_list(c.text.c_str());
    ASSERT_NE(tree, nullptr);
    ParseNode* copy = copy_parse_tree(tree);
    free_parse_tree(tree);
    ASSERT_NE(copy, nullptr);
    DataVector* v = ft_evaluate(copy);
    ASSERT_NE(v, nullptr) << c.text.substr(0, 40);
    ASSERT_EQ(v->sample_count, static_cast<int32_t>(c.expected.size()));
    for (std::size_t i = 0; i < c.expected.size(); i++) EXPECT_DOUBLE_EQ(v->real_data[i], c.expected[i]);
    vec_free_list(v);
    free_parse_tree(copy);
  }
}

TEST_F(Robustness, OperandOnASinglePointScaleIsTakenAtThatPoint) {
  // Found by fuzzing: the right operand's scale has one point, so the left
  // operand was neither interpolated nor freed (a leak) and the two were
  // combined sample by sample. out = 500 t on the TRAN scale, so at
  // t = 2.5 ms it is 1.25.
  DataPlot* dc = make_plot("DC", "point", {2.5e-3});
  add_real(dc, "w", {10.0});
  DataPlot* tran = dc->next_plot;
  ASSERT_NE(tran, nullptr);
  currentPlot = tran;
  ParseNode* tree = parse_expression_list("out + DC:w");
  ASSERT_NE(tree, nullptr);
  DataVector* v = ft_evaluate(tree);
  free_parse_tree(tree);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->sample_count, 1);
  EXPECT_DOUBLE_EQ(vec_real(v, 0), 1.25 + 10.0);
  vec_free_list(v);
}
