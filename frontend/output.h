// The output interface: the routines behind the front-end table the engine
// writes its results through (opening a job's output plot with the outputs
// the save lists ask for, appending points under the analysis window's result
// lock, closing and trimming, grid attributes), the stop test, the engine's
// message printer, and the table itself.
//
// Protocol, on the analysis thread (one output plot open at a time):
//   output_begin_plot(circuit, job, name, "time", ..., count, names, kind, &plot)   0, 8 or 14
//   output_add_point(plot, &reference, &values)   per point; out of memory unwinds to the task runner
//   output_end_plot(plot)                          trims, posts "plot ended"
//
// Samples are published to readers on other threads as frontend/vectors.cpp
// states: a point's samples, then the counts; a grown or trimmed array is a
// new one, the old one retired until no reader holds it.
//
// Which outputs are saved: the analysis window's saved nodes, else the
// circuit's ".save"/".probe" words (words beginning "@" are device
// parameters), else everything. Keywords among the words: "all",
// "devicecurrents", "internalnodes", "level=N".
#pragma once

#include <cstdint>
#include <string>

#include "kernel/frontend_iface.h"
#include "kernel/units_code.h"

struct DataPlot;
struct DataVector;
struct EngineCircuit;
struct AnalysisJob;
struct InstanceRecord;
struct ParamValue;

// Units of the output vectors.
inline constexpr UnitsCode kOutUnitsAmp{0x00000004u, 0};
inline constexpr UnitsCode kOutUnitsAmpSquaredPerHertz{0x00000408u, 0};
inline constexpr UnitsCode kOutUnitsAmpSquared{0x00000008u, 0};
inline constexpr UnitsCode kOutUnitsVoltSquaredPerHertz{0x08100400u, 0x00001808u};
inline constexpr UnitsCode kOutUnitsVoltSquared{0x08100000u, 0x00001808u};
inline constexpr UnitsCode kOutUnitsSecond{0x00000400u, 0};
inline constexpr UnitsCode kOutUnitsPerSecond{0, 0x00000400u};
inline constexpr UnitsCode kOutUnitsVolt{0x04080000u, 0x00000C04u};
inline constexpr UnitsCode kOutUnitsSensitivity{0x80009000u, 0};

// Largest initial capacity of the output vectors (points).
inline constexpr int32_t kOutputMaxCapacity = 32000;

// One saved output of the running plot (the running plot keeps the values
// read from the points, entry kind 1, in a smaller record of its own).
struct SaveEntry {
  uint8_t entry_kind = 0;          // 1 solution value, 0 device parameter
  int32_t solution_index = 0;      // index among the output names given at plot start
  int32_t device_type = 0;         // index in the device list
  int32_t param_flags = 0;         // type word of the parameter
  int32_t param_id = 0;
  InstanceRecord* instance = nullptr;
  DataVector* target_vector = nullptr;
};

// ---------------------------------------------------------------------------
// Routines of the front-end table.

// Opens the job's output plot (see the header comment). The title is the
// current loaded circuit's title when `circuit` is its engine circuit, else
// "circuit name". 0, 8 (no memory) or 14 (nothing to save, no points expected);
// *plot receives the plot, or null on failure (nothing of it remains).
[[nodiscard]] int output_begin_plot(EngineCircuit* circuit, AnalysisJob* job, const char* plotName,
                                    const char* referenceName, int referenceKind, int count,
                                    const char* const* names, int dataKind, DataPlot** plot);
// The same with the title always "circuit name".
[[nodiscard]] int output_begin_file_plot(EngineCircuit* circuit, AnalysisJob* job, const char* plotName,
                                         const char* referenceName, int referenceKind, int count,
                                         const char* const* names, int dataKind, DataPlot** plot);
// Appends one point under the window's result lock (released by the progress
// post). Grows the vectors by a sixteenth (64 to 1,048,576 points) when full;
// when that fails, closes the plot and unwinds to the task runner with 8.
int output_add_point(DataPlot* plot, const ParamValue* reference, const ParamValue* values);
// Cuts the vectors with more slack than a growth step to their samples, posts
// "plot ended" and forgets the save entries. 0.
int output_end_plot(DataPlot* plot);
// Kind 1 linear / 2 logarithmic grid on the plot's scale (name null) or on the
// running plot's vectors of that exact name; 10 for any other kind.
int output_set_attributes(DataPlot* plot, const char* name, int kind, const ParamValue* value);
// -1 when a pause was requested for the job's run, else 0.
int stop_test(AnalysisJob* job);
// "Warning: " / "Fatal error: " / "Panic: " / "Note: " prefix, each unescaped
// "%s" of the format replaced by the next name ("(null)" for none); kinds 2
// and 4 go to the error stream, others to the output stream. 0.
int print_engine_message(int kind, const char* format, const char* const* names);
// Run-timer seconds (the elapsed-seconds slot).
double elapsed_seconds();

// The front end's table, filled with the routines above and the symbol
// table's newUid/deleteUid.
[[nodiscard]] FrontEndInterface* front_end_table();
// Points gFrontEnd at the front end's table.
void install_front_end();

// ---------------------------------------------------------------------------
// Supporting routines (exposed for tests).

// A new permanent vector of the running plot (complex for data kind 8), linked
// at the front of its vectors, with the units given or those its name implies.
[[nodiscard]] DataVector* output_new_vector(const char* name, int dataKind, const UnitsCode* units);
// Splits "@device[parameter,index]"; each part at most 511 characters; the
// word must begin with "@" and (when it has "[") end with "]".
[[nodiscard]] bool split_device_param_name(const char* word, std::string& device, std::string& parameter,
                                           std::string& index);
// The word (or the text between its parentheses) equals the name exactly.
[[nodiscard]] bool vector_names_equal(const char* word, const char* name);
// Capacity of the running plot's vectors; number of points stored; entries.
[[nodiscard]] int32_t output_capacity();
[[nodiscard]] int32_t output_point_count();
[[nodiscard]] int output_entry_count();
// The running plot (null when none is open).
[[nodiscard]] DataPlot* output_running_plot();
