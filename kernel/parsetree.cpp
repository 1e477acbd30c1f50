// Expression parse trees: the tokenizer, the operator-precedence parser, the
// simplifying node makers, symbolic differentiation and evaluation.
#include "kernel/parsetree.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// Turns expression text into a tree of nodes with one derivative tree per variable, and evaluates
// both. TREEbuild drives a Builder: token() cuts the text, parse() shifts tokens and reduces them
// by the precedence table, and reduce() calls the node makers, which fold constants and register
// variables as they go. derive() then runs on the finished root once per variable. Derivative
// trees share subtrees with the root, so nodes belong to one pool list, which passes from the
// Builder to the ParseTree and is released by TREEfree. TREEeval reads the variables from an array
// in registration order.
constexpr int kStackSize = 200;

// Deepest tree the builder makes. Differentiation, checking and evaluation
// recurse over the tree, and a long sum of variables ("v(a)+v(b)+...") is as
// deep as it has terms; past this depth the expression is refused with a
// message rather than risking the end of the stack.
constexpr int kMaxTreeDepth = 1000;

// Operator-precedence relations between the terminal nearest the stack top
// (row) and the input token (column): 1 reduce, 2 shift, 3 shift (matching
// parentheses), 4 error. Rows and columns in token order: end + - * / ^
// unary- ( ) value ,
constexpr unsigned char kPrecedence[11][11] = {
    /* end     */ {4, 2, 2, 2, 2, 2, 2, 2, 4, 2, 4},
    /* +       */ {1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 1},
    /* -       */ {1, 1, 1, 2, 2, 2, 2, 2, 1, 2, 1},
    /* *       */ {1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1},
    /* /       */ {1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1},
    /* ^       */ {1, 1, 1, 1, 1, 2, 2, 2, 1, 2, 1},
    /* unary - */ {1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 4},
    /* (       */ {4, 2, 2, 2, 2, 2, 2, 2, 3, 2, 2},
    /* )       */ {1, 1, 1, 1, 1, 1, 1, 4, 1, 4, 1},
    /* value   */ {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 1},
    /* ,       */ {1, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1},
};

// ---------------------------------------------------------------------------
// Operator value routines.

double op_plus(double l, double r, double) { return l + r; }
double op_minus(double l, double r, double) { return l - r; }
double op_times(double l, double r, double) { return l * r; }
// The divisor is moved away from 0 by d, so a derivative such as
// 1 / (2 sqrt(x)) stays finite at x = 0.
double op_divide(double l, double r, double d) {
  // A divisor of 0 counts as positive and becomes +d; a negative one becomes more negative. With a
  // positive d, neither can cross zero.
  if (r >= 0.0) r += d;
  else r -= d;
  // With d = 0 a zero divisor stays 0. HUGE_VAL is the signal TREEevalNode turns into an
  // out-of-range error.
  if (r == 0.0) return HUGE_VAL;
  return l / r;
}
// A negative base with an exponent that is (nearly) whole keeps its sign; any
// other exponent takes the base as positive, so cube roots of negative
// voltages stay real.
double op_power(double base, double e, double) {
  if (base < 0.0) {
    if (std::fabs(e - std::trunc(e)) / (e + 0.001) < 1e-6) e = std::trunc(e);
    else base = -base;
  }
  if (base > 0.0) return std::exp2(e * std::log2(base));
  // A base of 0, or one still negative here, cannot go through log2 and uses pow instead: (-2)^3
  // gives -8.
  return std::pow(base, e);
}

struct OperatorRow {
  int number;
  const char* name;
  TreeOperatorFn routine;
};

// The comma has no routine because it only joins the two arguments of v(a,b) and is never
// evaluated. The names also appear in the out-of-range messages.
const OperatorRow kOperators[] = {
    {PT_COMMA, ",", nullptr},     {PT_PLUS, "+", op_plus},     {PT_MINUS, "-", op_minus},
    {PT_TIMES, "*", op_times},    {PT_DIVIDE, "/", op_divide}, {PT_POWER, "^", op_power},
};

// Returns null for a number outside the table, which mkb turns into a failed build.
const OperatorRow* operator_row(int number) {
  for (const OperatorRow& r : kOperators)
    if (r.number == number) return &r;
  return nullptr;
}

struct ConstantRow {
  const char* name;
  double value;
};

// These names become constant nodes as soon as they are read, so they take part in folding and
// take no variable slot.
const ConstantRow kConstants[] = {
    {"e", 2.718281828459045},  {"boltz", 1.3806226e-23},   {"planck", 6.6256e-34},
    {"echarge", 1.6021918e-19}, {"pi", 3.141592653589793},
};

