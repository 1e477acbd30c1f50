// Expression parse trees of the engine: algebraic expressions over node
// voltages, branch currents and the special signals (time, frequency,
// temperature), compiled once into a tree with one derivative tree per
// variable, then evaluated at every Newton iteration (value and partial
// derivatives, which the behavioural source stamps as conductances).
//
// Protocol:
//   ParseTree* tree = nullptr;
//   const char* text = "v(a,b)*2";
//   TREEbuild(&text, &tree, circuit, table, &hooks);   // text moves past the expression
//   ... tree->numVars variables, of kinds tree->varTypes[k]
//   TREEeval(tree, gmin, &value, values, derivatives); // 0 or 11 (out of range)
//   TREEfree(tree);
//
// Messages (syntax errors, unknown functions, out-of-range results) go to the
// error stream. The builder keeps all its state on the caller's stack, so two
// threads may build and evaluate trees at the same time.
#pragma once

struct EngineCircuit;
struct CircuitNode;
struct SymbolTable;

// Variable kinds of a ParseTree.
enum : int {
  TREE_VAR_NODE = 16,     // a node voltage: the entry's node
  TREE_VAR_SPECIAL = 32,  // "time", "freq", "frequency" or "temp": the entry's name
  TREE_VAR_BRANCH = 64    // a branch current: the entry's name is the device's unique name
};

// Tree node kinds.
enum : int {
  PT_NAME = 0,  // a bare name not yet resolved (only v() and i() accept it)
  PT_PLUS = 1,
  PT_MINUS = 2,
  PT_TIMES = 3,
  PT_DIVIDE = 4,
  PT_POWER = 5,
  PT_FUNCTION = 6,
  PT_CONSTANT = 7,
  PT_VAR = 8,
  PT_COMMA = 10  // argument list
};

// Function numbers (the function table lists them in name order).
enum : int {
  PTF_ACOS = 0, PTF_ACOSH = 1, PTF_ASIN = 2, PTF_ASINH = 3, PTF_ATAN = 4, PTF_ATANH = 5,
  PTF_COS = 6, PTF_COSH = 7, PTF_EXP = 8, PTF_LN = 9, PTF_LOG = 10, PTF_SIN = 11,
  PTF_SINH = 12, PTF_SQRT = 13, PTF_TAN = 14, PTF_TANH = 15, PTF_UMINUS = 16, PTF_ABS = 17,
  PTF_SGN = 18, PTF_U = 19, PTF_URAMP = 20,
  kTreeFunctionCount = 21
};

// Value routines: an operator's (left, right, small value d) and a
// function's (argument, d). The small value keeps divisions away from 0.
using TreeOperatorFn = double (*)(double left, double right, double d);
using TreeFunctionFn = double (*)(double x, double d);

struct ParseTreeNode {
  int kind = PT_NAME;               // PT_*
  ParseTreeNode* left = nullptr;    // operand, or a function's argument
  ParseTreeNode* right = nullptr;
  double constant = 0.0;            // PT_CONSTANT
  int varIndex = 0;                 // PT_VAR
  const char* name = nullptr;       // operator or function name (static), or a bare name (pooled)
  int funcNumber = -1;              // PT_FUNCTION: PTF_*
  TreeOperatorFn op = nullptr;      // PT_PLUS .. PT_POWER
  TreeFunctionFn fn = nullptr;      // PT_FUNCTION
  ParseTreeNode* poolNext = nullptr;  // every node of one tree, for freeing (subtrees are shared)
  char* ownedText = nullptr;        // bare name text, freed with the pool
};

// One variable: a node voltage's node, or the name of a branch current's
// device (unique name) or of a special signal (static word).
struct TreeVariable {
  CircuitNode* node = nullptr;
  const char* name = nullptr;
};

struct ParseTree;
using TreeEvalFn = int (*)(ParseTree* tree, double d, double* value, const double* values, double* derivatives);

struct ParseTree {
  int numVars = 0;
  int* varTypes = nullptr;          // TREE_VAR_* per variable
  TreeVariable* vars = nullptr;     // per variable, in order of first use
  TreeEvalFn eval = nullptr;        // TREEeval
  ParseTreeNode* tree = nullptr;    // the expression
  ParseTreeNode** derivs = nullptr; // d(expression)/d(variable k), per variable
  ParseTreeNode* pool = nullptr;    // every node of the tree and its derivatives
};

// What the builder needs from netlist input: entering node names and unique
// names in the symbol table, and reading numbers with scale suffixes.
struct TreeInputHooks {
  // Enters the node name (text allocated with checked_alloc, taken over or
  // replaced by the stored text) and gives its node; 0 or 2 on success.
  int (*insertNode)(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node);
  // Makes the name unique (same protocol); 0 or 2 on success.
  int (*insertUid)(char** name, SymbolTable* table);
  // Reads a number with a scale suffix at *cursor, leaving the cursor right
  // after the suffix; *error 0 on success, else 1 with the cursor unmoved.
  double (*parseNumber)(const char** cursor, int* error);
};

// Token kinds of TREEtoken.
enum : int {
  TOK_END = 0, TOK_PLUS = 1, TOK_MINUS = 2, TOK_TIMES = 3, TOK_DIVIDE = 4, TOK_POWER = 5,
  TOK_UMINUS = 6, TOK_LPAREN = 7, TOK_RPAREN = 8, TOK_VALUE = 9, TOK_COMMA = 10
};

// Builds the tree of the expression at *text and moves *text past it (to the
// token where the expression ended). On success *tree holds the new tree and
// the result is 0; otherwise *tree is null and the result is 11 (a syntax
// error, unknown function, badly formed v() or i(), or a bare name; a message
// is printed for all but the bare name) or 8 (memory). The hooks are
// required: without them the result is 11 and nothing is read.
[[nodiscard]] int TREEbuild(const char** text, ParseTree** tree, EngineCircuit* circuit, SymbolTable* table,
                            const TreeInputHooks* hooks);

// Value and partial derivatives (one per variable, in variable order) at the
// given variable values. 0, or 11 for the first result out of range (the
// value first, then each derivative); the message is printed.
[[nodiscard]] int TREEeval(ParseTree* tree, double d, double* value, const double* values, double* derivatives);

// Value of one node of a tree: 0, 11 when out of range, 1 for a bad node.
[[nodiscard]] int TREEevalNode(const ParseTreeNode* node, double d, double* value, const double* values);

// Frees the tree, its derivative trees and its variable lists. Null is ignored.
void TREEfree(ParseTree* tree);

// The function table: name and value routine of a function number, or null
// for a number outside the table.
const char* TREEfunctionName(int number);
TreeFunctionFn TREEfunctionRoutine(int number);
// Function number of a (lower-case) name, or -1.
int TREEfunctionNumber(const char* name);
