// Tests of the rewriting of polynomial controlled sources into behavioural sources.
#include "input/poly.h"

#include <gtest/gtest.h>

#include <string>

#include "input/deck.h"
#include "kernel/memory.h"

namespace {

struct Card {
  DeckLine line{};
  explicit Card(const char* text) { line.text = deck_copy_text(text); }
  ~Card() {
    checked_free(line.text);
    checked_free(line.message);
  }
};

struct RewriteCase {
  const char* card;
  const char* expected;
};

// Expected texts written out by hand from the term order: constant, then
// degree 1 (x1, x2, ...), degree 2 (x1*x1, x1*x2, x2*x2), degree 3 ...
TEST(PolyRewrite, WritesThePolynomialAsAnExpression) {
  const RewriteCase cases[] = {
      {"e1 out 0 poly(2) a 0 b 0 0 1 2", "a_e1 out 0  v=(1*v(a,0) + 2*v(b,0))"},
      {"f1 out 0 poly(1) vsense 0.5 2", "a_f1 out 0  i=0.5 + (2*i(vsense))"},
      {"e1 out 0 poly(1) a 0 0 0 1", "a_e1 out 0  v=((1*v(a,0))*v(a,0))"},
      // g: voltage inputs, current output; h: current inputs, voltage output.
      {"g1 1 0 poly(1) a b 1m 2", "a_g1 1 0  i=1m + (2*v(a,b))"},
      {"h1 1 0 poly(2) va vb 0 3 0 5", "a_h1 1 0  v=(3*i(va)) + ((5*i(va))*i(va))"},
      // Two inputs, degree 2: x1*x1 = 4, x1*x2 = 5, x2*x2 = 6, written as
      // (4*x1 + 5*x2)*x1 + (6*x2)*x2.
      {"e2 o 0 poly(2) a 0 b 0 1 2 3 4 5 6",
       "a_e2 o 0  v=1 + (2*v(a,0) + 3*v(b,0)) + ((4*v(a,0) + 5*v(b,0))*v(a,0) + (6*v(b,0))*v(b,0))"},
      // Zero coefficients inside a degree-2 group leave only x1*x2.
      {"e3 o 0 poly(2) a 0 b 0 0 0 0 0 7 0", "a_e3 o 0  v=((7*v(b,0))*v(a,0))"},
      // Degree 3 with one input: x1*x1*x1.
      {"e4 o 0 poly(1) a 0 0 0 0 9", "a_e4 o 0  v=(((9*v(a,0))*v(a,0))*v(a,0))"},
      // Inputs written as (node,node) pairs; negative and exponent coefficients kept as written.
      {"e5 o 0 poly(2) (a,b) (c,d) -1.5 2e-3 -4", "a_e5 o 0  v=-1.5 + (2e-3*v(a,b) + -4*v(c,d))"},
      // Coefficients running out part-way through a group keep the terms read.
      {"e6 o 0 poly(2) a 0 b 0 0 0 0 8", "a_e6 o 0  v=((8*v(a,0))*v(a,0))"},
      // Every coefficient zero: a constant zero output.
      {"e7 o 0 poly(1) a 0 0 0", "a_e7 o 0  v=0"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.card);
    Card card(c.card);
    char* text = INPrewritePoly(&card.line);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), c.expected);
    EXPECT_EQ(card.line.message, nullptr);
    EXPECT_EQ(card.line.flags, 0u);
    checked_free(text);
  }
}

TEST(PolyRewrite, OtherCardsAreLeftAlone) {
  for (const char* text : {"r1 1 0 poly(1) a 0 1", "e1 out 0 a 0 2", "E1 out 0 poly(1) a 0 0 1",
                           "h1 1 0 POLY(1) va 0 1"}) {
    SCOPED_TRACE(text);
    Card card(text);
    EXPECT_EQ(INPrewritePoly(&card.line), nullptr);
    EXPECT_EQ(card.line.message, nullptr);
    EXPECT_EQ(card.line.flags, 0u);
  }
}

TEST(PolyRewrite, ErrorsPutTheirMessageOnTheCard) {
  const RewriteCase cases[] = {
      {"e1 out 0 poly(0) a 0 1", "Number of inputs must be between 1 and 20"},
      {"e1 out 0 poly(21) a 0 1", "Number of inputs must be between 1 and 20"},
      {"e1 out 0 poly(x) a 0 1", "Number of inputs must be between 1 and 20"},
      {"e1 out 0 poly(2) a 0 b", "too few inputs specified"},
      {"f1 out 0 poly(2) va", "too few inputs specified"},
      {"g1 1 0 poly(1) a 0", "No constant term"},
      {"g1 1 0 poly(1) a 0 x", "error in constant term"},
      {"g1 1 0 poly(1) a 0 0 x", "error in parsing polynomial coefficient -> x"},
      {"g1 1 0 poly(2) a 0 b 0 1 2 3 4 nan", "error in parsing polynomial coefficient -> nan"},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.card);
    Card card(c.card);
    EXPECT_EQ(INPrewritePoly(&card.line), nullptr);
    ASSERT_NE(card.line.message, nullptr);
    EXPECT_EQ(std::string(card.line.message), c.expected);
    EXPECT_EQ(card.line.flags, DECK_ERROR);
    EXPECT_EQ(std::string(card.line.text), c.card);
  }
}

TEST(PolyRewrite, TwentyInputsOfHighDegreeStopWhenCoefficientsRunOut) {
  std::string text = "e1 o 0 poly(20)";
  for (int i = 0; i < 20; ++i) text += " n" + std::to_string(i) + " 0";
  text += " 0 1";  // constant 0, then x1 only; every further group is empty
  Card card(text.c_str());
  char* out = INPrewritePoly(&card.line);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out), "a_e1 o 0  v=(1*v(n0,0))");
  checked_free(out);
}

}  // namespace
