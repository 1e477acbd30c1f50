// User-defined functions: definition, expansion and body copying.
#include "frontend/userfunc.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frontend/messages.h"
#include "frontend/parser.h"
#include "frontend/strings.h"
#include "kernel/memory.h"

// Turns a declaration and its definition into a list entry with a packed text of names and a
// parsed body, and later answers a call by copying that body with the actual arguments put in.
// Entries are told apart by name, ignoring case, and by argument count, so f(a) and f(a,b) can
// exist side by side. One lock covers the list and is held through a whole expansion, because
// redefining or removing a function frees the body being copied. The stored body is never altered:
// trcopy walks it and fetches arguments through nth_argument.
UserFunction* userFunctions = nullptr;

namespace {

// The preferences rebuild the list on the GUI thread while the analysis
// thread may expand calls in parameter expressions.
std::recursive_mutex& user_function_lock() {
  // Constructed on the first call, so the order in which globals are initialised does not matter.
  static std::recursive_mutex lock;
  return lock;
}

bool is_comma_node(const ParseNode* n) { return n && n->operator_row && n->operator_row->token == TOK_COMMA; }

// Does not unlink the entry: the caller reads next_function beforehand and moves the list head
// itself.
void free_entry(UserFunction* f) {
  checked_free(f->declaration_text);
  free_parse_tree(f->body);
  checked_free(f);
}

// The formal argument names that follow the function name in a declaration text.
const char* formals_of(const UserFunction* f) {
  // For a function without arguments this lands on the closing NUL, an empty string that ends the
  // walk in trcopy at once.
  return f->declaration_text + std::strlen(f->declaration_text) + 1;
}

}  // namespace