// A match stores the pointer from this array as the variable's name. Different spellings of case
// therefore share one variable, while "freq" and "frequency" are two.
const char* const kSpecialSignals[] = {"time", "freq", "frequency", "temp"};

bool equal_nocase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // Both strings must end together, so "time" does not match "times".
  return *a == *b;
}

std::string lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The comparison is exact, so a value such as 1e-30 is not simplified away as 0.
bool is_const(const ParseTreeNode* n, double v) { return n->kind == PT_CONSTANT && n->constant == v; }

// ---------------------------------------------------------------------------
// The builder: node pool, variables, and the tokenizer state.

struct Token {
  // A TOK_VALUE token carries either a number, with isNumber set, or a name. Other kinds use
  // neither field.
  int kind = TOK_END;
  bool isNumber = false;
  double number = 0.0;
  std::string name;
};

// An entry is either a token or a reduced expression, and nonterminal tells which fields count. A
// default entry is an end token, which parse() uses as the bottom marker.
struct StackEntry {
  bool nonterminal = false;  // a reduced expression
  Token token;               // a terminal
  ParseTreeNode* node = nullptr;
  int depth = 0;             // of a reduced expression: nesting of its operators and calls
};

// Holds all the state of one build. Failure travels as a null node, and the node makers pass a
// null operand on, so callers need not test each step of a nested construction.
struct Builder {
  EngineCircuit* circuit = nullptr;
  SymbolTable* table = nullptr;
  const TreeInputHooks* hooks = nullptr;
  ParseTreeNode* pool = nullptr;
  // Tells a null caused by lack of memory from one caused by a bad expression; TREEbuild chooses
  // its return code from it.
  bool outOfMemory = false;
  // varKinds and vars run in parallel. The position in them is the varIndex of a node, the number
  // of its derivative tree and the place of its value at evaluation.
  std::vector<int> varKinds;
  std::vector<TreeVariable> vars;

  // Tokenizer state.
  const char* cursor = nullptr;
  int previous = TOK_END;
  bool previousNumber = false;
  bool nodeContext = false;

  // Frees the nodes of a failed build. After success the pool is empty, because TREEbuild has
  // moved it to the tree.
  ~Builder() { free_pool(); }

  void free_pool() {
    while (pool) {
      ParseTreeNode* next = pool->poolNext;
      checked_free(pool->ownedText);
      checked_free(pool);
      pool = next;
    }
  }

  ParseTreeNode* alloc(int kind) {
    void* block = checked_alloc(sizeof(ParseTreeNode));
    if (!block) {
      outOfMemory = true;
      return nullptr;
    }
    auto* n = new (block) ParseTreeNode();
    n->kind = kind;
    // Every node enters the pool at once, so one that simplification or an error leaves unused is
    // still freed.
    n->poolNext = pool;
    pool = n;
    return n;
  }

  // --- node makers -------------------------------------------------------

  ParseTreeNode* mkcon(double value) {
    ParseTreeNode* n = alloc(PT_CONSTANT);
    if (n) n->constant = value;
    return n;
  }

  ParseTreeNode* mkvar(int index) {
    ParseTreeNode* n = alloc(PT_VAR);
    if (n) n->varIndex = index;
    return n;
  }

  ParseTreeNode* mkname(const std::string& name) {
    char* text = static_cast<char*>(checked_alloc(name.size() + 1));
    if (!text) {
      outOfMemory = true;
      return nullptr;
    }
    std::memcpy(text, name.c_str(), name.size() + 1);
    ParseTreeNode* n = alloc(PT_NAME);
    if (!n) {
      // The text is not attached to a node yet, so the pool would not free it.
      checked_free(text);
      return nullptr;
    }
    n->ownedText = text;
    // name is what readers use; ownedText marks the copy that must be freed with the node.
    // Operator and function nodes set only name.
    n->name = text;
    return n;
  }

  // A function node by number; a constant argument folds to a constant.
  ParseTreeNode* mkf(int number, ParseTreeNode* arg) {
    if (!arg) return nullptr;
    TreeFunctionFn fn = TREEfunctionRoutine(number);
    if (!fn) {
      std::fprintf(stderr, "Internal Error: bad type %d\n", number);
      return nullptr;
    }
    // Folding runs the function with an offset of 0, so "-3" becomes the constant -3 at build
    // time.
    if (arg->kind == PT_CONSTANT) return mkcon(fn(arg->constant, 0.0));
    ParseTreeNode* n = alloc(PT_FUNCTION);
    if (!n) return nullptr;
    n->funcNumber = number;
    n->name = TREEfunctionName(number);
    n->fn = fn;
    n->left = arg;
    return n;
  }

