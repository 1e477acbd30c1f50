// Output card translation: output names of the classic netlist style
// (v(a,b), vdb(x), i(vsrc), ip(vsrc) ...) rewritten into the front end's
// vector names and expressions, and the ".plot" cards of a circuit turned
// into the expression texts of an analysis window's default graphs. The save
// words of ".save" and ".probe" cards are made by parse_save_args
// (frontend/savewords.h).
#pragma once

#include "frontend/savewords.h"
#include "frontend/wordlist.h"

struct LoadedCircuit;
struct DataPlot;

// Longest rewritten output name.
inline constexpr int kMaxOutputVarLength = 511;

// The word rewritten into an expression (v(a,0) -> v(a), vdb(x) -> db(v(x)),
// i(vs) -> vs#branch, ...) as a new text (checked_alloc), the given word being
// freed when `owned`; or the given word itself when nothing applies.
[[nodiscard]] char* translate_output_var(char* word, bool owned);

// Rewrites the words from `first` on in place. A last word "(lo,hi)" becomes
// "xlimit" followed by the two limits printed with "%.12e"; a last word that
// begins with "(" but does not read so prints "Error: bad limits \"%s\"\n".
void translate_output_args(WordList* first);

// One expression text per ".plot" card of the circuit whose analysis type is
// the plot's type name (ignoring case), in card order; null for none.
[[nodiscard]] WordList* translate_output_cards(const LoadedCircuit* circuit, const DataPlot* plot);