bool define_user_function(const char* declaration, const WordList* definition, bool check_only) {
  if (!declaration || !definition) return false;
  std::string text;
  for (const char* p = declaration; *p; p++)
    if (!std::isspace(static_cast<unsigned char>(*p))) text += *p;
  std::size_t open = text.find('(');
  if (open == std::string::npos) {
    fe_error("Error: No opening parenthesis in declaration of: %s\n", declaration);
    return false;
  }
  // Blanks are already gone, so "f(a, ,b)" is caught here as "f(a,,b)".
  if (text.find(",,") != std::string::npos) {
    fe_error("Error: No argument between delimiters in: %s\n", declaration);
    return false;
  }
  std::string name = text.substr(0, open);
  std::vector<std::string> formals;
  std::string word;
  // Goes one step past the end so that the terminator closes a last word: "f(a,b" still yields a
  // and b. Empty words are dropped, so "f()" has arity 0.
  for (std::size_t i = open + 1; i <= text.size(); i++) {
    char c = i < text.size() ? text[i] : '\0';
    if (c == '\0' || std::strchr(",/*()", c)) {
      if (!word.empty()) formals.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (is_catalogue_name(name.c_str())) {
    fe_error("Error: %s is a predefined function.\n", name.c_str());
    return false;
  }
  // The tree belongs to this function until an entry takes it, so every later return without
  // storing it must free it.
  ParseNode* tree = parse_word_list(definition);
  if (!tree) {
    fe_error("Error: Can't parse:%s\n", definition->word ? definition->word : "");
    return false;
  }
  if (check_only) {
    free_parse_tree(tree);
    return true;
  }
  std::lock_guard<std::recursive_mutex> guard(user_function_lock());
  // name\0formal1\0formal2\0...\0\0
  std::string packed = name;
  packed += '\0';
  for (const auto& f : formals) {
    packed += f;
    packed += '\0';
  }
  // An empty name ends the list: f(a,b) packs into 7 bytes. Because of the inner NULs the text is
  // copied by size, not as a C string.
  packed += '\0';
  auto* packed_text = static_cast<char*>(checked_alloc(packed.size()));
  if (!packed_text) {
    free_parse_tree(tree);
    return false;
  }
  std::memcpy(packed_text, packed.data(), packed.size());
  int arity = static_cast<int>(formals.size());
  for (UserFunction* f = userFunctions; f; f = f->next_function) {
    if (f->arity == arity && equal_nocase(f->declaration_text, name.c_str())) {
      // The new text and tree both exist by now, so an earlier failure leaves the old definition
      // whole.
      checked_free(f->declaration_text);
      free_parse_tree(f->body);
      f->declaration_text = packed_text;
      f->body = tree;
      return true;
    }
  }
  auto* entry = static_cast<UserFunction*>(checked_alloc(sizeof(UserFunction)));
  if (!entry) {
    checked_free(packed_text);
    free_parse_tree(tree);
    return false;
  }
  entry->declaration_text = packed_text;
  entry->arity = arity;
  entry->body = tree;
  entry->next_function = userFunctions;
  userFunctions = entry;
  return true;
}

ParseNode* expand_user_function(const char* name, ParseNode* arguments) {
  if (!name) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(user_function_lock());
  int count = 0;
  if (arguments) {
    count = 1;
    // Commas nest to the right: x,(y,z) has two comma nodes and counts as 3.
    for (const ParseNode* n = arguments; is_comma_node(n); n = n->right) count++;
  }
  const UserFunction* match = nullptr;
  const UserFunction* same_name = nullptr;
  for (const UserFunction* f = userFunctions; f; f = f->next_function) {
    if (!equal_nocase(f->declaration_text, name)) continue;
    same_name = f;
    if (f->arity == count) {
      match = f;
      break;
    }
  }
  if (!match) {
    if (same_name) fe_error("Warning: the user-defined function %s has %d args\n", name, same_name->arity);
    return nullptr;
  }
  ParseNode* expanded = trcopy(match->body, formals_of(match), arguments);
  // The expansion holds copies only, so the originals can go. On a null result the caller still
  // owns them.
  if (expanded) free_parse_tree(arguments);
  return expanded;
}

void remove_user_functions() {
  std::lock_guard<std::recursive_mutex> guard(user_function_lock());
  while (userFunctions) {
    UserFunction* next = userFunctions->next_function;
    free_entry(userFunctions);
    userFunctions = next;
  }
}

ParseNode* nth_argument(int n, const ParseNode* arguments) {
  const ParseNode* node = arguments;
  // In x,(y,z), n = 2 stops at the inner comma, whose left is y; n = 3 reaches z itself; n = 4
  // runs out and gives null.
  for (int i = 1; i < n && node; i++) node = is_comma_node(node) ? node->right : nullptr;
  if (!node) return nullptr;
  if (is_comma_node(node)) node = node->left;
  return copy_parse_tree(node);
}

ParseNode* trcopy(const ParseNode* t, const char* formals, const ParseNode* arguments) {
  // Copied with a list of pending nodes rather than by recursion, so a body
  // or an argument that is a long sum cannot run off the end of the stack.
  ParseNode* root = nullptr;
  // Pairs a source node with the pointer that receives its copy. Nodes are allocated singly, so
  // those addresses stay valid while the vector grows.
  std::vector<std::pair<const ParseNode*, ParseNode**>> pending;
  if (t) pending.emplace_back(t, &root);
  bool failed = false;
  while (!pending.empty() && !failed) {
    auto [from, link] = pending.back();
    pending.pop_back();
    if (from->leaf_vector && !from->function_row && !from->operator_row) {
      const DataVector* leaf = from->leaf_vector;
      // Only a leaf without samples can stand for a formal; one with samples is a value and is
      // cloned. Formals match case-sensitively, unlike function names.
      if (leaf->sample_count == 0 && leaf->vector_name && std::strcmp(leaf->vector_name, "list") != 0) {
        int k = 1;
        bool formal = false;
        for (const char* f = formals; f && *f; f += std::strlen(f) + 1, k++) {
          if (std::strcmp(f, leaf->vector_name) == 0) {
            formal = true;
            break;
          }
        }
        if (formal) {
          // Each use gets its own copy, so both sides of a*a can be freed separately.
          failed = !(*link = nth_argument(k, arguments));
          continue;
        }
      }
      auto* copy = static_cast<ParseNode*>(checked_alloc(sizeof(ParseNode)));
      if (!copy) {
        failed = true;
        break;
      }
      *link = copy;
      failed = !(copy->leaf_vector = vec_clone(leaf));
      continue;
    }
    if (!from->function_row && !from->operator_row) {
      fe_error("trcopy: Internal Error: bad parse node\n");
      failed = true;
      break;
    }
    auto* copy = static_cast<ParseNode*>(checked_alloc(sizeof(ParseNode)));
    if (!copy) {
      failed = true;
      break;
    }
    *link = copy;
    // Table rows are shared, not copied. Children not set below keep their allocated value, so
    // this relies on checked_alloc returning zeroed memory.
    copy->function_row = from->function_row;
    copy->operator_row = from->operator_row;
    if (from->left) pending.emplace_back(from->left, &copy->left);
    if (from->operator_row && from->operator_row->arity == 2 && from->right)
      pending.emplace_back(from->right, &copy->right);
  }
  if (!failed) return root;
  // Each copy was linked before its children were queued, so freeing from the root reaches the
  // whole partial tree.
  free_parse_tree(root);
  return nullptr;
}