  // An operator node, simplified where one side is a known constant.
  ParseTreeNode* mkb(int op, ParseTreeNode* l, ParseTreeNode* r) {
    if (!l || !r) return nullptr;
    // The range test leaves the comma out, so a pair of constants joined by a comma stays a pair.
    if (l->kind == PT_CONSTANT && r->kind == PT_CONSTANT && op >= PT_PLUS && op <= PT_POWER) {
      const double a = l->constant, b = r->constant;
      switch (op) {
        case PT_PLUS: return mkcon(a + b);
        case PT_MINUS: return mkcon(a - b);
        case PT_TIMES: return mkcon(a * b);
        case PT_DIVIDE: return mkcon(a / b);
        default: return mkcon(a > 0.0 ? std::exp2(b * std::log2(a)) : std::pow(a, b));
      }
    }
    // Besides shortening the input tree, these rules keep derivatives small, since derive()
    // produces many factors of 0 and 1. They return an existing operand and build no copy.
    switch (op) {
      case PT_PLUS:
        if (is_const(l, 0.0)) return r;
        if (is_const(r, 0.0)) return l;
        break;
      case PT_MINUS:
        if (is_const(r, 0.0)) return l;
        // 0 - r becomes a unary minus of r, which needs one operand less at evaluation.
        if (is_const(l, 0.0)) return mkf(PTF_UMINUS, r);
        break;
      case PT_TIMES:
        if (is_const(l, 0.0)) return l;
        if (is_const(r, 0.0)) return r;
        if (is_const(l, 1.0)) return r;
        if (is_const(r, 1.0)) return l;
        break;
      case PT_DIVIDE:
        if (is_const(l, 0.0)) return l;
        if (is_const(r, 1.0)) return l;
        break;
      case PT_POWER:
        if (is_const(r, 0.0)) return mkcon(1.0);
        if (is_const(r, 1.0)) return l;
        break;
      default: break;
    }
    const OperatorRow* row = operator_row(op);
    if (!row) {
      std::fprintf(stderr, "Internal Error: no such op num %d\n", op);
      return nullptr;
    }
    ParseTreeNode* n = alloc(op);
    if (!n) return nullptr;
    n->name = row->name;
    n->op = row->routine;
    n->left = l;
    n->right = r;
    return n;
  }

  // --- variables ---------------------------------------------------------

  int add_var(int kind, CircuitNode* node, const char* name) {
    for (std::size_t k = 0; k < vars.size(); ++k) {
      if (varKinds[k] != kind) continue;
      // Nodes are compared by pointer, and so are names, not letter by letter. A repeated variable
      // gets its first index back, so v(a)*v(a) needs only one derivative when the hook returns
      // the same node both times.
      if (kind == TREE_VAR_NODE ? vars[k].node == node : vars[k].name == name) return static_cast<int>(k);
    }
    varKinds.push_back(kind);
    vars.push_back({node, name});
    return static_cast<int>(vars.size()) - 1;
  }

  // A name standing alone: a special signal, a constant, or a bare name.
  ParseTreeNode* resolve_name(const std::string& name) {
    // Special signals are tried before constants, and what matches neither stays a PT_NAME. Such a
    // name is useful only as a function name or as an argument of v() or i(); check() refuses it
    // elsewhere.
    for (const char* word : kSpecialSignals)
      if (equal_nocase(name.c_str(), word)) return mkvar(add_var(TREE_VAR_SPECIAL, nullptr, word));
    for (const ConstantRow& c : kConstants)
      if (equal_nocase(name.c_str(), c.name)) return mkcon(c.value);
    return mkname(name);
  }

