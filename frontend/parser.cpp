// Vector expression lexer and operator-precedence parser.
#include "frontend/parser.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/messages.h"
#include "frontend/settings.h"
#include "frontend/strings.h"
#include "frontend/userfunc.h"
#include "input/numbers.h"
#include "kernel/memory.h"

namespace {

// Rows: stack operator; columns: incoming token; both in token order.
// end + - * % / ^ neg ( ) , val == > < >= <= <> & | ~ [ [[ =
const char kPrecedence[TOK_COUNT][TOK_COUNT + 1] = {
    "ESSSSSSSSESSSSSSSSSSSSSS",  // end
    "RRRSSSSSSRRSRRRRRRRRRSSS",  // +
    "RRRSSSSSSRRSRRRRRRRRRSSS",  // -
    "RRRRRRSSSRRSRRRRRRRRRSSS",  // *
    "RRRRRRSSSRRSRRRRRRRRRSSS",  // %
    "RRRRRRSSSRRSRRRRRRRRRSSS",  // /
    "RRRRRRSSSRRSRRRRRRRRRSSS",  // ^
    "RRRRRRRRSRRSRRRRRRRRRSSS",  // neg
    "ESSSSSSSSMSSSSSSSSSSSSSS",  // (
    "RRRRRRRRERRERRRRRRRRRRRS",  // )
    "RSSSSSSSSRSSRRRRRRRRRSSS",  // ,
    "RRRRRRRRRRRERRRRRRRRRRRS",  // val
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // ==
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // >
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // <
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // >=
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // <=
    "RSSSSSSSSRSSRRRRRRRRSSSS",  // <>
    "RSSSSSSSSRSSSSSSSSRRSSSS",  // &
    "RSSSSSSSSRSSSSSSSSSRSSSS",  // |
    "RSSSSSSSSRSSRRRRRRRRRSSS",  // ~
    "RRRRRRRRSRRSRRRRRRRRRRSS",  // [
    "RRRRRRRRSRRSRRRRRRRRRRRS",  // [[
    "RSSSSSSSSRSSSSSSSSSRSSSE",  // =
};

// These kinds say which field of a TokenRecord holds the value: number with units, text, or tree.
// Operator and end tokens stay KIND_NONE.
enum ValueKind : int { KIND_NONE = 0, KIND_NUMBER = 1, KIND_TEXT = 2, KIND_TREE = 3 };

// Copied member by member with no destructor, so a copy shares the text and tree pointers. Exactly
// one copy may count as their owner; the owner releases them through free_token.
struct TokenRecord {
  int token = TOK_END;
  int kind = KIND_NONE;
  double number = 0.0;
  UnitsCode units;
  char* text = nullptr;
  ParseNode* tree = nullptr;
};

// Clearing the pointers matters: reduce_handle runs this over its whole handle, including entries
// that make_value_node has already emptied.
void free_token(TokenRecord& t) {
  checked_free(t.text);
  free_parse_tree(t.tree);
  t.text = nullptr;
  t.tree = nullptr;
}

// What came before the token being read, for "-", "(", quotes and words.
enum Previous : int { PREV_NONE, PREV_NUMBER, PREV_VALUE, PREV_CLOSE };

// Lexer state of one thread: the parse position, the previous token, the
// "(" owed after "[" or "[[", the open bracket kinds and the "v(" group.
struct LexerState {
  // Stays on the unread character when next_token ends an expression, so parse_expression_list can
  // start the next one right there.
  const char* position = nullptr;
  // PREV_NONE holds at the start of an expression and after an operator or opening bracket, that
  // is, wherever an operand may come.
  Previous previous = PREV_NONE;
  bool paren_owed = false;
  // Set by the "(" of a "v(" group and cleared by the next ")", so it does not nest.
  bool in_v_group = false;
  bool v_group_next = false;  // the next "(" opens a "v(" group
  std::vector<int> brackets;  // TOK_INDEX / TOK_RANGE still open
};

// parse_expression_list moves this aside and puts it back, which is what lets one parse run inside
// another on the same thread.
thread_local LexerState tLexer;

// The end of the string counts as a delimiter, which stops the scans there. The characters @ : ? .
// and the double quote do not, so they can be part of a name.
bool is_delimiter(char c) {
  return c == '\0' || std::strchr(" \t\n\r\f\v%()-^+*,/|&<>~=[]", c) != nullptr;
}

// The cast is needed because isspace is undefined for negative char values.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// True when the name read so far ends in "v" or "V" standing alone, or after
// the analysis separator ("all:v", "tran1:v"), so that "(" opens a "v(" group.
bool names_v_group(const std::string& name) {
  if (name.empty()) return false;
  char last = name.back();
  if (last != 'v' && last != 'V') return false;
  if (name.size() == 1) return true;
  const char* sep = fe_analysis_separator();
  std::size_t n = std::strlen(sep);
  // The size test keeps the subtraction from wrapping. With ":" as separator, "tran1:v" has size
  // 7, so the comparison looks at index 5, just before the "v".
  return n && name.size() > n && name.compare(name.size() - 1 - n, n, sep) == 0;
}

// Reads a name at p (p at a non-delimiter). Returns the end of the name.
// Inside a "v(" group, where no arithmetic is meant, the pattern characters
// "*", "?" and bracket groups belong to the name: v(*), v(x[ab]).
const char* scan_name(const char* p, bool in_v_group) {
  if (in_v_group) {
    const char* q = p;
    while (*q) {
      if (*q == '[') {
        // The bracket group is skipped whole, delimiters inside included. Without a "]" the name
        // stops before the "[".
        const char* close = std::strchr(q, ']');
        if (!close) return q;
        q = close + 1;
        continue;
      }
      if (*q != '*' && *q != '?' && is_delimiter(*q)) return q;
      q++;
    }
    return q;
  }
  if (*p == '@') {
    // A device-parameter name: "[" belongs to it and it ends after the first "]".
    const char* q = p;
    // "@m1[id]+1" gives "@m1[id]": the "[" is let through here and the scan returns just past its
    // "]".
    while (*q && (*q == '[' || *q == ']' || !is_delimiter(*q))) {
      if (*q == '[') {
        const char* close = std::strchr(q, ']');
        if (close) return close + 1;
        // An unclosed bracket ends the name; the "[" is read as an index.
        return q;
      }
      q++;
    }
    return q;
  }
  const char* q = p;
  while (*q) {
    if (*q == '[') {
      // A numeric range "[lo:hi]" stays in the name, any other "[" ends it.
      const char* colon = std::strchr(q, ':');
      // Both searches run to the end of the text, so the order test decides whether the colon lies
      // inside this bracket. "d[3:0]" stays one name; in "a[2]+d[3:0]" the first "]" comes before
      // the colon, so the name is "a" and an index follows.
      const char* close = std::strchr(q, ']');
      if (colon && close && colon < close) {
        q = close + 1;
        continue;
      }
      return q;
    }
    if (is_delimiter(*q)) return q;
    q++;
  }
  return q;
}

// Reads one token and advances. TOK_END means the end of the text, or an operand that starts right
// after a finished one; in that case the position stays on it. So "a b" yields a, then TOK_END
// with the position at b.
TokenRecord next_token() {
  LexerState& lx = tLexer;
  TokenRecord t;
  // One "[" is delivered as two tokens, TOK_INDEX and then TOK_LPAREN. "x[2]" therefore reaches
  // the parser as x, index, "(", 2, ")": the parentheses reduce to a value first and the index
  // then works as a binary operator.
  if (lx.paren_owed) {
    lx.paren_owed = false;
    t.token = TOK_LPAREN;
    lx.previous = PREV_NONE;
    return t;
  }
  const char* p = lx.position;
  while (is_blank(*p)) p++;
  lx.position = p;
  bool after_value = lx.previous != PREV_NONE;
  char c = *p;
  if (!c) return t;

  // Takes an operator or bracket of the given length. After TOK_RPAREN the state is PREV_CLOSE, so
  // a following "-" is a subtraction and a following word begins a new expression.
  auto single = [&](int token, int length) {
    lx.position = p + length;
    t.token = token;
    lx.previous = (token == TOK_RPAREN) ? PREV_CLOSE : PREV_NONE;
    return t;
  };
  // In a "v(" group these characters begin a name pattern and skip the operator switch. Others,
  // such as the comma in v(a,b), are still tokens.
  bool pattern_word = lx.in_v_group && (c == '*' || c == '?' || c == '[');
  if (!pattern_word) switch (c) {
    case '+': return single(TOK_PLUS, 1);
    case '*': return single(TOK_TIMES, 1);
    case '%': return single(TOK_MOD, 1);
    case '/': return single(TOK_DIVIDE, 1);
    case '^': return single(TOK_POWER, 1);
    case ',': return single(TOK_COMMA, 1);
    case '&': return single(TOK_AND, 1);
    case '|': return single(TOK_OR, 1);
    case '~': return single(TOK_NOT, 1);
    case ')':
      lx.in_v_group = false;
      return single(TOK_RPAREN, 1);
    case ']': {
      // "]]" closes a "[[" as one token; a "]" closes a "[".
      int open = lx.brackets.empty() ? TOK_RANGE : lx.brackets.back();
      // The innermost open bracket decides the length. In "x[y[1]]" both entries are TOK_INDEX, so
      // each "]" is taken alone; in "x[[1,2]]" the entry is TOK_RANGE and "]]" is taken at once.
      if (!lx.brackets.empty()) lx.brackets.pop_back();
      return single(TOK_RPAREN, (open == TOK_RANGE && p[1] == ']') ? 2 : 1);
    }
    case '[': {
      int token = p[1] == '[' ? TOK_RANGE : TOK_INDEX;
      lx.brackets.push_back(token);
      lx.paren_owed = true;
      return single(token, token == TOK_RANGE ? 2 : 1);
    }
    // Blanks do not matter here: "a -b" is one expression, a minus b, while the "-" in "a*-b"
    // follows an operator and negates.
    case '-': return single(after_value ? TOK_MINUS : TOK_NEGATE, 1);
    case '=': return single(p[1] == '=' ? TOK_EQ : TOK_ASSIGN, p[1] == '=' ? 2 : 1);
    case '<':
    case '>': {
      if (p[1] == '=') return single(c == '<' ? TOK_LE : TOK_GE, 2);
      // Not-equal may be written "<>" or "><", with blanks between the two signs; "< >" has length
      // 3. The two-character "<=" and ">=" allow no blank.
      const char* q = p + 1;
      while (is_blank(*q)) q++;
      if ((c == '<' && *q == '>') || (c == '>' && *q == '<')) return single(TOK_NE, static_cast<int>(q + 1 - p));
      return single(c == '<' ? TOK_LT : TOK_GT, 1);
    }
    case '(':
      // After a name the "(" opens a call, but "2 (3)" is two expressions.
      if (lx.previous == PREV_NUMBER || lx.previous == PREV_CLOSE) return t;  // ends the expression
      if (lx.v_group_next) lx.in_v_group = true;
      lx.v_group_next = false;
      return single(TOK_LPAREN, 1);
    case '"': {
      if (after_value) return t;
      const char* close = std::strchr(p + 1, '"');
      // An unclosed quote runs to the end of the text. The quotes are dropped and the content
      // becomes a text value like a name, with no look at delimiters.
      const char* end = close ? close : p + 1 + std::strlen(p + 1);
      t.token = TOK_VALUE;
      t.kind = KIND_TEXT;
      t.text = copy_string_n(p + 1, static_cast<int>(end - (p + 1)));
      lx.position = close ? close + 1 : end;
      lx.previous = PREV_VALUE;
      lx.v_group_next = false;
      return t;
    }
    default:
      break;
  }
  // A word: a number or a name. Following a value it starts the next expression.
  if (after_value) return t;
  lx.v_group_next = false;
  // Numbers are not tried inside a "v(" group, so the 1 in v(1) is a node name.
  if (!lx.in_v_group) {
    const char* cursor = p;
    UnitsCode units;
    const double* value = parse_number_with_units(&cursor, &units);
    // The number must end at a delimiter; otherwise the word is read again from its first
    // character as a name.
    if (value && cursor > p && is_delimiter(*cursor)) {
      t.token = TOK_VALUE;
      t.kind = KIND_NUMBER;
      t.number = *value;
      t.units = units;
      lx.position = cursor;
      lx.previous = PREV_NUMBER;
      return t;
    }
  }
  const char* end = scan_name(p, lx.in_v_group);
  // Happens for a "[" without "]" in a "v(" group, where scan_name returns its start. Taking one
  // character keeps the lexer moving.
  if (end == p) end = p + 1;  // a lone character that starts no token is a name of its own
  t.token = TOK_VALUE;
  t.kind = KIND_TEXT;
  t.text = copy_string_n(p, static_cast<int>(end - p));
  lx.position = end;
  lx.previous = PREV_VALUE;
  // The "(" must follow directly: "v (x)" is still a call, but its argument is read by the
  // ordinary rules.
  if (*end == '(' && names_v_group(std::string(p, static_cast<std::size_t>(end - p)))) lx.v_group_next = true;
  return t;
}

// Consumes the token's value whatever the outcome. A tree is handed over and its pointer cleared
// first, so that free_token does not release what is being returned. Null means that no node could
// be made.
ParseNode* make_value_node(TokenRecord& t) {
  ParseNode* node = nullptr;
  if (t.kind == KIND_NUMBER) node = make_number_node(t.number, t.units);
  else if (t.kind == KIND_TEXT) node = make_name_node(t.text);
  else if (t.kind == KIND_TREE) {
    node = t.tree;
    t.tree = nullptr;
  }
  free_token(t);
  return node;
}

bool is_value(const TokenRecord& t) { return t.token == TOK_VALUE; }

// Reduces the handle stack[start..end] into one value; false on failure (the
// message printed).
bool reduce_handle(std::vector<TokenRecord>& stack, std::size_t start) {
  std::size_t count = stack.size() - start;
  // Stays valid because the vector is not changed until the handle has been used up.
  TokenRecord* h = &stack[start];
  ParseNode* tree = nullptr;
  bool ok = true;
  bool silent = false;
  if (count == 1 && is_value(h[0])) {
    tree = make_value_node(h[0]);
    ok = tree != nullptr;
  } else if (count == 2 && (h[0].token == TOK_NEGATE || h[0].token == TOK_NOT) && is_value(h[1])) {
    ParseNode* operand = make_value_node(h[1]);
    tree = operand ? mkunode(h[0].token, operand) : nullptr;
    ok = tree != nullptr;
  } else if (count == 3 && h[0].token == TOK_LPAREN && is_value(h[1]) && h[2].token == TOK_RPAREN) {
    tree = make_value_node(h[1]);
    ok = tree != nullptr;
  } else if (count == 4 && is_value(h[0]) && h[1].token == TOK_LPAREN && is_value(h[2]) &&
             h[3].token == TOK_RPAREN) {
    if (h[0].kind != KIND_TEXT) {
      ok = false;
    } else {
      // A comma list has already been reduced to one tree by now, so a call has a single argument
      // node however many arguments were written.
      ParseNode* argument = make_value_node(h[2]);
      tree = argument ? make_function_node(h[0].text, argument) : nullptr;
      ok = tree != nullptr;
      silent = true;  // make_function_node has said why
    }
  } else if (count == 3 && is_value(h[0]) && !is_value(h[1]) && is_value(h[2]) && binary_operator_row(h[1].token)) {
    ParseNode* left = make_value_node(h[0]);
    ParseNode* right = make_value_node(h[2]);
    tree = (left && right) ? mkbnode(h[1].token, left, right) : nullptr;
    // When one operand is missing, mkbnode is not called and the other one has to be freed here.
    if (!left || !right) {
      free_parse_tree(left);
      free_parse_tree(right);
    }
    ok = tree != nullptr;
  } else {
    ok = false;
  }
  // Must come before the resize, which would drop the entries without releasing their text and
  // trees.
  for (std::size_t i = start; i < stack.size(); i++) free_token(stack[i]);
  stack.resize(start);
  if (!ok) {
    if (!silent) fe_error("Syntax error: expression not understood.\n");
    free_parse_tree(tree);
    return false;
  }
  TokenRecord value;
  value.token = TOK_VALUE;
  value.kind = KIND_TREE;
  value.tree = tree;
  stack.push_back(value);
  return true;
}

// One expression at the lexer's position, or null (message printed).
ParseNode* parse_expression() {
  // Shift and reduce are chosen by the nearest operator on the stack and the incoming token. For
  // "a+b*c", "+" against "*" shifts, so b*c is reduced first. "-" against "-" reduces, grouping
  // a-b-c from the left; "^" against "^" shifts, grouping from the right. Negation against "^"
  // reduces, so -a^b is (-a)^b.
  std::vector<TokenRecord> stack;
  stack.push_back(TokenRecord{});  // the bottom end entry
  auto fail = [&stack](TokenRecord* pending) {
    if (pending) free_token(*pending);
    for (auto& t : stack) free_token(t);
    return static_cast<ParseNode*>(nullptr);
  };
  TokenRecord t = next_token();
  while (!(stack.size() == 2 && is_value(stack[1]) && t.token == TOK_END) && !(stack.size() == 1 && t.token == TOK_END)) {
    // Values have no row of their own in this choice, so they are stepped over; the bottom TOK_END
    // entry stops the walk.
    std::size_t top_op = stack.size() - 1;
    while (is_value(stack[top_op])) top_op--;
    int s = stack[top_op].token;
    char action = kPrecedence[s][t.token];
    if (action == 'S' || action == 'M') {
      if (static_cast<int>(stack.size()) - 1 >= kParseStackDepth) {
        fe_error("Error: stack overflow\n");
        return fail(&t);
      }
      // The stack's copy now owns the text, so t is overwritten without being freed. Until this
      // point t belongs to no one else, which is why the failure paths pass it to fail.
      stack.push_back(t);
      t = next_token();
      continue;
    }
    if (action == 'E') {
      fe_error("Syntax error: parsing expression.\n");
      return fail(&t);
    }
    // Reduce: find the handle.
    std::size_t cur = stack.size() - 1;
    if (is_value(stack[cur])) cur--;
    // Walks down until an operator yields to the one above it ('S'). 'M' does not stop the walk,
    // so "(" and ")" land in the same handle. For "f(x)" it goes from ")" to "(" and stops at the
    // bottom entry; the step after the loop adds f, giving four entries.
    while (cur > 0) {
      std::size_t below = cur - 1;
      if (is_value(stack[below])) {
        if (below == 0) break;
        below--;
      }
      if (kPrecedence[stack[below].token][stack[cur].token] == 'S') break;
      cur = below;
    }
    std::size_t start = cur;
    if (start > 0 && is_value(stack[start - 1])) start--;
    if (start == 0) start = 1;  // the bottom entry is never part of a handle
    if (start >= stack.size() || !reduce_handle(stack, start)) return fail(&t);
  }
  if (stack.size() != 2 || !is_value(stack[1])) {
    fe_error("Syntax error: expression not understood.\n");
    return fail(&t);
  }
  // A lone operand such as "5" was never reduced, so its node is made here.
  ParseNode* tree = make_value_node(stack[1]);
  free_token(t);
  return tree;
}

}  // namespace

