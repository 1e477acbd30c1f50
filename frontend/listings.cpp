// Parameter value texts, parameter and vector lists for the windows, and the
// printing of vector values.
#include "frontend/listings.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/messages.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "input/units.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Turns engine parameter values, options, plot vectors, pole-zero results and answer-check
// counters into text, and builds the lists that dialogs pick from. The instance, model and option
// formatters ask gSimulator for a value and hand it to format_param_value, which chooses the form
// from the type word. The list routines select entries and pass ownership of a new array to the
// caller. Vector values are gathered into one string by vector_values_text, so the print routines
// send a whole listing in a single fe_output call. Numbers follow gDisplayPrecision, read when the
// text is made.
const char* const kMore = " ...";

// The real as dialogs show it: DsplyPrec digits and the parameter's units.
void append_real(std::string& out, double value, UnitsCode units) {
  out += format_number(value, units, gDisplayPrecision.load());
}

// The device type of a model, or null.
const DeviceDescriptor* device_of(const ModelRecord* model) {
  // deviceIndex comes from the model record and indexes DEVices directly, so both ends of its
  // range are checked first. Callers turn the null into an empty list or an empty description.
  if (!model || !DEVices || model->deviceIndex < 0 || model->deviceIndex >= DEVcount) return nullptr;
  return DEVices[model->deviceIndex];
}

// The entries of a table that `take` accepts, as a new pair array.
template <typename Take>
int list_params(ParamListEntry** out, const ParameterDescriptor* table, int count, Take take) {
  *out = nullptr;
  // The first pass counts so that the array fits exactly, the second fills it. `take` must answer
  // the same both times, or k would run past the allocation.
  int found = 0;
  for (int i = 0; i < count; i++)
    if (take(table[i])) found++;
  // The extra entry holds the ending empty pair: 3 matches allocate 4 entries. No match still
  // gives a one-entry array that the caller has to free.
  auto* list = static_cast<ParamListEntry*>(checked_alloc(sizeof(ParamListEntry) * (found + 1)));
  // Running out of memory also returns 0, but with *out null, unlike a list that merely has no
  // matches.
  if (!list) return 0;
  int k = 0;
  for (int i = 0; i < count; i++)
    if (take(table[i])) list[k++] = ParamListEntry{table[i].keyword, &table[i]};
  list[k] = ParamListEntry{};
  *out = list;
  return found;
}

}  // namespace

int format_param_value(EngineCircuit* circuit, const ParameterDescriptor* param, const ParamValue* value,
                       std::string& out) {
  // Cleared before the checks, so a failed call never leaves the previous parameter's text in out.
  out.clear();
  if (!param || !value) return 1;
  const bool list = (param->type & PARAM_LIST) != 0;
  // Binding this reference reads nothing; v is used only in the branches where the list bit is
  // set.
  const ParamValue::List& v = value->v;
  bool append_units = true;
  // The list bit shares the type word with the base type, so it is masked off here and tested
  // separately through `list`.
  switch (param->type & PARAM_BASE_MASK) {
    case PARAM_FLAG: {
      // An empty list, or one without an array, counts as 0 and therefore shows "False ...".
      int32_t flag = list ? (v.count > 0 && v.iVec ? v.iVec[0] : 0) : value->iValue;
      out = flag ? "True" : "False";
      if (list) out += kMore;
      break;
    }
    case PARAM_INTEGER: {
      char text[32];
      int32_t n = list ? (v.count > 0 && v.iVec ? v.iVec[0] : 0) : value->iValue;
      std::snprintf(text, sizeof text, list ? "%i ..." : "%i", n);
      out = text;
      break;
    }
    case PARAM_REAL:
      // format_number already receives the units, so append_units is cleared to keep them from
      // being written twice.
      append_real(out, list ? (v.count > 0 && v.rVec ? v.rVec[0] : 0.0) : value->rValue, param->units);
      append_units = false;
      break;
    case PARAM_COMPLEX: {
      // Both parts carry their own units, with a comma and two blanks between them. A list without
      // elements shows as zero.
      std::complex<double> c = list ? (v.count > 0 && v.cVec ? v.cVec[0] : std::complex<double>{}) : value->cValue;
      append_real(out, c.real(), param->units);
      out += ",  ";
      append_real(out, c.imag(), param->units);
      append_units = false;
      break;
    }
    case PARAM_NODE:
      if (list) {
        out = "(NODE ...)";
      } else {
        // This lookup is the one use of the circuit in the function. A node list is not walked and
        // shows a fixed text instead.
        out = value->nValue ? CKTnameOfNode(circuit, value->nValue->number) : "UNKNOWN NODE";
      }
      break;
    case PARAM_TEXT:
      out = value->sValue ? value->sValue : "";
      if (list) out += kMore;
      break;
    case PARAM_INSTANCE:
      out = list ? "(INSTANCE ...)" : (value->sValue ? value->sValue : "");
      break;
    case PARAM_EXPRESSION:
      out = list ? "(PARSE TREE ...)" : "(PARSE TREE)";
      break;
    default:
      // The message carries the whole type word, not just the masked base type, and out is still
      // empty on return.
      fe_error("Internal Error: bad PARM type %d.\n", param->type);
      return 1;
  }
  // The blank is written before the units text is asked for, so it is there even if that text is
  // empty.
  if (append_units) {
    out += ' ';
    out += units_to_text(param->units);
  }
  return 0;
}