  // The node name of a v() or i() argument: a bare name, or a constant
  // written as an integer. Empty when the argument is neither.
  bool argument_name(const ParseTreeNode* arg, std::string& out) {
    if (arg->kind == PT_NAME) {
      out = arg->name;
      return true;
    }
    if (arg->kind == PT_CONSTANT) {
      char buffer[32];
      // Reading i(3) yields the number 3, as number reading is switched off only inside v(). It is
      // turned back into the name "3" here.
      std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(arg->constant));
      out = buffer;
      return true;
    }
    return false;
  }

  char* copy_text(const std::string& s) {
    char* text = static_cast<char*>(checked_alloc(s.size() + 1));
    if (!text) {
      outOfMemory = true;
      return nullptr;
    }
    std::memcpy(text, s.c_str(), s.size() + 1);
    return text;
  }

  ParseTreeNode* node_voltage(const ParseTreeNode* arg) {
    std::string name;
    if (!argument_name(arg, name) || !hooks || !hooks->insertNode) {
      std::fprintf(stderr, "Error: badly formed node voltage\n");
      return nullptr;
    }
    // The hook receives the address of a copy made for it, so it may put another pointer in its
    // place.
    char* text = copy_text(name);
    if (!text) return nullptr;
    CircuitNode* node = nullptr;
    const int code = hooks->insertNode(circuit, &text, table, &node);
    // ERR_EXISTS is the normal answer for a node mentioned before, and the node it returned is
    // used all the same.
    if (code != OK && code != ERR_EXISTS) {
      if (code == ERR_NO_MEMORY) outOfMemory = true;
      else std::fprintf(stderr, "Error: badly formed node voltage\n");
      return nullptr;
    }
    return mkvar(add_var(TREE_VAR_NODE, node, nullptr));
  }

  ParseTreeNode* branch_current(const ParseTreeNode* arg) {
    std::string name;
    if (!argument_name(arg, name) || !hooks || !hooks->insertUid) {
      std::fprintf(stderr, "Error: badly formed branch current\n");
      return nullptr;
    }
    char* text = copy_text(name);
    if (!text) return nullptr;
    const int code = hooks->insertUid(&text, table);
    if (code != OK && code != ERR_EXISTS) {
      if (code == ERR_NO_MEMORY) outOfMemory = true;
      else std::fprintf(stderr, "Error: badly formed branch current\n");
      return nullptr;
    }
    // text is read after the call, since insertUid may have replaced it. Equal branch names share
    // a variable only when the hook leaves the same pointer for both.
    return mkvar(add_var(TREE_VAR_BRANCH, nullptr, text));
  }

  // name(arg): v(), i(), or a function of the table.
  ParseTreeNode* function_by_name(const char* name, ParseTreeNode* arg) {
    if (equal_nocase(name, "v")) {
      // v(a,b) becomes v(a) - v(b), with a registered before b. This is where a comma node is
      // taken apart and disappears.
      if (arg->kind == PT_COMMA) {
        ParseTreeNode* a = node_voltage(arg->left);
        if (!a) return nullptr;
        ParseTreeNode* b = node_voltage(arg->right);
        if (!b) return nullptr;
        return mkb(PT_MINUS, a, b);
      }
      return node_voltage(arg);
    }
    if (equal_nocase(name, "i")) return branch_current(arg);
    const std::string lowered = lower(name);
    const int number = TREEfunctionNumber(lowered.c_str());
    if (number < 0) {
      std::fprintf(stderr, "Error: no such function '%s'\n", lowered.c_str());
      return nullptr;
    }
    // Unlike mkf, a call written in the text is not folded: sqrt(4) stays a function node and is
    // computed at each evaluation.
    ParseTreeNode* n = alloc(PT_FUNCTION);
    if (!n) return nullptr;
    n->funcNumber = number;
    n->name = TREEfunctionName(number);
    n->fn = TREEfunctionRoutine(number);
    n->left = arg;
    return n;
  }

  // --- tokenizer ---------------------------------------------------------

  Token token() {
    Token t;
    const char* p = cursor;
    while (*p == ' ' || *p == '\t' || *p == '=') ++p;
    // Blanks and '=' are passed over even when the token turns out to be the end, so the caller's
    // text pointer lands on the next item.
    cursor = p;
    const char c = *p;
    // An operand has just ended after a value or a closing parenthesis. This decides whether '-'
    // is binary and whether a new operand ends the expression: "a-b" subtracts, "a*-b" negates b.
    const bool afterOperand = previous == TOK_VALUE || previous == TOK_RPAREN;
    if (c == '\0') {
      t.kind = TOK_END;
    } else if (c == '(') {
      // A parenthesis directly after a number or after ')' starts the next expression, so "2 (x)"
      // ends after the 2. After a name it opens a call.
      if ((previous == TOK_VALUE && previousNumber) || previous == TOK_RPAREN) {
        t.kind = TOK_END;
      } else {
        t.kind = TOK_LPAREN;
        ++p;
      }
    } else if (c == ')') {
      t.kind = TOK_RPAREN;
      nodeContext = false;
      ++p;
    } else if (c == '*' || c == '+' || c == ',' || c == '/' || c == '^') {
      t.kind = c == '*' ? TOK_TIMES : c == '+' ? TOK_PLUS : c == ',' ? TOK_COMMA : c == '/' ? TOK_DIVIDE : TOK_POWER;
      ++p;
    } else if (c == '-') {
      t.kind = afterOperand ? TOK_MINUS : TOK_UMINUS;
      ++p;
    } else if (afterOperand) {
      // Two operands meet: the expression ends here.
      t.kind = TOK_END;
    } else {
      // Inside v( ) a node name may consist of digits, so numbers are not read until the closing
      // parenthesis: v(12) names the node "12".
      if ((c == 'v' || c == 'V') && p[1] == '(') nodeContext = true;
      t.kind = TOK_VALUE;
      bool number = false;
      if (!nodeContext && hooks && hooks->parseNumber) {
        int error = 1;
        // The hook moves its own copy of the pointer, so a failed attempt leaves p at the start
        // and the text is read as a name.
        const char* q = p;
        const double value = hooks->parseNumber(&q, &error);
        if (error == 0 && q != p) {
          number = true;
          t.isNumber = true;
          t.number = value;
          p = q;
        }
      }
      if (!number) {
        const char* start = p;
        while (*p && !std::strchr(" \t()^+-*/,", *p)) ++p;
        t.name.assign(start, static_cast<std::size_t>(p - start));
      }
    }
    // An end token consumes nothing. The cursor stays at the character that ended the expression.
    if (t.kind != TOK_END) cursor = p;
    previous = t.kind;
    previousNumber = t.isNumber;
    return t;
  }

  // --- parser ------------------------------------------------------------

  // Reduces stack[start..top] to one expression; null on failure (message printed).
  ParseTreeNode* reduce(const std::vector<StackEntry>& s, std::size_t start) {
    const std::size_t n = s.size() - start;
    // The shape of the handle picks the rule: one value, unary minus with its operand, a
    // parenthesised expression, a call, or two operands around an operator. Anything else is a
    // syntax error.
    const StackEntry* h = &s[start];
    auto term = [&](std::size_t i, int kind) { return !h[i].nonterminal && h[i].token.kind == kind; };
    if (n == 1 && term(0, TOK_VALUE)) {
      if (h[0].token.isNumber) return mkcon(h[0].token.number);
      return resolve_name(h[0].token.name);
    }
    if (n == 2 && term(0, TOK_UMINUS) && h[1].nonterminal) return mkf(PTF_UMINUS, h[1].node);
    if (n == 3 && term(0, TOK_LPAREN) && h[1].nonterminal && term(2, TOK_RPAREN)) return h[1].node;
    // The function name was already reduced to a PT_NAME node before '(' was shifted, so a call
    // arrives as expression, '(', expression, ')'.
    if (n == 4 && h[0].nonterminal && term(1, TOK_LPAREN) && h[2].nonterminal && term(3, TOK_RPAREN)) {
      if (h[0].node->kind != PT_NAME) {
        std::fprintf(stderr, "Syntax error.\n");
        return nullptr;
      }
      return function_by_name(h[0].node->name, h[2].node);
    }
    if (n == 3 && h[0].nonterminal && h[2].nonterminal && !h[1].nonterminal) {
      const int k = h[1].token.kind;
      if (k >= TOK_PLUS && k <= TOK_POWER) return mkb(k, h[0].node, h[2].node);  // same numbers as PT_*
      if (k == TOK_COMMA) return mkb(PT_COMMA, h[0].node, h[2].node);
    }
    std::fprintf(stderr, "Syntax error.\n");
    return nullptr;
  }

  // Shift-reduce loop over the precedence table. For "a+b*c", a is reduced to an expression, '+'
  // is shifted and b reduced; '*' binds tighter than '+', so it is shifted too and c is reduced.
  // The end token then reduces b*c first and a+(b*c) second. A null return means failure.
  ParseTreeNode* parse() {
    std::vector<StackEntry> stack;
    stack.reserve(kStackSize);
    stack.push_back(StackEntry{});  // the end marker
    Token next = token();
    for (;;) {
      // Done when only the marker and one expression are left. This must be tested before the
      // table, whose entry for end against end is an error; that entry is what refuses an empty
      // text.
      if (next.kind == TOK_END && stack.size() == 2 && stack[1].nonterminal) return stack[1].node;
      std::size_t st = stack.size() - 1;
      while (stack[st].nonterminal) --st;
      // Relations between equal operators set the grouping: 8-3-2 reduces first and gives 3, while
      // 2^3^2 shifts the second '^' and gives 2^9 = 512.
      const int relation = kPrecedence[stack[st].token.kind][next.kind];
      if (relation == 2 || relation == 3) {
        // This bounds pending operators and open parentheses. A long sum reduces as it is read and
        // stays short here, which is why depth is limited separately.
        if (stack.size() >= static_cast<std::size_t>(kStackSize)) {
          std::fprintf(stderr, "Error: stack overflow\n");
          return nullptr;
        }
        StackEntry e;
        e.token = std::move(next);
        stack.push_back(std::move(e));
        next = token();
        continue;
      }
      if (relation == 4) {
        std::fprintf(stderr, "Syntax error.\n");
        return nullptr;
      }
      // Find the handle: walk down from the top terminal while the relation
      // between neighbouring terminals is not "shift".
      int last = stack[st].token.kind;
      std::size_t start = 0;
      for (std::size_t i = st; i-- > 0;) {
        if (stack[i].nonterminal) continue;
        // The handle begins just above the terminal that yields to the one over it, and so takes
        // in an expression lying between them. For "a+sin(x)" that terminal is '+', and the handle
        // is sin ( x ).
        if (kPrecedence[stack[i].token.kind][last] == 2) {
          start = i + 1;
          break;
        }
        last = stack[i].token.kind;
      }
      if (start == 0) {
        std::fprintf(stderr, "Syntax error.\n");
        return nullptr;
      }
      ParseTreeNode* node = reduce(stack, start);
      if (!node) return nullptr;
      // Constants fold as they are read, so only unfolded operators deepen the tree.
      int depth = 1;
      // Depth is one more than that of the deepest operand. In "v(a)+v(b)+v(c)" each sum is one
      // deeper than the sum on its left. A pair of parentheses also adds a level, so the count can
      // exceed the tree's real depth but does not fall below it.
      if (node->kind != PT_CONSTANT)
        for (std::size_t i = start; i < stack.size(); ++i)
          if (stack[i].nonterminal) depth = std::max(depth, stack[i].depth + 1);
      if (depth > kMaxTreeDepth) {
        std::fprintf(stderr, "Error: expression nested too deeply (more than %d levels)\n", kMaxTreeDepth);
        return nullptr;
      }
      // The handle is replaced by the single expression made from it. The input token is kept and
      // compared again with the new top.
      stack.resize(start);
      StackEntry e;
      e.nonterminal = true;
      e.node = node;
      e.depth = depth;
      stack.push_back(std::move(e));
    }
  }

  // --- differentiation ---------------------------------------------------

  ParseTreeNode* derive(const ParseTreeNode* p, int k) {
    // Builds the derivative with respect to variable k. Operand subtrees of the original are
    // linked into the result, not copied, so a node may have several parents and must not be
    // changed or freed through a tree.
    switch (p->kind) {
      case PT_CONSTANT: return mkcon(0.0);
      case PT_VAR: return mkcon(p->varIndex == k ? 1.0 : 0.0);
      case PT_PLUS:
      case PT_MINUS: return mkb(p->kind, derive(p->left, k), derive(p->right, k));
      case PT_TIMES: {
        // For 2*x the terms are 0*x and 2*1, which the node makers fold to 0 and 2, leaving the
        // constant 2.
        ParseTreeNode* dl = derive(p->left, k);
        ParseTreeNode* dr = derive(p->right, k);
        return mkb(PT_PLUS, mkb(PT_TIMES, dl, p->right), mkb(PT_TIMES, p->left, dr));
      }
      case PT_DIVIDE: {
        ParseTreeNode* dl = derive(p->left, k);
        ParseTreeNode* dr = derive(p->right, k);
        return mkb(PT_DIVIDE, mkb(PT_MINUS, mkb(PT_TIMES, dl, p->right), mkb(PT_TIMES, p->left, dr)),
                   mkb(PT_POWER, p->right, mkcon(2.0)));
      }
      case PT_POWER: {
        ParseTreeNode* l = p->left;
        ParseTreeNode* r = p->right;
        // A constant exponent uses the power rule, which needs no logarithm of the base: x^3 gives
        // 3 * x^2, the factor 1 from x itself being dropped.
        if (r->kind == PT_CONSTANT)
          return mkb(PT_TIMES, mkb(PT_TIMES, mkcon(r->constant), mkb(PT_POWER, l, mkcon(r->constant - 1.0))),
                     derive(l, k));
        // With a variable exponent, l^r is treated as exp(r ln l), whose derivative is that value
        // times (r*dl/l + dr*ln l). If neither side depends on variable k, both terms fold to 0
        // and so does the product.
        ParseTreeNode* dl = derive(l, k);
        ParseTreeNode* dr = derive(r, k);
        ParseTreeNode* lnl = mkf(PTF_LN, l);
        return mkb(PT_TIMES, mkf(PTF_EXP, mkb(PT_TIMES, r, lnl)),
                   mkb(PT_PLUS, mkb(PT_DIVIDE, mkb(PT_TIMES, r, dl), l), mkb(PT_TIMES, dr, lnl)));
      }
      case PT_FUNCTION: {
        ParseTreeNode* a = p->left;
        ParseTreeNode* inner = nullptr;
        switch (p->funcNumber) {
          case PTF_ACOS:  // -1 / sqrt(1 - x^2)
            inner = mkb(PT_DIVIDE, mkcon(-1.0), mkf(PTF_SQRT, mkb(PT_MINUS, mkcon(1.0), mkb(PT_POWER, a, mkcon(2.0)))));
            break;
          case PTF_ACOSH:  // 1 / sqrt(x^2 - 1)
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkf(PTF_SQRT, mkb(PT_MINUS, mkb(PT_POWER, a, mkcon(2.0)), mkcon(1.0))));
            break;
          case PTF_ASIN:  // 1 / sqrt(1 - x^2)
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkf(PTF_SQRT, mkb(PT_MINUS, mkcon(1.0), mkb(PT_POWER, a, mkcon(2.0)))));
            break;
          case PTF_ASINH:  // 1 / sqrt(x^2 + 1)
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkf(PTF_SQRT, mkb(PT_PLUS, mkb(PT_POWER, a, mkcon(2.0)), mkcon(1.0))));
            break;
          case PTF_ATAN:  // 1 / (1 + x^2)
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkb(PT_PLUS, mkcon(1.0), mkb(PT_POWER, a, mkcon(2.0))));
            break;
          case PTF_ATANH:  // 1 / (1 - x^2)
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkb(PT_MINUS, mkcon(1.0), mkb(PT_POWER, a, mkcon(2.0))));
            break;
          case PTF_COS: inner = mkf(PTF_UMINUS, mkf(PTF_SIN, a)); break;
          case PTF_COSH: inner = mkf(PTF_SINH, a); break;
          case PTF_EXP: inner = mkf(PTF_EXP, a); break;
          case PTF_LN: inner = mkb(PT_DIVIDE, mkcon(1.0), a); break;
          case PTF_LOG: inner = mkb(PT_DIVIDE, mkcon(0.4342944819032518), a); break;
          case PTF_SIN: inner = mkf(PTF_COS, a); break;
          case PTF_SINH: inner = mkf(PTF_COSH, a); break;
          case PTF_SQRT: inner = mkb(PT_DIVIDE, mkcon(1.0), mkb(PT_TIMES, mkcon(2.0), mkf(PTF_SQRT, a))); break;
          case PTF_TAN:
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkb(PT_POWER, mkf(PTF_COS, a), mkcon(2.0)));
            break;
          case PTF_TANH:
            inner = mkb(PT_DIVIDE, mkcon(1.0), mkb(PT_POWER, mkf(PTF_COSH, a), mkcon(2.0)));
            break;
          case PTF_UMINUS: inner = mkcon(-1.0); break;
          case PTF_ABS: inner = mkf(PTF_SGN, a); break;
          case PTF_SGN:
          // Both functions get derivative 0 everywhere; a jump does not show in the derivative.
          case PTF_U: inner = mkcon(0.0); break;
          case PTF_URAMP: inner = mkf(PTF_U, a); break;
          default:
            std::fprintf(stderr, "Internal Error: bad function # %d\n", p->funcNumber);
            return nullptr;
        }
        // Chain rule. When the argument does not depend on variable k its derivative is 0, and the
        // whole product folds to 0.
        return mkb(PT_TIMES, inner, derive(a, k));
      }
      default:
        std::fprintf(stderr, "Internal error: bad node type %d\n", p->kind);
        return nullptr;
    }
  }
};

