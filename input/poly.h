// Rewriting of polynomial controlled sources ("e", "f", "g", "h" cards with
// "poly(") into behavioural-source cards whose output is the polynomial
// written out over the controlling node voltages or source currents.
//
//   e1 out 0 poly(2) a 0 b 0 0 1 2    ->  a_e1 out 0  v=(1*v(a,0) + 2*v(b,0))
//   f1 out 0 poly(1) vsense 0.5 2     ->  a_f1 out 0  i=0.5 + (2*i(vsense))
//
// Coefficients follow the usual order: the constant, then every degree in
// turn, and within degree d the products x_j1*...*x_jd with j1 <= ... <= jd
// in lexical order (two inputs, degree 2: x1*x1, x1*x2, x2*x2).
#pragma once

struct DeckLine;

// The card's new text (checked_alloc'd; the caller frees it or stores it in
// the card), or null when the card is not a polynomial source or is in
// error. An error adds its message to the card with the error flag 0x400
// and leaves the text unchanged. Null also when memory runs out.
[[nodiscard]] char* INPrewritePoly(DeckLine* card);