int format_instance_param(EngineCircuit* circuit, InstanceRecord* instance, const ParameterDescriptor* param,
                          std::string& out) {
  out.clear();
  if (!instance) return ERR_NO_DEVICE;
  if (!param) return ERR_BAD_PARAM;
  ParamValue value;
  int error = gSimulator->askInstance(circuit, instance, param->id, &value, nullptr);
  // A refused ask returns with out empty. After a successful ask the result is 0 even if
  // format_param_value rejects the type, which then shows only as its message and an empty out.
  if (error) return error;
  (void)format_param_value(circuit, param, &value, out);
  return 0;
}

int format_model_param(EngineCircuit* circuit, ModelRecord* model, const ParameterDescriptor* param,
                       std::string& out) {
  out.clear();
  if (!model) return ERR_NO_MODEL;
  if (!param) return ERR_BAD_PARAM;
  ParamValue value;
  int error = gSimulator->askModel(circuit, model, param->id, &value);
  if (error) return error;
  (void)format_param_value(circuit, param, &value, out);
  return 0;
}

int format_option_value(LoadedCircuit* circuit, const ParameterDescriptor* param, std::string& out) {
  out.clear();
  if (!circuit) return ERR_BAD_VALUE;
  return format_option_value(circuit->engine_circuit, circuit->current_options, param, out);
}

int format_option_value(EngineCircuit* engine, AnalysisJob* options, const ParameterDescriptor* param,
                        std::string& out) {
  out.clear();
  if (!param) return ERR_BAD_VALUE;
  ParamValue value;
  // engine and options are used as given, without a null check here; only param is checked,
  // because its id is read.
  int error = gSimulator->askAnalysis(engine, options, param->id, &value);
  if (error) return error;
  (void)format_param_value(engine, param, &value, out);
  return 0;
}

bool param_selected(int f, int m, int c) {
  // An on-request bit in m only lifts this bar. It selects nothing by itself, because it is
  // stripped from m2 below: a computed parameter needs PARAM_COMPUTED in m and also has to pass
  // one of the later tests.
  if (f & kListOnRequestBits & ~m) return false;
  const int m2 = m & ~kListOnRequestBits;
  const int c2 = c & ~kListOnRequestBits;
  if (f & m2) return true;
  // Reached when f and m share no ordinary bit. Only flags can still get in, and only if m and c
  // agree once the on-request bits are removed.
  return m2 == c2 && (f & PARAM_FLAG);
}

int list_model_params(ParamListEntry** out, const ModelRecord* model, int mask, int mode) {
  *out = nullptr;
  const DeviceDescriptor* d = device_of(model);
  if (!d) return 0;
  // A device type without a table is given count 0, so the null table is never indexed; the caller
  // still gets an array with just the ending pair. An unknown device type leaves *out null.
  return list_params(out, d->modelParams, d->modelParams ? d->modelParamCount : 0,
                     [&](const ParameterDescriptor& p) { return param_selected(p.type, mask, mode); });
}

