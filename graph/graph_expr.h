// Graph expressions written the way users and Sketchon+ write outputs.
//
// Result vectors of node voltages carry the node's name ("out") and branch
// currents "<source>#branch"; the expression language reads v(out) and
// v(a,b) unquoted. A graph's text may also hold the classic output names of
// netlists: quoted, because names with parentheses are quoted when they are
// appended to a graph ("v(out)", "vdb(out)", "i(vin)"), or bare where the
// language has no such function (vdb(out), vm(out), ip(vin), ...).
//
// graph_expression_text rewrites those into the expression language before
// parsing: a quoted text that names no vector of the current plot and reads
// as an output name becomes its expression (v(out), db(v(out)),
// vin#branch, v(a)-v(b)); a bare output name whose function name is neither
// a built-in nor a user-defined function becomes its expression too. A
// "plot:" prefix of a quoted name is carried onto the node names inside.
// Everything else (plain names, quoted names that exist, other calls) is
// left as written.
#pragma once

#include <string>

// The text to parse for a graph's expression text. Call with the results'
// plot current (names are looked up in it).
[[nodiscard]] std::string graph_expression_text(const char* text);
