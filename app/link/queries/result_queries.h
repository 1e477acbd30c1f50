// Link requests answered from an analysis's results and circuit: 'NVal'
// (last values of result vectors) and 'DPar'/'Plst' (device and model
// parameters). The caller finds the analysis, holds its result lock while
// these read the result plot, and queues the reply.
#pragma once

#include <cstdint>
#include <string>

#include "app/link/queries/link_queries.h"
#include "app/link/tcp_message.h"

struct DataPlot;
struct DataVector;
struct LoadedCircuit;

// What the caller knows of the analysis a request names.
struct LinkResultSource {
  bool found = false;          // an analysis matched words 4 and 3
  LinkAnalysisIds ids;
  DataPlot* results = nullptr;  // its result plot (family head), or null
  // 'DPar'/'Plst': the analysis ran last, and its circuit (with an engine
  // circuit when built).
  bool lastRun = false;
  LoadedCircuit* circuit = nullptr;
};

// The vector's last sample as text: real values with format_number, the
// vector's units and DsplyPrec digits; complex values as real "+ j"
// imaginary, or with PolarCursor set as magnitude "/_ " degrees (Degrees
// set) or magnitude ", " radians. Empty for a null vector or one without
// samples.
[[nodiscard]] std::string FormatVectorLastValue(const DataVector* vector);

// 'NVal'. Names given: each name as received, then its value text ("?"
// when it has none; a missing name answers "0.0" when it is a ground name,
// else "?"). No names: every vector of the plot's name index with its value
// text, then every non-empty ground name with "0.0".
[[nodiscard]] TCPMessage* GetVectorValues(const TCPMessage& request, const LinkResultSource& source);

// The value text of the result vector "@device[param]" (or "device#branch"
// when param is "#branch" or "i") of the plot; empty when there is none.
[[nodiscard]] std::string GetAnalysisVectorValue(DataPlot* results, const std::string& device,
                                                 const std::string& param);

// 'DPar' (listAll false) and 'Plst' (true): groups of a device name and,
// for 'DPar', parameter names, each group ended by an empty string. Word 5
// bit 0: model parameters; bit 1: list also the parameters kept for
// requests.
[[nodiscard]] TCPMessage* GetDeviceParams(const TCPMessage& request, const LinkResultSource& source, bool listAll);
