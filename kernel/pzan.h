// The pole-zero analysis driver ("PZ"): poles and zeros of the transfer
// function from an input port to an output port, found as the roots in the
// complex frequency s of the determinant of the circuit matrix loaded at s
// (modified at the input, and for zeros at the output). For each
// determinant the number of its finite roots, and of those at s = 0, is
// decided first from the circuit's pencil G + sC (kernel/pzcount.cpp);
// the roots are searched one at a time along the real axis (brackets,
// minima searched off the axis, Muller steps) and divided out of the
// determinant as they are found (kernel/pzsearch.cpp); the ones the
// search missed are placed from the pencil's eigenvalues or left open
// (kernel/pzcomplete.cpp). A list short of the count says "N of M poles
// found; the rest could not be resolved" (the job's poleTotal / zeroTotal
// keep M). The stages and the rule they keep: kernel/pzstages.h.
// One plot of complex values "pole(1)", ..., "zero(1)", ... (rad/s).
#pragma once

#include <complex>

struct EngineCircuit;

// One trial point of the search, or a root found.
struct PZtrial {
  std::complex<double> s;        // complex frequency; a root off the axis is kept with im > 0
  std::complex<double> rawValue; // determinant at s: mantissa ...
  int rawExponent;               // ... times 2^exponent
  std::complex<double> value;    // deflated: the raw value over the roots' factors, larger part in (0.5, 1]
  int exponent;
  PZtrial* next;                 // trial list, ordered by real then imaginary part
  PZtrial* prev;
  int retries;                   // times a new trial fell on this one in a row
  int multiplicity;              // roots: how many times found
  int number;                    // trial number
  int flags;                     // PZ_ROOT, PZ_ROOT_AGAIN, PZ_MINIMUM
};

enum : int {
  PZ_ROOT = 0x2,
  PZ_ROOT_AGAIN = 0x4,
  PZ_MINIMUM = 0x10   // an off-axis search starts from here
};

// Run routine of "PZ"; restart is not used (a paused job starts again).
// 0 done; -1 paused; 107 for a circuit with a transmission line; 118 input
// shorted; 119 output shorted; 110 a voltage transfer to the input's own
// port; 109 when the determinant vanishes for every s (the output does not
// depend on the input); 1 with
// engineErrorRoutine naming the step for an impossible search state; or a
// called routine's error. Whatever happens, the circuit's own matrix is
// built again afterwards, so later analyses work on fresh elements.
[[nodiscard]] int PZan(EngineCircuit* circuit, int restart);

// The root list of one search: frees every record.
void PZfreeList(PZtrial* list);
