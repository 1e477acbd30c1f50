// Parameter and vector listings for dialogs, statistics texts and the link:
// the text of an engine parameter value, the lists of model, instance,
// option and vector parameters the windows show, and the printing of vector
// values into the message log.
//
// List routines hand over a checked_alloc array of (name, item) pairs ended
// by an empty pair and return the number of pairs; the caller frees the
// array with checked_free.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/descriptors.h"

struct DataPlot;
struct RunStatistics;
struct AnswerCheckCounts;
struct DataVector;
struct EngineCircuit;
struct PZjob;
struct LoadedCircuit;
struct VectorNameEntry;

// One entry of a parameter list.
struct ParamListEntry {
  const char* name = nullptr;                 // the parameter's keyword
  const ParameterDescriptor* param = nullptr;
};

// Type-word bits a parameter must be asked for by the mask to be listed.
inline constexpr int kListOnRequestBits = PARAM_COMPUTED | PARAM_REDUNDANT | PARAM_NO_SENS;

// The value as dialogs show it, into out (replaced). The low byte of the
// type word selects the form; a list (PARAM_LIST) shows its first element
// and " ...". Reals go through format_number with DsplyPrec digits and the
// parameter's units; flags, integers, nodes, texts, instances and trees get
// a blank and the units text appended. 1, with "Internal Error: bad PARM
// type %d.\n" on the error stream, for another type; else 0.
[[nodiscard]] int format_param_value(EngineCircuit* circuit, const ParameterDescriptor* param,
                                     const ParamValue* value, std::string& out);

// Asks the instance (model) for the parameter and formats the answer:
// 3 without an instance (4 without a model), else the ask's error or 0.
[[nodiscard]] int format_instance_param(EngineCircuit* circuit, InstanceRecord* instance,
                                        const ParameterDescriptor* param, std::string& out);
[[nodiscard]] int format_model_param(EngineCircuit* circuit, ModelRecord* model,
                                     const ParameterDescriptor* param, std::string& out);

// Asks the circuit's current "options" job for the option and formats it
// with the circuit's engine circuit; the ask's error otherwise.
[[nodiscard]] int format_option_value(LoadedCircuit* circuit, const ParameterDescriptor* param,
                                      std::string& out);
// The same for an engine circuit record and "options" job given apart (a
// copy of the record made while a run goes on).
[[nodiscard]] int format_option_value(EngineCircuit* engine, AnalysisJob* options, const ParameterDescriptor* param,
                                      std::string& out);

// Whether a parameter of type word f is listed for mask m and mode c: never
// when f has one of the on-request bits that m lacks; otherwise when f shares
// a bit with m, or when m equals c and f is a flag (both without the
// on-request bits).
[[nodiscard]] bool param_selected(int f, int m, int c);

// The model (instance) parameters of the model's device type that
// param_selected takes, in table order; 0 without a model.
[[nodiscard]] int list_model_params(ParamListEntry** out, const ModelRecord* model, int mask, int mode);
[[nodiscard]] int list_instance_params(ParamListEntry** out, const ModelRecord* model, int mask, int mode);

// Every readable entry of the "options" analysis's table; 0 without it.
[[nodiscard]] int list_option_params(ParamListEntry** out);

// The plot's vectors with samples, in list order, whose hierarchy level
// (SubDelim count of the name) equals level when level >= 0. A plot without
// vectors prints "There are no vectors currently active.\n" and gives 0 with
// no array; no plot gives 0.
[[nodiscard]] int list_plot_vectors(const DataPlot* plot, VectorNameEntry** out, int level);

// The description of the model's device type ("" when unknown).
[[nodiscard]] const char* model_type_description(const ModelRecord* model);

// The name of the instance's model, or "<NONE>".
[[nodiscard]] const char* instance_model_name(const InstanceRecord* instance);

// Prints every vector with samples, sorted by name, with print_vector_values.
int print_plot_vectors(const DataPlot* plot);
// The text print_plot_vectors prints.
[[nodiscard]] std::string plot_vectors_text(const DataPlot* plot);

// The listing of a pole-zero result: a line naming the transfer function's
// ports and the unit, then "pole(n) = re,    im" and "zero(n) = re,    im"
// lines of the first plot from `plot` on along its family that holds roots.
// The plot's other vectors, saved device values that belong to the
// operating point, are left out. When the run found fewer roots than the
// circuit has, a last line per kind says so (pole_zero_shortfall_text);
// without roots that line alone, else "".
[[nodiscard]] std::string pole_zero_listing_text(const EngineCircuit* circuit, const PZjob* job,
                                                 const DataPlot* plot);

// "N of M poles found; the rest could not be resolved" (and the same for
// zeros), one line each, for the kinds of the job's last run that came
// short; "" when none did.
[[nodiscard]] std::string pole_zero_shortfall_text(const PZjob* job);

// "name = value" for one sample, else the name and one line per sample, with
// DsplyPrec significant digits, on the output stream.
void print_vector_values(const DataVector* vector);

// What the answer checks did in a run, for the statistics: per analysis
// (".op", ".dc", ".tran", ".ac", ".tf", ".sens", ".noise", ".pz", in that
// order) and, within it, per kind of point (its operating points, DC sweep
// points, time points, AC points) that any check moved, the points refined
// to the rounding of their unknowns, the attempts made on each rung of the
// checks' ladders, the orders chosen on equilibrated values where the usual
// one found no pivot and how often the usual order was taken up again. A
// heading, then for each such analysis a line naming it and one line per
// such kind, or "none" under the heading; empty without statistics.
std::string answer_check_listing_text(const RunStatistics* stats);

// The answer checks' counters of one kind of point (CHECK_*) summed over
// every analysis of the run; zero without statistics.
[[nodiscard]] AnswerCheckCounts answer_checks_of_kind(const RunStatistics* stats, int kind);
