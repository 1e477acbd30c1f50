// User-defined functions of the expression language: declarations such as
// f(a,b) with definitions such as a*b+1, kept as parsed trees and expanded at
// parse time into a copy of the body with the formal arguments replaced by
// the actual argument trees. The preferences rebuild the list whenever it
// changes (remove_user_functions, then define_user_function per entry).
// The list is rebuilt on the GUI thread; a lock keeps expansions on the
// analysis thread from seeing it half made.
#pragma once

#include "frontend/parsetree.h"
#include "frontend/wordlist.h"

struct UserFunction {
  char* declaration_text = nullptr;  // name\0arg1\0arg2\0...\0\0
  int arity = 0;
  ParseNode* body = nullptr;         // the parsed definition (its first tree is the body)
  UserFunction* next_function = nullptr;
};

extern UserFunction* userFunctions;  // newest first

// Defines (or, same name and arity, redefines) a function; in check-only
// mode only checks. False with an "Error: ..." line when the declaration or
// the definition is not acceptable; the list then stays as it was.
[[nodiscard]] bool define_user_function(const char* declaration, const WordList* definition, bool check_only);

// The expansion of a call, or null. The argument tree is consumed when an
// expansion is made. A name defined with another arity prints
// "Warning: the user-defined function %s has %d args\n".
[[nodiscard]] ParseNode* expand_user_function(const char* name, ParseNode* arguments);

// Frees every entry and empties the list.
void remove_user_functions();

// Copy of the body with each leaf that names the k-th formal argument
// replaced by a copy of the k-th actual argument. formals: the declaration
// text's argument names (name\0...\0\0 after the function name).
[[nodiscard]] ParseNode* trcopy(const ParseNode* body, const char* formals, const ParseNode* arguments);

// A copy of the n-th (from 1) actual argument, or null.
[[nodiscard]] ParseNode* nth_argument(int n, const ParseNode* arguments);