// A tree is valid when it holds only operators with valid operands, functions
// with a valid argument, constants and variables.
bool check(const ParseTreeNode* p) {
  switch (p->kind) {
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE:
    case PT_POWER: return check(p->left) && check(p->right);
    case PT_FUNCTION: return check(p->left);
    case PT_CONSTANT:
    case PT_VAR: return true;
    // A name still in the finished tree was neither called nor used as an argument of v() or i(),
    // so it has no value.
    case PT_NAME: return false;
    default: std::fprintf(stderr, "Internal error: bad node type %d\n", p->kind); return false;
  }
}

}  // namespace

int TREEbuild(const char** text, ParseTree** tree, EngineCircuit* circuit, SymbolTable* table,
              const TreeInputHooks* hooks) {
  // The result is cleared first, so every failure after this leaves the caller with a null tree.
  if (tree) *tree = nullptr;
  if (!text || !*text || !tree || !hooks) return ERR_BAD_VALUE;
  Builder b;
  b.circuit = circuit;
  b.table = table;
  b.hooks = hooks;
  b.cursor = *text;
  ParseTreeNode* root = b.parse();
  *text = b.cursor;
  // The text pointer has already been moved, also on failure, to where reading stopped.
  if (!root || !check(root)) return b.outOfMemory ? ERR_NO_MEMORY : ERR_BAD_VALUE;

  const int count = static_cast<int>(b.vars.size());
  auto* t = static_cast<ParseTree*>(checked_alloc(sizeof(ParseTree)));
  if (!t) return ERR_NO_MEMORY;
  // The tree is constructed before the first failure path that hands it to TREEfree, which reads
  // its pool and array pointers.
  new (t) ParseTree();
  if (count > 0) {
    t->varTypes = static_cast<int*>(checked_alloc(sizeof(int) * static_cast<std::size_t>(count)));
    t->vars = static_cast<TreeVariable*>(checked_alloc(sizeof(TreeVariable) * static_cast<std::size_t>(count)));
    t->derivs = static_cast<ParseTreeNode**>(checked_alloc(sizeof(ParseTreeNode*) * static_cast<std::size_t>(count)));
    if (!t->varTypes || !t->vars || !t->derivs) {
      TREEfree(t);
      return ERR_NO_MEMORY;
    }
  }
  t->numVars = count;
  for (int k = 0; k < count; ++k) {
    t->varTypes[k] = b.varKinds[static_cast<std::size_t>(k)];
    t->vars[k] = b.vars[static_cast<std::size_t>(k)];
  }
  for (int k = 0; k < count; ++k) {
    // Differentiation adds nodes to the Builder's pool but no variables, so count stays right. On
    // failure TREEfree releases only the tree and its arrays, while the Builder's destructor
    // releases the nodes.
    t->derivs[k] = b.derive(root, k);
    if (!t->derivs[k]) {
      TREEfree(t);
      return b.outOfMemory ? ERR_NO_MEMORY : ERR_BAD_VALUE;
    }
  }
  t->tree = root;
  t->eval = TREEeval;
  t->pool = b.pool;  // the tree now owns every node
  // Without this the destructor would free the nodes the tree now holds.
  b.pool = nullptr;
  *tree = t;
  return OK;
}

