// Vector expression trees: builders, deep copy and freeing.
#include "frontend/parsetree.h"

#include <cstring>
#include <utility>
#include <vector>

#include "frontend/strings.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

ParseNode* new_node() { return static_cast<ParseNode*>(checked_alloc(sizeof(ParseNode))); }

}  // namespace

// Both walks keep their own list of pending nodes instead of recursing: a
// long sum ("1+1+...", tens of thousands of terms) is a tree as deep as it
// has terms, which recursion would follow off the end of the stack.
void free_parse_tree(ParseNode* tree) {
  std::vector<ParseNode*> pending;
  if (tree) pending.push_back(tree);
  while (!pending.empty()) {
    ParseNode* node = pending.back();
    pending.pop_back();
    if (node->left) pending.push_back(node->left);
    if (node->right) pending.push_back(node->right);
    if (node->next_expression) pending.push_back(node->next_expression);
    checked_free(node->node_text);
    vec_free_with_scale(node->leaf_vector);
    checked_free(node);
  }
}

ParseNode* copy_parse_tree(const ParseNode* tree) {
  ParseNode* root = nullptr;
  // Each pending entry is a node to copy and the link that will hold its copy.
  std::vector<std::pair<const ParseNode*, ParseNode**>> pending;
  if (tree) pending.emplace_back(tree, &root);
  bool failed = false;
  while (!pending.empty() && !failed) {
    auto [from, link] = pending.back();
    pending.pop_back();
    ParseNode* copy = new_node();
    if (!copy) {
      failed = true;
      break;
    }
    *link = copy;  // linked at once, so a failure below frees it with the rest
    copy->function_row = from->function_row;
    copy->operator_row = from->operator_row;
    if (from->node_text) failed = !(copy->node_text = copy_string(from->node_text));
    if (!failed && from->leaf_vector) failed = !(copy->leaf_vector = vec_clone(from->leaf_vector));
    if (from->left) pending.emplace_back(from->left, &copy->left);
    if (from->right) pending.emplace_back(from->right, &copy->right);
    if (from->next_expression) pending.emplace_back(from->next_expression, &copy->next_expression);
  }
  if (!failed) return root;
  free_parse_tree(root);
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
