// The operating-point analysis driver and the output routines every analysis
// driver uses to hand solutions to the front end (one value per equation,
// ground excluded, in equation order).
//
// Protocol of a driver's output:
//   CKTlistNames(circuit, &count, &names)          equation names
//   gFrontEnd->output_begin_plot(..., count, names, ...)  then free names
//   CKToutputPoint / CKToutputAcPoint per point    (errors are returned)
//   gFrontEnd->output_end_plot(plot)               when the analysis completes
#pragma once

struct AnalysisJob;
struct EngineCircuit;
struct DataPlot;

// count := next equation number - 1; 14 (ERR_NOT_FOUND) when that is 0.
// Otherwise a new array (free with checked_free) of the names of the nodes
// after the ground node, in equation order; 8 when it cannot be allocated.
[[nodiscard]] int CKTlistNames(EngineCircuit* circuit, int* count, const char*** names);

// Appends one real point: the reference value and the solution vector from
// equation 1 to the last. Returns output_add_point's result (or 10 without a
// front end).
[[nodiscard]] int CKToutputPoint(EngineCircuit* circuit, double reference, DataPlot* plot);

// Appends one complex point (real and imaginary solution vectors) with a
// real reference value. 8 when the temporary array cannot be had (nothing is
// appended), else output_add_point's result.
[[nodiscard]] int CKToutputAcPoint(EngineCircuit* circuit, double reference, DataPlot* plot);

// The small-signal load: clears both right-hand sides and the complex matrix
// values, then every device's acLoad routine. The first error, or 0.
[[nodiscard]] int CKTloadAcAll(EngineCircuit* circuit);

// Opens the job's plot (job->plot) through the front end: the equation
// names, real or complex values (dataKind PARAM_REAL or PARAM_COMPLEX), and a
// reference vector named by newUid(referencePrefix, referenceName), or none
// when referenceName is null. The caller has checked that the front end has
// the routines needed. 0, or the first failing code of CKTlistNames, newUid
// and output_begin_plot; the name list is freed in every case.
[[nodiscard]] int CKTbeginPlot(EngineCircuit* circuit, AnalysisJob* job, const char* referencePrefix,
                               const char* referenceName, int dataKind);

// Closes the job's plot through the front end (nothing without one) and
// returns 0.
int CKTendPlot(DataPlot* plot);

// Run routine of "OP": names, plot, operating point, small-signal load and
// one output point at reference 0. restart is not used.
[[nodiscard]] int DCop(EngineCircuit* circuit, int restart);