// Token values outside the table give 'E', the syntax-error action, instead of reading past it.
char precedence_of(int s, int t) {
  if (s < 0 || s >= TOK_COUNT || t < 0 || t >= TOK_COUNT) return 'E';
  return kPrecedence[s][t];
}

// Takes over the argument: on failure it has been freed and the caller must not touch it. The name
// stays the caller's.
ParseNode* make_function_node(const char* name, ParseNode* argument) {
  const FunctionRow* row = find_function_row(name);
  std::string prefix;
  if (!row) {
    // "tran1:v(out)", "all:v(*)": a plot or family prefix before v(...) is
    // carried onto the names the call looks up.
    std::string text(name ? name : "");
    const char* sep = fe_analysis_separator();
    std::size_t n = std::strlen(sep);
    if (n && text.size() > n + 1 && (text.back() == 'v' || text.back() == 'V') &&
        text.compare(text.size() - 1 - n, n, sep) == 0) {
      row = find_function_row("v");
      // The separator stays in the prefix: "tran1:v" gives "tran1:", and the name "out" becomes
      // "tran1:out".
      prefix = text.substr(0, text.size() - 1);
    }
  }
  if (!row) {
    if (ParseNode* expanded = expand_user_function(name, argument)) return expanded;
    fe_error("Error: no function as: %s with that arity.\n", name ? name : "");
    free_parse_tree(argument);
    return nullptr;
  }
  if (!row->routine && std::strcmp(row->name, "v") == 0) {
    if (!prefix.empty()) {
      // Prefix every name leaf of the argument list.
      for (ParseNode* a = argument; a;) {
        ParseNode* leaf = (a->operator_row && a->operator_row->token == TOK_COMMA) ? a->left : a;
        if (is_name_leaf(leaf)) {
          std::string full = prefix + leaf->leaf_vector->vector_name;
          char* copy = copy_string(full.c_str());
          // If the copy fails, the leaf keeps its old name.
          if (copy) {
            checked_free(leaf->leaf_vector->vector_name);
            leaf->leaf_vector->vector_name = copy;
          }
        }
        a = (a->operator_row && a->operator_row->token == TOK_COMMA) ? a->right : nullptr;
      }
    }
    if (argument && argument->operator_row && argument->operator_row->token == TOK_COMMA) {
      // v(a, b) is v(a) - v(b).
      ParseNode* a = argument->left;
      ParseNode* b = argument->right;
      // Detached first, since freeing the comma node would take both arguments with it.
      argument->left = argument->right = nullptr;
      free_parse_tree(argument);
      // The names already carry the prefix, so the plain "v" is passed and nothing is prefixed
      // twice.
      ParseNode* va = make_function_node("v", a);
      ParseNode* vb = va ? make_function_node("v", b) : nullptr;
      // b is freed here only when its own call was never made; a failed call has already freed it.
      if (!va) free_parse_tree(b);
      if (!va || !vb) {
        free_parse_tree(va);
        return nullptr;
      }
      return mkbnode(TOK_MINUS, va, vb);
    }
  }
  auto* node = static_cast<ParseNode*>(checked_alloc(sizeof(ParseNode)));
  if (!node) {
    free_parse_tree(argument);
    return nullptr;
  }
  node->function_row = row;
  node->left = argument;
  return node;
}

