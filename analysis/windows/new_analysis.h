// Making analysis windows: by New Analysis kind (the menu commands 701-707,
// 708 for the transfer function, 9 for imported data) and from the
// analysis cards of the circuit editor's circuit.
#pragma once

#include <cstdint>
#include <functional>

struct AnalysisJob;
class TAnalysis;
class TAnalysisDoc;

enum : int32_t {
  kNewOperatingPoint = 701,
  kNewTransient = 702,
  kNewDC = 703,
  kNewAC = 704,
  kNewNoise = 705,
  kNewSensitivity = 706,
  kNewPoleZero = 707,
  kNewTransfer = 708,
  kNewImportData = 9,
};

// Prints the kind's line on the output stream (the message log) and makes
// its window, pre-filled from the card job when one is given. 0 with the
// window in *out; -1 for a kind that has no window here (an unknown kind
// prints "Unknown analysis type: %d").
int32_t NewAnalysisWindow(int32_t kind, AnalysisJob* cardJob, TAnalysisDoc* doc, TAnalysis** out = nullptr);

// The New Analysis kind of an engine analysis name ("OP" 701, "TRAN" 702,
// "DC" 703, "AC" 704, "NOISE" 705, "SENS" 706, "PZ" 707, "TF" 708), 0 for the others.
int32_t AnalysisKindOfName(const char* name);

// Calls make(kind, job) for each analysis card of gEditorCircuit in card
// order (the application dispatches 'Nant' for each).
void CreateAnalysesFromCards(const std::function<void(int32_t kind, AnalysisJob* job)>& make);