// Evaluates operands before their parent and stops at the first error. d is handed to each
// operator and function; division uses it to move its divisor off 0. With d = 1e-12, 1/x at x = 0
// gives 1e12, and with d = 0 it is an error.
int TREEevalNode(const ParseTreeNode* node, double d, double* value, const double* values) {
  switch (node->kind) {
    case PT_CONSTANT: *value = node->constant; return OK;
    // values must be ordered like tree->vars, since varIndex is the position there.
    case PT_VAR: *value = values[node->varIndex]; return OK;
    case PT_PLUS:
    case PT_MINUS:
    case PT_TIMES:
    case PT_DIVIDE:
    case PT_POWER: {
      double l = 0.0, r = 0.0;
      int code = TREEevalNode(node->left, d, &l, values);
      if (code != OK) return code;
      code = TREEevalNode(node->right, d, &r, values);
      if (code != OK) return code;
      *value = node->op(l, r, d);
      // HUGE_VAL is how an operator reports a result out of range, so it is not passed on as a
      // number.
      if (*value == HUGE_VAL) {
        std::fprintf(stderr, "Error: %lg, %lg out of range for %s\n", l, r, node->name);
        return ERR_BAD_VALUE;
      }
      return OK;
    }
    case PT_FUNCTION: {
      double x = 0.0;
      const int code = TREEevalNode(node->left, d, &x, values);
      if (code != OK) return code;
      *value = node->fn(x, d);
      if (*value == HUGE_VAL) {
        std::fprintf(stderr, "Error: %lg out of range for %s\n", x, node->name);
        return ERR_BAD_VALUE;
      }
      return OK;
    }
    default:
      std::fprintf(stderr, "Internal Error: bad node type %d\n", node->kind);
      return ERR_IMPOSSIBLE;
  }
}

// derivatives needs room for numVars entries. An error in a derivative fails the whole call,
// although the value and the earlier derivatives have been written by then.
int TREEeval(ParseTree* tree, double d, double* value, const double* values, double* derivatives) {
  int code = TREEevalNode(tree->tree, d, value, values);
  if (code != OK) return code;
  for (int k = 0; k < tree->numVars; ++k) {
    code = TREEevalNode(tree->derivs[k], d, &derivatives[k], values);
    if (code != OK) return code;
  }
  return OK;
}

void TREEfree(ParseTree* tree) {
  if (!tree) return;
  // Nodes are freed along the pool list, not by walking the trees: the derivatives share subtrees
  // with the main tree, and a walk would reach some nodes twice.
  for (ParseTreeNode* n = tree->pool; n;) {
    // The link has to be read before its node is freed.
    ParseTreeNode* next = n->poolNext;
    checked_free(n->ownedText);
    checked_free(n);
    n = next;
  }
  checked_free(tree->varTypes);
  checked_free(tree->vars);
  checked_free(tree->derivs);
  checked_free(tree);
}