// Returns the expressions linked in the order written, or null when there are none. A failed
// expression is reported and skipped while the rest is still parsed: "a ) b" prints an error and
// returns b.
ParseNode* parse_expression_list(const char* text) {
  if (!text) return nullptr;
  LexerState saved = std::move(tLexer);  // a nested parse (user functions) keeps the outer state
  tLexer = LexerState{};
  tLexer.position = text;
  ParseNode* first = nullptr;
  ParseNode* last = nullptr;
  const char* expression_start = text;
  while (true) {
    while (is_blank(*tLexer.position)) tLexer.position++;
    if (!*tLexer.position) break;
    expression_start = tLexer.position;
    // A failed expression can leave brackets or a "v(" group open, so everything but the position
    // is reset.
    tLexer.previous = PREV_NONE;
    tLexer.paren_owed = false;
    tLexer.in_v_group = false;
    tLexer.v_group_next = false;
    tLexer.brackets.clear();
    ParseNode* tree = parse_expression();
    if (tLexer.position == expression_start && *tLexer.position) tLexer.position++;  // always move on
    if (!tree) continue;
    if (tree->operator_row && tree->operator_row->token == TOK_ASSIGN) {
      ParseNode* left = tree->left;
      // A call or an operator expression cannot be assigned to, so "v(1) = 2" is rejected.
      if (!left || !left->leaf_vector || left->function_row || left->operator_row) {
        fe_error("Error: the left side of = must be a name\n");
        free_parse_tree(tree);
        continue;
      }
      ParseNode* body = tree->right;
      // For "y = a+b" the result is the tree of a+b with the text "y". The body is detached so
      // that it outlives the assignment node, and the name is copied before that node and its left
      // side are freed.
      tree->right = nullptr;
      checked_free(body->node_text);
      body->node_text = copy_string(left->leaf_vector->vector_name);
      free_parse_tree(tree);
      tree = body;
    } else {
      // The lexer skips blanks before it sees that the expression has ended, so they are trimmed
      // here: in "a+b  c" the position is at c and the text is "a+b".
      const char* end = tLexer.position;
      while (end > expression_start && is_blank(end[-1])) end--;
      int length = static_cast<int>(end - expression_start);
      if (length > kMaxWordLength) length = kMaxWordLength;
      checked_free(tree->node_text);
      tree->node_text = copy_string_n(expression_start, length);
    }
    if (last) last->next_expression = tree;
    else first = tree;
    last = tree;
  }
  tLexer = std::move(saved);
  return first;
}

// The words are joined before parsing, so one expression may span several words and one word may
// hold several expressions.
ParseNode* parse_word_list(const WordList* words) {
  if (!words) {
    fe_output("Warning: NULL arithmetic expression\n");
    return nullptr;
  }
  char* text = words_to_string(words);
  if (!text) return nullptr;
  ParseNode* list = parse_expression_list(text);
  checked_free(text);
  return list;
}
