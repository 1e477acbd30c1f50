// Expression parse trees: values and partial derivatives checked against
// hand-derived results, precedence and folding, variable collection, the
// end of an expression, and the failures with their messages.
#include "kernel/parsetree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// Name services standing in for the symbol table: one node record per node
// name, one stored text per unique name.
struct Names {
  std::deque<CircuitNode> nodes;
  std::map<std::string, CircuitNode*> byName;
  std::map<std::string, char*> uids;
  ~Names() {
    for (auto& [k, v] : uids) checked_free(v);
    for (CircuitNode& n : nodes) checked_free(const_cast<char*>(n.name));
  }
};
Names* gNames = nullptr;

int insert_node(EngineCircuit*, char** name, SymbolTable*, CircuitNode** node) {
  auto it = gNames->byName.find(*name);
  if (it != gNames->byName.end()) {
    checked_free(*name);
    *name = const_cast<char*>(it->second->name);
    *node = it->second;
    return ERR_EXISTS;
  }
  CircuitNode& n = gNames->nodes.emplace_back();
  n.name = *name;
  n.number = static_cast<int>(gNames->nodes.size());
  gNames->byName[*name] = &n;
  *node = &n;
  return OK;
}

int insert_uid(char** name, SymbolTable*) {
  auto it = gNames->uids.find(*name);
  if (it != gNames->uids.end()) {
    checked_free(*name);
    *name = it->second;
    return ERR_EXISTS;
  }
  gNames->uids[*name] = *name;
  return OK;
}

// Plain decimal numbers with an optional "k" suffix.
double parse_number(const char** cursor, int* error) {
  char* end = nullptr;
  const double v = std::strtod(*cursor, &end);
  if (end == *cursor) {
    *error = 1;
    return 0.0;
  }
  double scale = 1.0;
  if (*end == 'k') {
    scale = 1e3;
    ++end;
  }
  *cursor = end;
  *error = 0;
  return v * scale;
}

const TreeInputHooks kHooks{insert_node, insert_uid, parse_number};

struct TreeTest : ::testing::Test {
  Names names;
  void SetUp() override { gNames = &names; }
  void TearDown() override { gNames = nullptr; }

  ParseTree* Build(const char* text, int expectCode = OK, std::string* err = nullptr, const char** rest = nullptr) {
    ParseTree* tree = nullptr;
    const char* p = text;
    ::testing::internal::CaptureStderr();
    const int code = TREEbuild(&p, &tree, nullptr, nullptr, &kHooks);
    const std::string out = ::testing::internal::GetCapturedStderr();
    if (err) *err = out;
    if (rest) *rest = p;
    EXPECT_EQ(code, expectCode) << text << " " << out;
    if (expectCode != OK) {
      EXPECT_EQ(tree, nullptr) << text;
    }
    return tree;
  }
};

struct EvalCase {
  const char* text;
  std::vector<double> values;  // per variable, in order of first use
  double d;
  double value;
  std::vector<double> derivatives;
};

TEST_F(TreeTest, ValuesAndDerivativesMatchHandDerivation) {
  const double e = std::exp(1.0);
  const double pi = 3.141592653589793;
  const std::vector<EvalCase> cases = {
      {"v(a,b)", {3, 1}, 0, 2, {1, -1}},
      {"V(out)*v(out) + 2", {3}, 0, 11, {6}},
      {"-2^2", {}, 0, 4, {}},               // unary minus binds tighter than ^
      {"2^-1", {}, 0, 0.5, {}},
      {"2^3^2", {}, 0, 512, {}},            // right-associative
      {"1 - 2 - 3", {}, 0, -4, {}},         // left-associative
      {"8/4/2", {}, 0, 1, {}},
      {"2+3*4^2", {}, 0, 50, {}},
      {"0-v(a)", {5}, 0, -5, {-1}},
      {"-v(a)^2", {3}, 0, 9, {6}},          // (-x)^2
      {"v(a)^3", {-8}, 0, -512, {192}},
      {"v(a)^(1/3)", {-8}, 0, 2, {}},       // fractional power of a negative base takes |base|
      {"v(a)^(1/3)", {8}, 0, 2, {1.0 / 12.0}},
      {"1/v(a)", {0}, 1e-12, 1e12, {-1e12}},
      {"sqrt(v(a))", {0}, 1e-12, 0, {1e12}},
      {"v(a)*v(b)", {2, 3}, 0, 6, {3, 2}},
      {"v(a)/v(b)", {6, 3}, 0, 2, {1.0 / 3.0, -2.0 / 3.0}},
      {"v(a)^v(b)", {2, 3}, 0, 8, {12, 8 * std::log(2.0)}},
      {"2*time + TEMP", {3, 4}, 0, 10, {2, 1}},
      {"i(vs)*3 + i(vs)", {0.5}, 0, 2, {4}},
      {"SIN(PI/2)", {}, 0, 1, {}},
      {"exp(v(x))", {1}, 0, e, {e}},
      {"atan(v(a))", {1}, 0, pi / 4, {0.5}},
      {"ln(v(a))", {-2}, 0, std::log(2.0), {-0.5}},
      {"log(v(a))", {100}, 0, 2, {0.004342944819032518}},
      {"u(v(a))", {0}, 0, 0.5, {0}},
      {"uramp(v(a)-1)", {3}, 0, 2, {1}},
      {"abs(v(a))", {-2}, 0, 2, {-1}},
      {"cos(v(a))", {0}, 0, 1, {0}},
      {"tanh(v(a))", {0}, 0, 0, {1}},
      {"sinh(v(a)) + cosh(v(a))", {0}, 0, 1, {1}},
      {"asin(v(a)) + acos(v(a))", {0.5}, 0, pi / 2, {0}},
      {"2k*v(a)", {1}, 0, 2000, {2000}},
      {"v(1) + v(2)", {1, 2}, 0, 3, {1, 1}},
      {"= 3 * 4", {}, 0, 12, {}},          // "=" before a token is skipped
  };
  for (const EvalCase& c : cases) {
    ParseTree* t = Build(c.text);
    ASSERT_NE(t, nullptr) << c.text;
    ASSERT_EQ(t->numVars, static_cast<int>(c.values.size())) << c.text;
    double value = 0;
    std::vector<double> d(c.values.size() + 1, 0.0);
    ASSERT_EQ(TREEeval(t, c.d, &value, c.values.data(), d.data()), OK) << c.text;
    EXPECT_NEAR(value, c.value, 1e-12 * std::fabs(c.value) + 1e-15) << c.text;
    for (std::size_t k = 0; k < c.derivatives.size(); ++k)
      EXPECT_NEAR(d[k], c.derivatives[k], 1e-9 * std::fabs(c.derivatives[k]) + 1e-15) << c.text << " d" << k;
    TREEfree(t);
  }
}

