// ParseNode: a node of a vector expression tree, with the builders the parser
// and the user-defined functions use, and copying and freeing.
//
// A leaf holds a vector: a literal (sample_count >= 1, a number) or an empty
// vector whose name is looked up at evaluation. A call node has a function
// row and its argument tree in `left`; an operator node has an operator row
// and `left` (and, binary, `right`). node_text is set only on the top node of
// an expression; next_expression links the trees of an expression list.
#pragma once

#include "frontend/functions.h"
#include "frontend/vectors.h"
#include "kernel/units_code.h"

struct ParseNode {
  char* node_text = nullptr;
  DataVector* leaf_vector = nullptr;
  const FunctionRow* function_row = nullptr;
  const OperatorRow* operator_row = nullptr;
  ParseNode* left = nullptr;
  ParseNode* right = nullptr;
  ParseNode* next_expression = nullptr;
};

// Frees the tree, its operands, its next_expression list, texts and leaves.
void free_parse_tree(ParseNode* tree);

// A deep copy (texts copied, leaf vectors cloned, rows shared), including the
// next_expression list. Null on failure.
[[nodiscard]] ParseNode* copy_parse_tree(const ParseNode* tree);

// A leaf with a real one-sample vector holding the value and its units, named
// by the value printed with 12 significant digits and its units.
[[nodiscard]] ParseNode* make_number_node(double value, UnitsCode units);
// A leaf with an empty vector named by the text (a name to look up).
[[nodiscard]] ParseNode* make_name_node(const char* name);
// An operator node of a lexer token over the operands (taken over; freed on failure).
[[nodiscard]] ParseNode* mkbnode(int token, ParseNode* left, ParseNode* right);
[[nodiscard]] ParseNode* mkunode(int token, ParseNode* operand);
// A call node (see frontend/parser.h); the argument is taken over.
[[nodiscard]] ParseNode* make_function_node(const char* name, ParseNode* argument);

// True for a leaf that names a vector (empty leaf vector).
[[nodiscard]] bool is_name_leaf(const ParseNode* node);
