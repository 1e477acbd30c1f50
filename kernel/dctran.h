// The transient analysis ("TRAN"): the operating point (or the initial
// conditions), then time from 0 to the stop time with a variable step under
// truncation-error control, landing on breakpoints, with the integration
// order moving between 1 and 2. Times in seconds.
#pragma once

struct EngineCircuit;
struct AnalysisJob;

// Prepare routine: copies the job's stop time, time step, start time and
// maximum step into the circuit (maximum step 0 becomes (stop - start) / 50;
// minimum step := maximum step x 1e-9) and the job's mode word (RUN_UIC).
// 11 (ERR_BAD_VALUE) for times that cannot make a run: a stop time or time
// step that is not positive and finite, a negative start time or maximum
// step, or a start time not below the stop time. 0 otherwise.
[[nodiscard]] int TRANprepare(EngineCircuit* circuit, AnalysisJob* job);

// Run routine. restart nonzero, or a circuit at time 0: fresh run; otherwise
// continues a paused run with the step after the last accepted point.
// 0 done, -1 paused after an accepted point, -2 stopped, 106 (ERR_TIMESTEP)
// when the step shrinks below the minimum, 108 (ERR_MAGNITUDE, with a message
// naming the node) when an accepted solution has a node voltage that is not
// a finite number, or a called routine's error.
[[nodiscard]] int DCtran(EngineCircuit* circuit, int restart);