TEST_F(TreeTest, VariablesAreCollectedOnceInOrderOfFirstUse) {
  ParseTree* t = Build("v(b)*v(a) + V(b) + i(vx) + time + v(a,b)");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->numVars, 4);
  EXPECT_EQ(t->varTypes[0], TREE_VAR_NODE);
  EXPECT_STREQ(t->vars[0].node->name, "b");
  EXPECT_EQ(t->varTypes[1], TREE_VAR_NODE);
  EXPECT_STREQ(t->vars[1].node->name, "a");
  EXPECT_EQ(t->varTypes[2], TREE_VAR_BRANCH);
  EXPECT_EQ(t->vars[2].name, names.uids["vx"]);  // the stored unique text itself
  EXPECT_EQ(t->varTypes[3], TREE_VAR_SPECIAL);
  EXPECT_STREQ(t->vars[3].name, "time");
  EXPECT_EQ(t->eval, TREEeval);
  TREEfree(t);
}

TEST_F(TreeTest, FoldingAndSimplification) {
  // 0 - x becomes the unary minus of x.
  ParseTree* t = Build("0-v(a)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tree->kind, PT_FUNCTION);
  EXPECT_EQ(t->tree->funcNumber, PTF_UMINUS);
  EXPECT_EQ(t->derivs[0]->kind, PT_CONSTANT);
  EXPECT_EQ(t->derivs[0]->constant, -1.0);
  TREEfree(t);

  // Constant parts fold; x*1, x+0 and x^1 leave x.
  t = Build("(v(a)*1 + 0)^1 * (2+3)");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tree->kind, PT_TIMES);
  EXPECT_EQ(t->tree->left->kind, PT_VAR);
  EXPECT_EQ(t->tree->right->kind, PT_CONSTANT);
  EXPECT_EQ(t->tree->right->constant, 5.0);
  TREEfree(t);

  // A negative constant base is folded with the plain power function: NaN.
  t = Build("(-8)^(1/3)");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->tree->kind, PT_CONSTANT);
  EXPECT_TRUE(std::isnan(t->tree->constant));
  TREEfree(t);

  // 0 * (a bare name) folds away, so the tree is valid.
  t = Build("0*x + 1");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tree->kind, PT_CONSTANT);
  TREEfree(t);
}

TEST_F(TreeTest, ExpressionEndsWhereTwoOperandsMeet) {
  const char* rest = nullptr;
  ParseTree* t = Build("v(1) 3", OK, nullptr, &rest);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(rest, "3");
  EXPECT_EQ(t->numVars, 1);
  TREEfree(t);

  t = Build("2 (3)", OK, nullptr, &rest);  // "(" after a number ends the expression
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(rest, "(3)");
  TREEfree(t);

  t = Build("v(a)*2", OK, nullptr, &rest);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(rest, "");
  TREEfree(t);
}

