// The front-end routine table: the only way the engine calls the front end
// (unique names, stop test, run timer, messages, output plots). The front end
// fills one table and points gFrontEnd at it before any circuit is built;
// tests install a small table of their own.
//
// Slots, in order, with who calls them:
//   0  newUid               device set-up (internal nodes, branches), drivers (output names)
//   1  deleteUid            model and instance deletion
//   2  stop_test            analysis drivers between points: -1 when a pause was requested
//   3  elapsed_seconds      task runner and load/solve timings (run timer)
//   4  print_engine_message warnings, fatal errors, panics and notes of every engine part
//   5  output_begin_plot    analysis drivers, when their output starts
//   6  output_add_point     analysis drivers, once per point
//   7  output_begin_file_plot, 8 output_file_reference, 9 output_file_data,
//   10 output_file_end      never called by the engine
//   11 output_end_plot      drivers and the task runner
//   12 output_begin_domain, 13 output_end_domain   never called
//   14 output_set_attributes drivers (logarithmic reference)
#pragma once

struct EngineCircuit;
struct CircuitNode;
struct AnalysisJob;
struct DataPlot;
struct ParamValue;

// Engine message kinds of print_engine_message.
enum : int {
  MSG_WARNING = 1,   // "Warning"
  MSG_FATAL = 2,     // "Fatal error"
  MSG_PANIC = 4,     // "Panic"
  MSG_NOTE = 8       // "Note"
};

// Attribute kinds of output_set_attributes.
enum : int { OUTATTR_LINEAR = 1, OUTATTR_LOGARITHMIC = 2 };

struct FrontEndInterface {
  // Makes the unique name "prefix#name" (or name alone when prefix is null)
  // of the given kind (1 analysis, 2 task, 4 instance, 8 model, 16 node made
  // by the engine, 32 output name) and stores its text in *result. For kind
  // 16, *node is the record to bind to the name; when the name already holds
  // a record, *node receives that record instead. 0 (also when the name
  // existed), 7 for another kind, 8 when memory ran out.
  int (*newUid)(EngineCircuit* circuit, const char** result, const char* prefix, const char* name, int kind,
                CircuitNode** node);
  // Removes a unique name of that kind.
  int (*deleteUid)(EngineCircuit* circuit, const char* name, int kind);
  // -1 when a pause was requested for the job's run, else 0.
  int (*stop_test)(AnalysisJob* job);
  // Run-timer seconds (time spent yielding to the windows excluded).
  double (*elapsed_seconds)();
  // Prints one message line of the kind (MSG_*): the format with each "%s"
  // replaced by the next of `names` (which may be null). Returns 0.
  int (*print_engine_message)(int kind, const char* format, const char* const* names);
  // Opens the job's output plot: plot name, reference (scale) name or null
  // and its data kind, `count` output names, data kind of the values (8
  // complex, else real); the handle goes to *plot. 0, 8 or 14.
  int (*output_begin_plot)(EngineCircuit* circuit, AnalysisJob* job, const char* plotName,
                           const char* referenceName, int referenceKind, int count, const char* const* names,
                           int dataKind, DataPlot** plot);
  // Appends one point: reference value (rValue, or cValue for a complex
  // scale; null without a reference) and the values (v.rVec or v.cVec).
  int (*output_add_point)(DataPlot* plot, const ParamValue* reference, const ParamValue* values);
  int (*output_begin_file_plot)(EngineCircuit* circuit, AnalysisJob* job, const char* plotName,
                                const char* referenceName, int referenceKind, int count, const char* const* names,
                                int dataKind, DataPlot** plot);
  int (*output_file_reference)();
  int (*output_file_data)();
  int (*output_file_end)();
  // Closes the plot (does nothing for null). Returns 0.
  int (*output_end_plot)(DataPlot* plot);
  int (*output_begin_domain)();
  int (*output_end_domain)();
  // Sets an attribute (OUTATTR_*) on the plot's scale (name null) or on the
  // vectors of that name. 0, or 10 for an unknown kind.
  int (*output_set_attributes)(DataPlot* plot, const char* name, int kind, const ParamValue* value);
};

// The installed table; null until the front end installs it.
extern FrontEndInterface* gFrontEnd;

// Prints an engine message through the installed table; does nothing when
// no table (or no message slot) is installed. Returns 0.
int CKTprintMessage(int kind, const char* format, const char* const* names = nullptr);
