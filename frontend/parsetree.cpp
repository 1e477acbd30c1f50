// Vector expression trees: builders, deep copy and freeing.
#include "frontend/parsetree.h"

#include <cstring>

#include "frontend/strings.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

ParseNode* new_node() { return static_cast<ParseNode*>(checked_alloc(sizeof(ParseNode))); }

}  // namespace

void free_parse_tree(ParseNode* tree) {
  while (tree) {
    ParseNode* next = tree->next_expression;
    free_parse_tree(tree->left);
    free_parse_tree(tree->right);
    checked_free(tree->node_text);
    vec_free_with_scale(tree->leaf_vector);
    checked_free(tree);
    tree = next;
  }
}

ParseNode* copy_parse_tree(const ParseNode* tree) {
  if (!tree) return nullptr;
  ParseNode* copy = new_node();
  if (!copy) return nullptr;
  copy->function_row = tree->function_row;
  copy->operator_row = tree->operator_row;
  bool ok = true;
  if (tree->node_text) ok = (copy->node_text = copy_string(tree->node_text)) != nullptr;
  if (ok && tree->leaf_vector) ok = (copy->leaf_vector = vec_clone(tree->leaf_vector)) != nullptr;
  if (ok && tree->left) ok = (copy->left = copy_parse_tree(tree->left)) != nullptr;
  if (ok && tree->right) ok = (copy->right = copy_parse_tree(tree->right)) != nullptr;
  if (ok && tree->next_expression)
    ok = (copy->next_expression = copy_parse_tree(tree->next_expression)) != nullptr;
  if (ok) return copy;
  free_parse_tree(copy);
  return nullptr;
}

ParseNode* make_number_node(double value, UnitsCode units) {
  DataVector* v = vec_make(nullptr, VF_REAL, 1);
  if (!v) return nullptr;
  v->real_data[0] = value;
  v->vector_units = units;
  v->vector_name = copy_string(format_number(value, units, 12));
  ParseNode* node = new_node();
  if (!node || !v->vector_name) {
    vec_delete(v);
    checked_free(node);
    return nullptr;
  }
  node->leaf_vector = v;
  return node;
}

ParseNode* make_name_node(const char* name) {
  DataVector* v = vec_make_like(nullptr, VF_REAL);
  ParseNode* node = new_node();
  if (v) v->vector_name = copy_string(name ? name : "");
  if (!v || !node || !v->vector_name) {
    vec_delete(v);
    checked_free(node);
    return nullptr;
  }
  node->leaf_vector = v;
  return node;
}

ParseNode* mkbnode(int token, ParseNode* left, ParseNode* right) {
  const OperatorRow* row = binary_operator_row(token);
  ParseNode* node = row ? new_node() : nullptr;
  if (!node) {
    free_parse_tree(left);
    free_parse_tree(right);
    return nullptr;
  }
  node->operator_row = row;
  node->left = left;
  node->right = right;
  return node;
}

ParseNode* mkunode(int token, ParseNode* operand) {
  const OperatorRow* row = unary_operator_row(token);
  ParseNode* node = row ? new_node() : nullptr;
  if (!node) {
    free_parse_tree(operand);
    return nullptr;
  }
  node->operator_row = row;
  node->left = operand;
  return node;
}

bool is_name_leaf(const ParseNode* node) {
  return node && node->leaf_vector && !node->function_row && !node->operator_row &&
         node->leaf_vector->sample_count == 0;
}