TEST_F(TreeTest, FailuresLeaveNoTreeWithTheirMessages) {
  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad cases[] = {
      {"2*x", ""},  // a bare name: silently no tree
      {"", "Syntax error.\n"},
      {"2*", "Syntax error.\n"},
      {"(1", "Syntax error.\n"},
      {"pi(2)", "Syntax error.\n"},
      {"foo(v(a))", "Error: no such function 'foo'\n"},
      {"v(a+b)", "Error: badly formed node voltage\n"},
      {"v(a,b,c)", "Error: badly formed node voltage\n"},
      {"i(a,b)", "Error: badly formed branch current\n"},
      {"1,2", "Syntax error.\n"},  // a list only inside parentheses
      {"sin(1,2)", "Internal error: bad node type 10\n"},
  };
  for (const Bad& b : cases) {
    std::string err;
    Build(b.text, ERR_BAD_VALUE, &err);
    EXPECT_EQ(err, b.message) << b.text;
  }

  std::string deep(250, '(');
  deep += "1";
  std::string err;
  Build(deep.c_str(), ERR_BAD_VALUE, &err);
  EXPECT_EQ(err, "Error: stack overflow\n");
}

TEST_F(TreeTest, LongSumsOfVariablesAreBoundedInDepth) {
  // A sum of variables does not fold, so its tree is as deep as it has terms.
  auto sum = [](int terms) {
    std::string text = "v(a)";
    for (int k = 1; k < terms; ++k) text += k % 2 ? "+v(b)" : "-0.5*v(a)";
    return text;
  };
  // 900 terms: a = 1, b = 2 gives 1 + 450 x 2 - 449 x 0.5.
  ParseTree* tree = Build(sum(900).c_str());
  ASSERT_NE(tree, nullptr);
  double value = 0, derivatives[2] = {};
  const double values[2] = {1.0, 2.0};
  ASSERT_EQ(TREEeval(tree, 0.0, &value, values, derivatives), OK);
  EXPECT_DOUBLE_EQ(value, 1.0 + 450 * 2.0 - 449 * 0.5);
  EXPECT_DOUBLE_EQ(derivatives[0], 1.0 - 449 * 0.5);
  EXPECT_DOUBLE_EQ(derivatives[1], 450.0);
  TREEfree(tree);
  // 40,000 terms are refused with a message instead of recursing past the stack.
  std::string err;
  Build(sum(40000).c_str(), ERR_BAD_VALUE, &err);
  EXPECT_EQ(err, "Error: expression nested too deeply (more than 1000 levels)\n");
  // A sum of constants folds as it is read: any length is one constant.
  std::string ones = "1";
  for (int k = 1; k < 40000; ++k) ones += "+1";
  tree = Build(ones.c_str());
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(TREEeval(tree, 0.0, &value, nullptr, nullptr), OK);
  EXPECT_EQ(value, 40000.0);
  TREEfree(tree);
}

TEST_F(TreeTest, ConstantArgumentsOfVAndINameNodes) {
  ParseTree* t = Build("v(2)+i(7)");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->numVars, 2);
  EXPECT_STREQ(t->vars[0].node->name, "2");
  EXPECT_STREQ(t->vars[1].name, "7");
  TREEfree(t);
}

TEST_F(TreeTest, OutOfRangeResultsStopEvaluation) {
  ParseTree* t = Build("exp(v(a))");
  ASSERT_NE(t, nullptr);
  double value = 0, d = 0;
  const double big = 1000;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TREEeval(t, 0, &value, &big, &d), ERR_BAD_VALUE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: 1000 out of range for exp\n");
  TREEfree(t);

  // Without the small value a zero divisor is infinite.
  t = Build("1/v(a)");
  ASSERT_NE(t, nullptr);
  const double zero = 0;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TREEeval(t, 0, &value, &zero, &d), ERR_BAD_VALUE);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: 1, 0 out of range for /\n");
  TREEfree(t);

  // The derivative fails after the value succeeded: atanh(1) is finite only
  // inside (-1, 1); at exactly 1 the value itself is infinite.
  t = Build("atanh(v(a))");
  ASSERT_NE(t, nullptr);
  const double two = 2;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(TREEeval(t, 1e-3, &value, &two, &d), OK);  // pulled inside to 1 - d - 1e-10
  ::testing::internal::GetCapturedStderr();
  EXPECT_NEAR(value, 0.5 * std::log((2 - 1e-3 - 1e-10) / (1e-3 + 1e-10)), 1e-9);
  TREEfree(t);
}

TEST_F(TreeTest, EveryAllocationFailureIsReported) {
  for (long k = 0;; ++k) {
    ParseTree* tree = nullptr;
    const char* p = "v(a)^v(b) + sin(i(vx))";
    set_allocation_failure_countdown(k);
    ::testing::internal::CaptureStderr();
    const int code = TREEbuild(&p, &tree, nullptr, nullptr, &kHooks);
    ::testing::internal::GetCapturedStderr();
    set_allocation_failure_countdown(-1);
    if (code == OK) {
      ASSERT_NE(tree, nullptr);
      TREEfree(tree);
      break;
    }
    EXPECT_EQ(code, ERR_NO_MEMORY) << k;
    EXPECT_EQ(tree, nullptr);
    ASSERT_LT(k, 1000);
  }
}

}  // namespace
