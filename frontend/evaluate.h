// Evaluation of vector expression trees into chains of new vectors (linked by
// chain_next, owned by the caller): names are looked up and copied, functions
// applied element by element over argument chains, binary operators pair the
// elements of their operand chains, broadcast one-sample constants and align
// operands on different scales by interpolation, and every result is named
// after the expression that made it.
#pragma once

#include "frontend/parsetree.h"
#include "frontend/vectors.h"

// The chain of new vectors the tree evaluates to, or null (message printed).
[[nodiscard]] DataVector* ft_evaluate(ParseNode* tree);

// Frees every vector of a chain with its private scale and argument list.
void vec_free_list(DataVector* chain);

// A copy of the vector and, recursively, of its argument list (next_vector).
[[nodiscard]] DataVector* vec_duplicate_chain(const DataVector* v);

// Frees a vector with its private scale and its argument list (next_vector).
void vec_free_with_arguments(DataVector* v);

// Applies the function row to every vector the argument tree evaluates to.
[[nodiscard]] DataVector* apply_function(const FunctionRow* row, ParseNode* argument);

// Evaluates both operand trees and combines their chains with the operator.
[[nodiscard]] DataVector* apply_binary_operator(const OperatorRow* row, ParseNode* left, ParseNode* right);

// The value of a leaf: a copy of a literal, or copies of the vectors its
// name finds ("Error: Could not find variable: %s\n" when none).
[[nodiscard]] DataVector* node_vector_value(DataVector* leaf);
