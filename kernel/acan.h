// The small-signal AC analysis driver ("AC"): the operating point, then one
// complex solve per frequency of a decade, octave or linear sweep (hertz).
#pragma once

struct EngineCircuit;

// Run routine of "AC". restart nonzero (or no pause pending): a fresh sweep
// with a new operating point; 0 with a pause pending: continues at the
// frequency where the sweep stopped. 0 done, -1 paused, -2 stopped, 7
// (ERR_BAD_PARAM) for a job without a step kind, or a called routine's error.
[[nodiscard]] int ACan(EngineCircuit* circuit, int restart);
