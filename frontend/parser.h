// The vector expression parser: a lexer over the text and a table-driven
// operator-precedence parser that turns a text into a list of expression
// trees (frontend/parsetree.h), each named by its own source text or by the
// name of its "name = expression" assignment.
//
// Precedence, tightest first: "[" and "[[" (index and range); unary minus
// (-a^b is (-a)^b); "^" (right-associative); "*", "/", "%"; "+", "-"; ","
// (right-associative argument lists); prefix "~"; the six comparisons; "&";
// "|"; "=" (lowest). There is no implicit multiplication: "a b" and "2 (3)"
// are two expressions each.
//
// Threads: the lexer's position and state belong to the calling thread, so
// the GUI thread and the analysis thread may parse at the same time.
#pragma once

#include "frontend/parsetree.h"
#include "frontend/wordlist.h"

// Lexer token numbers.
enum ExpressionToken : int {
  TOK_END = 0,
  TOK_PLUS = 1,
  TOK_MINUS = 2,
  TOK_TIMES = 3,
  TOK_MOD = 4,
  TOK_DIVIDE = 5,
  TOK_POWER = 6,
  TOK_NEGATE = 7,
  TOK_LPAREN = 8,
  TOK_RPAREN = 9,
  TOK_COMMA = 10,
  TOK_VALUE = 11,
  TOK_EQ = 12,
  TOK_GT = 13,
  TOK_LT = 14,
  TOK_GE = 15,
  TOK_LE = 16,
  TOK_NE = 17,
  TOK_AND = 18,
  TOK_OR = 19,
  TOK_NOT = 20,
  TOK_INDEX = 21,
  TOK_RANGE = 22,
  TOK_ASSIGN = 23,
  TOK_COUNT = 24,
};

// Deepest parse stack (entries above the bottom end entry).
inline constexpr int kParseStackDepth = 199;

// The trees of every expression of the text, linked by next_expression, or
// null. An expression with a syntax error prints its message and is dropped;
// the others are still returned.
[[nodiscard]] ParseNode* parse_expression_list(const char* text);

// The same for the words joined with single blanks; an empty list prints
// "Warning: NULL arithmetic expression\n" (output stream) and gives null.
[[nodiscard]] ParseNode* parse_word_list(const WordList* words);

// The precedence relation of the stack operator s and the incoming token t:
// 'S' shift, 'R' reduce, 'M' match parentheses, 'E' error.
[[nodiscard]] char precedence_of(int s, int t);
