// The noise analysis driver ("NOISE"): at each frequency of a decade, octave
// or linear sweep (hertz) the small-signal solve, the gain from the input
// source to the output node pair, the adjoint solve for a unit excitation at
// the output, and every device's noise routine adding its output density
// (V^2/Hz or A^2/Hz) and its integral. Two plots: the spectral densities per
// frequency, then one point of integrated totals (V^2 or A^2).
#pragma once

struct EngineCircuit;
struct NoiseRecord;

// Run routine of "NOISE". restart nonzero (or no pause pending): a fresh
// sweep; 0 with a pause pending: continues at the frequency where the sweep
// stopped. 0 done, -1 paused, 14 (ERR_NOT_FOUND) for a missing output node
// or input source, 114 for an input source without an AC value, 7 for a bad
// step kind, or a called routine's error. A decade or octave sweep of no
// points per decade (octave) solves no frequency.
[[nodiscard]] int NOISEan(EngineCircuit* circuit, int restart);

// The noise pass over the device types with the bookkeeping of the
// operation (register the totals' names, output a point, close the plot).
[[nodiscard]] int NOISEdevicePass(EngineCircuit* circuit, int mode, int operation, NoiseRecord* record);

// Adjoint solve with the factors of the last small-signal solve: the right-
// hand sides (real and imaginary) become the transfer from every node to the
// output pair (outputEq, referenceEq). 0 or the solve's error.
[[nodiscard]] int NOISEadjointSolve(EngineCircuit* circuit, int outputEq, int referenceEq);