int list_instance_params(ParamListEntry** out, const ModelRecord* model, int mask, int mode) {
  *out = nullptr;
  const DeviceDescriptor* d = device_of(model);
  if (!d) return 0;
  return list_params(out, d->instanceParams, d->instanceParams ? d->instanceParamCount : 0,
                     [&](const ParameterDescriptor& p) { return param_selected(p.type, mask, mode); });
}

int list_option_params(ParamListEntry** out) {
  *out = nullptr;
  const int index = CKTanalysisIndex("options");
  // The index is checked before it is used, and the slot as well, since the list may hold an empty
  // entry for the analysis.
  if (index < 0 || !ANALYSISlist || !ANALYSISlist[index]) return 0;
  const AnalysisDescriptor* a = ANALYSISlist[index];
  return list_params(out, a->params, a->params ? a->paramCount : 0,
                     [](const ParameterDescriptor& p) { return (p.type & PARAM_ASK) != 0; });
}

int list_plot_vectors(const DataPlot* plot, VectorNameEntry** out, int level) {
  *out = nullptr;
  if (!plot) return 0;
  if (!plot->vectors) {
    fe_output("There are no vectors currently active.\n");
    return 0;
  }
  auto take = [level](const DataVector* v) {
    // A negative level accepts every name without working out its hierarchy level. A vector
    // without a name is measured as "".
    return v->sample_count > 0 && (level < 0 || hierarchy_level(v->vector_name ? v->vector_name : "") == level);
  };
  // The same count-then-fill scheme as in list_params, here along the plot's linked list, which
  // must not change between the two passes.
  int found = 0;
  for (const DataVector* v = plot->vectors; v; v = v->next_vector)
    if (take(v)) found++;
  auto* list = static_cast<VectorNameEntry*>(checked_alloc(sizeof(VectorNameEntry) * (found + 1)));
  if (!list) return 0;
  int k = 0;
  // Each pair borrows the vector and its name from the plot, so the list is usable only while the
  // plot keeps them.
  for (DataVector* v = plot->vectors; v; v = v->next_vector)
    if (take(v)) list[k++] = VectorNameEntry{v->vector_name, v};
  list[k] = VectorNameEntry{};
  *out = list;
  return found;
}

const char* model_type_description(const ModelRecord* model) {
  const DeviceDescriptor* d = device_of(model);
  return d && d->description ? d->description : "";
}

const char* instance_model_name(const InstanceRecord* instance) {
  if (!instance || !instance->model || !instance->model->name) return "<NONE>";
  // The returned text belongs to the model record, so it must not be freed or kept beyond the
  // model's life.
  return instance->model->name;
}

