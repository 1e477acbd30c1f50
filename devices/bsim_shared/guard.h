// The refusal of a BSIM model that has its DC equations but no charges or
// small-signal stamps yet: its load calls
//   if (const int rc = BSIMrefuseChargeAnalyses(circuit, models, "BSIM3v3.2.4")) return rc;
// first. During a transient, AC, noise, pole-zero or AC-sensitivity job
// (the circuit's current job) it prints one fatal message naming the first
// instance and answers ERR_UNSUPPORTED, which ends the analysis at its first
// load; any other job (or none) gets 0.
#pragma once

struct EngineCircuit;
struct ModelRecord;

[[nodiscard]] int BSIMrefuseChargeAnalyses(const EngineCircuit* circuit, const ModelRecord* models,
                                           const char* deviceName);
