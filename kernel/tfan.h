// The transfer-function analysis driver ("TF"): small-signal DC gain from an
// input source to an output (node-pair voltage or a voltage source's
// current), the input resistance seen by the source and the output
// resistance at the output. Two extra solves of the matrix factored at the
// operating point; one plot of three real values, no reference vector.
#pragma once

struct EngineCircuit;

// Run routine of "TF"; restart is not used and there is no pause point.
// 0 done; 14 (ERR_NOT_FOUND) for an output node or an input source that is
// not in the circuit (the latter with a warning); 5 without a current job;
// or the code of the operating point or of the plot.
[[nodiscard]] int TFanal(EngineCircuit* circuit, int restart);