namespace {

// Appends printf-formatted text to out.
__attribute__((format(printf, 2, 3))) void append_format(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had. A 600-character text is cut to 511
  // in the buffer, and the min keeps append from reading beyond that; a negative result adds
  // nothing.
  if (n > 0) out.append(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// The text print_vector_values prints.
void vector_values_text(const DataVector* v, std::string& out) {
  if (!v) return;
  // Read once, so all samples of this vector get the same number of digits even if the preference
  // changes meanwhile.
  const int p = gDisplayPrecision.load();
  const char* name = v->vector_name ? v->vector_name : "";
  const bool complex = vec_is_complex(v);
  // Only the array that matches the vector's kind is required. A vector without it adds no text at
  // all, not even its name.
  if (complex ? !v->complex_data : !v->real_data) return;
  if (v->sample_count == 1) {
    out += name;  // names of any length, so not through the format buffer
    if (complex) {
      // Each %.*g takes its precision as an argument, hence p before both parts. With p = 4 a real
      // sample of 3.14159 prints as " = 3.142".
      append_format(out, " = %.*g,    %.*g\n", p, v->complex_data[0].re, p, v->complex_data[0].im);
    } else {
      append_format(out, " = %.*g\n", p, v->real_data[0]);
    }
    return;
  }
  // Also reached with no samples, which gives the indented name and no value lines.
  out += "        ";
  out += name;
  out += "\n";
  for (int32_t i = 0; i < v->sample_count; i++) {
    if (complex) {
      append_format(out, "%.*g,    %.*g\n", p, v->complex_data[i].re, p, v->complex_data[i].im);
    } else {
      append_format(out, "%.*g\n", p, v->real_data[i]);
    }
  }
}

}  // namespace

void print_vector_values(const DataVector* v) {
  std::string text;
  vector_values_text(v, text);
  // Passed through "%s" because a vector name may contain a percent sign, which must not be read
  // as a format.
  if (!text.empty()) fe_output("%s", text.c_str());
}

std::string plot_vectors_text(const DataPlot* plot) {
  std::string text;
  VectorNameEntry* list = nullptr;
  const int n = list_plot_vectors(plot, &list, -1);
  // Null covers a missing plot, a plot without vectors and failed allocation; all three give an
  // empty text.
  if (!list) return text;
  // strcmp orders by bytes, so "v10" comes before "v2". The vectors' order in the plot itself is
  // untouched.
  std::sort(list, list + n, [](const VectorNameEntry& a, const VectorNameEntry& b) {
    return std::strcmp(a.name ? a.name : "", b.name ? b.name : "") < 0;
  });
  for (int i = 0; i < n; i++) vector_values_text(list[i].vector, text);
  checked_free(list);
  return text;
}

std::string pole_zero_listing_text(const EngineCircuit* circuit, const PZjob* job, const DataPlot* plot) {
  auto isRoot = [](const DataVector* v) {
    return v->vector_units == UNITS_POLE || v->vector_units == UNITS_ZERO;
  };
  // The search ends after the first plot that adds a root, so roots of two plots are never mixed
  // in one listing.
  std::vector<const DataVector*> roots;
  for (; plot && roots.empty(); plot = plot->next_member)
    for (const DataVector* v = plot->vectors; v; v = v->next_vector)
      if (isRoot(v) && v->vector_name) roots.push_back(v);
  if (!job) return {};
  if (roots.empty()) return pole_zero_shortfall_text(job);
  // Poles before zeros, each in its own order: pole(2) before pole(10).
  std::sort(roots.begin(), roots.end(), [](const DataVector* a, const DataVector* b) {
    if (a->vector_units.numerator != b->vector_units.numerator)
      return a->vector_units.numerator < b->vector_units.numerator;
    // Comparing lengths first puts the indices in numeric order: "pole(2)" has 7 characters and
    // "pole(10)" has 8, while strcmp alone would put "pole(10)" first.
    const size_t la = std::strlen(a->vector_name), lb = std::strlen(b->vector_name);
    return la != lb ? la < lb : std::strcmp(a->vector_name, b->vector_name) < 0;
  });
  // Falls back to the node number when the circuit, the node or its name is absent, so the heading
  // can be built without a circuit.
  auto name = [&](int number) -> std::string {
    const CircuitNode* node = circuit ? CKTnodeByNumber(circuit, number) : nullptr;
    return node && node->name ? node->name : std::to_string(number);
  };
  // With a current input from 1 to 0, output 3 against 0 and no circuit, this begins "Poles and
  // zeros of V(3,0)/I(1,0), in rad/s".
  std::string text = "Poles and zeros of V(" + name(job->outputNode) + "," + name(job->outputRefNode) + ")/" +
                     (job->inputKind == PZ_INPUT_CURRENT ? "I(" : "V(") + name(job->inputNode) + "," +
                     name(job->inputRefNode) + "), in rad/s (real, imaginary):\n";
  for (const DataVector* v : roots) vector_values_text(v, text);
  text += pole_zero_shortfall_text(job);
  return text;
}

std::string pole_zero_shortfall_text(const PZjob* job) {
  std::string text;
  if (!job) return text;
  const struct {
    int count, total;
    const char* what;
  } kinds[] = {{job->poleCount, job->poleTotal, "poles"}, {job->zeroCount, job->zeroTotal, "zeros"}};
  // A count of 3 with a total of 5 adds "3 of 5 poles found; ..."; equal numbers add nothing.
  for (const auto& k : kinds)
    if (k.total > k.count)
      text += std::to_string(k.count) + " of " + std::to_string(k.total) + " " + k.what +
              " found; the rest could not be resolved\n";
  return text;
}

int print_plot_vectors(const DataPlot* plot) {
  const std::string text = plot_vectors_text(plot);
  if (!text.empty()) fe_output("%s", text.c_str());
  return 0;
}

std::string answer_check_listing_text(const RunStatistics* stats) {
  if (stats == nullptr) return {};
  // The analyses in the order listed, each with the name its line takes;
  // points solved outside any analysis last.
  static constexpr struct {
    // Used as the first index into stats->checks, so the rows can stand in display order rather
    // than in the order of the constants.
    int type;
    const char* name;
  } kAnalyses[] = {{ANALYSIS_OP, ".op"},       {ANALYSIS_DC, ".dc"},       {ANALYSIS_TRAN, ".tran"},
                   {ANALYSIS_AC, ".ac"},       {ANALYSIS_TF, ".tf"},       {ANALYSIS_SENS, ".sens"},
                   {ANALYSIS_NOISE, ".noise"}, {ANALYSIS_PZ, ".pz"},       {ANALYSIS_OPTIONS, "outside an analysis"}};
  // Stops the build when an analysis type is added without a row here. It compares counts only,
  // not whether each type appears once.
  static_assert(std::size(kAnalyses) == CHECK_ANALYSES);
  // Indexed by kind, so the order must follow the CHECK_ constants. Too few strings would still
  // compile and leave null entries, from which std::string must not be built.
  static constexpr const char* kKinds[CHECK_KINDS] = {"operating points", "DC sweep points", "time points",
                                                      "AC points"};
  static constexpr const char* kRungs[RUNG_KINDS] = {"refined solves",    "matrix made again", "strict pivoting",
                                                     "partial pivoting",  "equilibrated order", "ordered afresh",
                                                     "further attempts"};
  std::string text = "\n ------ Answer Checks -----\n";
  bool any = false;
  for (const auto& analysis : kAnalyses) {
    std::string lines;
    for (int kind = 0; kind < CHECK_KINDS; ++kind) {
      const AnswerCheckCounts& c = stats->checks[analysis.type][kind];
      std::string rungs;
      for (int rung = 0; rung < RUNG_KINDS; ++rung) {
        if (c.rungs[rung] == 0) continue;
        // Rungs with a zero count are left out: 2 on the first and 1 on the third give "refined
        // solves 2, strict pivoting 1".
        rungs += (rungs.empty() ? "" : ", ") + std::string(kRungs[rung]) + " " + std::to_string(c.rungs[rung]);
      }
      // A kind is skipped only if every counter is zero, so a line may well show "refined 0"
      // beside a rung that was climbed.
      if (c.refinedPoints == 0 && rungs.empty() && c.fallbackOrders == 0 && c.usualOrderRegained == 0) continue;
      lines += "  " + std::string(kKinds[kind]) + ": refined " + std::to_string(c.refinedPoints) +
               "; rungs climbed: " + (rungs.empty() ? "none" : rungs) + "; fallback orders " +
               std::to_string(c.fallbackOrders) + ", usual order taken up again " +
               std::to_string(c.usualOrderRegained) + "\n";
    }
    // The analysis name is written only once some kind has produced a line, so no name stands
    // alone.
    if (lines.empty()) continue;
    any = true;
    text += std::string(analysis.name) + "\n" + lines;
  }
  if (!any) text += "none\n";
  return text;
}

AnswerCheckCounts answer_checks_of_kind(const RunStatistics* stats, int kind) {
  AnswerCheckCounts sum{};
  // kind is the second index of the table, so it is checked before the loop; a value out of range
  // gives the zeroed sum.
  if (stats == nullptr || kind < 0 || kind >= CHECK_KINDS) return sum;
  for (const auto& analysis : stats->checks) {
    const AnswerCheckCounts& c = analysis[kind];
    sum.refinedPoints += c.refinedPoints;
    for (int rung = 0; rung < RUNG_KINDS; ++rung) sum.rungs[rung] += c.rungs[rung];
    sum.fallbackOrders += c.fallbackOrders;
    sum.usualOrderRegained += c.usualOrderRegained;
  }
  return sum;
}
