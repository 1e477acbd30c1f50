// 'NVal', 'DPar' and 'Plst'.
#include "app/link/queries/result_queries.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "prefs/preferences.h"
#include "frontend/listings.h"
#include "frontend/plots.h"
#include "frontend/vectors.h"
#include "input/loaded_circuit.h"
#include "input/numbers.h"
#include "input/symtab.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Answers requests for result values and device parameters by looking up each name and adding its
// text to one reply. GetVectorValues searches the plot's name index. GetDeviceParams reads the
// engine circuit when the analysis ran last, and otherwise turns each parameter into a vector name
// and takes that vector's last value. A problem with the whole request becomes an error reply,
// while a single name without a value is mostly answered with "?", so the other answers still
// arrive.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string LinkName(const std::string& name) { return gCaseSensitive.load() ? name : Lower(name); }

std::string Number(double value, UnitsCode units) {
  char buffer[kFormatNumberMax];
  return format_number_to(buffer, sizeof buffer, value, units, gDisplayPrecision.load(), gNotation.load());
}

// Unset and empty names are dropped, so an unused setting never matches a node and adds nothing to
// a listing.
std::vector<std::string> GroundNames() {
  std::vector<std::string> out;
  for (const char* key : {"GndName1", "GndName2", "GndName3", "GndName4"}) {
    char value[kStringPrefValueMax + 1];
    if (copy_string_pref(key, value, sizeof value) && value[0] != '\0') out.emplace_back(value);
  }
  return out;
}

// The vector of the plot's name index with this name, or null.
DataVector* FindIndexed(DataPlot* plot, const std::string& name) {
  VectorNameEntry key;
  key.name = name.c_str();
  // The index ends at an entry with a null name; a null index finds nothing.
  for (const VectorNameEntry* e = plot->name_index; e && e->name; ++e) {
    // Besides the index's own comparison the spelling must be identical, so callers fold the name
    // first.
    if (CompareVectorsByHierName(&key, e) == 0 && name == e->name) return e->vector;
  }
  return nullptr;
}

TCPMessage* ReplyHead(const TCPMessage& request, const LinkResultSource& source) {
  TCPMessage* reply = TCPMessage::MakeReply(request);
  // The ids mean something only when an analysis matched.
  if (source.found) {
    reply->fWord3 = source.ids.projectId1;
    reply->fWord4 = source.ids.analysisId;
  }
  return reply;
}

std::string Or(const std::string& text, const char* otherwise) { return text.empty() ? otherwise : text; }

}  // namespace

std::string FormatVectorLastValue(const DataVector* v) {
  if (!v || v->sample_count <= 0) return {};
  const int32_t last = v->sample_count - 1;
  if (!vec_is_complex(v)) return Number(vec_real(v, last), v->vector_units);
  const ComplexSample c = vec_sample(v, last);
  // The "+ j" is fixed text, so a negative imaginary part shows its minus sign after the j.
  if (!gPolarCursor.load()) return Number(c.re, v->vector_units) + "+ j" + Number(c.im, v->vector_units);
  const double magnitude = std::sqrt(c.re * c.re + c.im * c.im);
  // atan2 gives the angle in the right quadrant, from -pi to pi, and copes with a zero real part.
  // For 3 + j4 the magnitude is 5 and the phase 0.927 radians, or 53.13 degrees.
  const double phase = std::atan2(c.im, c.re);
  if (gDegrees.load()) return Number(magnitude, v->vector_units) + "/_ " + Number(phase * 180.0 / M_PI, UNITS_DEGREE);
  return Number(magnitude, v->vector_units) + ", " + Number(phase, UNITS_RADIAN);
}

TCPMessage* GetVectorValues(const TCPMessage& request, const LinkResultSource& source) {
  TCPMessage* reply = ReplyHead(request, source);
  if (!source.found) {
    reply->SetError(kNoMatchingAnalysis);
    return reply;
  }
  DataPlot* plot = source.results;
  if (!plot) {
    reply->SetError("Analysis Not run or Aborted with no data");
    return reply;
  }
  if (!plot->vectors) {
    reply->SetError("No data from Analysis");
    return reply;
  }
  // The index is built only when the plot has none yet, and the lookups below read it from the
  // plot.
  if (!plot->name_index && !plot_build_name_index(plot)) {
    reply->SetError("No data from Analysis");
    return reply;
  }
  const std::vector<std::string> grounds = GroundNames();
  if (request.fStrings.Count() > 0) {
    for (std::size_t i = 0; i < request.fStrings.Count(); ++i) {
      const std::string& asked = request.fStrings.Get(i);
      reply->AddString(asked);
      const std::string name = LinkName(asked);
      // The plot is searched before the ground names, so a vector that shares a ground name
      // answers with its own value.
      if (DataVector* v = FindIndexed(plot, name)) {
        reply->AddString(Or(FormatVectorLastValue(v), "?"));
        continue;
      }
      bool ground = false;
      for (const std::string& g : grounds) ground |= g == name;
      reply->AddString(ground ? "0.0" : "?");
    }
  } else {
    for (const VectorNameEntry* e = plot->name_index; e && e->name; ++e) {
      reply->AddString(e->name);
      reply->AddString(Or(FormatVectorLastValue(e->vector), "?"));
    }
    for (const std::string& g : grounds) {
      reply->AddString(g);
      reply->AddString("0.0");
    }
  }
  return reply;
}

std::string GetAnalysisVectorValue(DataPlot* results, const std::string& device, const std::string& param) {
  if (!results) return {};
  if (!results->name_index && !plot_build_name_index(results)) return {};
  // Device "r1" with "i" gives "r1#branch", and with "p" gives "@r1[p]". Both parts must already
  // be in the case the index uses, as nothing is folded here.
  const std::string name =
      param == "#branch" || param == "i" ? device + "#branch" : "@" + device + "[" + param + "]";
  return FormatVectorLastValue(FindIndexed(results, name));
}

namespace {

// The parameter of the table with this keyword; for instance parameters a
// first entry that cannot be read is passed over for a later readable one.
const ParameterDescriptor* FindParam(const ParameterDescriptor* table, int count, const std::string& keyword,
                                     bool preferReadable) {
  // Remembers the first match in case no readable one follows. With "w" unreadable at index 2 and
  // readable at 5, preferReadable returns 5, otherwise 2. The result may thus be unreadable, and
  // the caller must test PARAM_ASK itself.
  const ParameterDescriptor* first = nullptr;
  for (int i = 0; i < count; ++i) {
    if (!table[i].keyword || keyword != table[i].keyword) continue;
    if (!preferReadable || (table[i].type & PARAM_ASK)) return &table[i];
    if (!first) first = &table[i];
  }
  return first;
}

}  // namespace

TCPMessage* GetDeviceParams(const TCPMessage& request, const LinkResultSource& source, bool listAll) {
  TCPMessage* reply = ReplyHead(request, source);
  const std::size_t n = request.fStrings.Count();
  if (n == 0) {
    reply->SetError("No devices to search for");
    return reply;
  }
  if (!source.found) {
    reply->SetError(kNoMatchingAnalysis);
    return reply;
  }
  if (listAll && !source.lastRun) {
    reply->SetError("Analysis must be the last one run to get all device pararmeters");
    return reply;
  }
  // Stays null unless this analysis ran last and its circuit is available; a null engine sends
  // 'DPar' to the results.
  EngineCircuit* engine = source.lastRun && source.circuit ? source.circuit->engine_circuit : nullptr;
  // After this check a 'Plst' request always has an engine, which is why the results branch below
  // need not handle it.
  if (listAll && !engine) {
    reply->SetError("A circuit must be run to get all device pararmeters");
    return reply;
  }
  const bool model = (request.fWord5 & 1) != 0;
  const bool withRequested = (request.fWord5 & 2) != 0;

  std::size_t i = 0;
  while (i < n) {
    reply->AddString(request.fStrings.Get(i));
    const std::string device = LinkName(request.fStrings.Get(i));
    ++i;
    // The rest of the group: up to and including the empty string.
    std::size_t end = i;
    while (end < n && !request.fStrings.Get(end).empty()) ++end;
    const bool hasTerminator = end < n;

    if (engine) {
      // Starts null because the return code of CKTfindInstance is ignored; a pointer still null
      // afterwards means that the device was not found.
      InstanceRecord* instance = nullptr;
      // The engine is searched by the symbol table's uid, not by the text, so a name missing from
      // the table cannot be in the circuit search at all.
      const char* uid = source.circuit->symbol_table ? INPfindUid(device.c_str(), source.circuit->symbol_table)
                                                     : nullptr;
      int type = -1;
      if (uid) (void)CKTfindInstance(engine, &type, &instance, uid, nullptr, nullptr);
      if (!uid || !instance) {
        // Only a request of a single string gets the reason and word 5 = 1. In a longer one the
        // missing device's parameters are answered with "?" and the next group is still read.
        if (n == 1) {
          reply->AddString(uid ? ": is not in Circuit." : ": is not in symbol table.");
          reply->fWord5 = 1;
          return reply;
        }
        for (std::size_t k = i; k < end; ++k) {
          reply->AddString(request.fStrings.Get(k));
          reply->AddString("?");
        }
      } else {
        const DeviceDescriptor* d = DEVices[instance->model->deviceIndex];
        if (listAll) {
          ParamListEntry* list = nullptr;
          // Readable parameters are always listed; bit 1 of word 5 adds those normally kept for
          // requests.
          const int mask = PARAM_ASK | (withRequested ? kListOnRequestBits : 0);
          const int count = model ? list_model_params(&list, instance->model, mask, 0)
                                  : list_instance_params(&list, instance->model, mask, 0);
          for (int k = 0; k < count; ++k) {
            std::string value;
            const int err = model ? format_model_param(engine, instance->model, list[k].param, value)
                                  : format_instance_param(engine, instance, list[k].param, value);
            reply->AddString(list[k].name);
            reply->AddString(err == 0 ? value : "?");
          }
          // The list call hands over an allocated array, which is released once its values are in
          // the reply.
          checked_free(list);
        } else {
          for (std::size_t k = i; k < end; ++k) {
            const std::string asked = request.fStrings.Get(k);
            reply->AddString(asked);
            // Parameter keywords are lower-cased even when CaseSensitive is set, unlike device
            // names, which go through LinkName.
            const std::string keyword = Lower(asked);
            const ParameterDescriptor* p = model ? FindParam(d->modelParams, d->modelParamCount, keyword, false)
                                                 : FindParam(d->instanceParams, d->instanceParamCount, keyword, true);
            std::string value;
            // Starts as a failure, so an unknown or unreadable parameter is answered with "?"
            // without calling a formatter.
            int err = 1;
            if (p && (p->type & PARAM_ASK)) {
              err = model ? format_model_param(engine, instance->model, p, value)
                          : format_instance_param(engine, instance, p, value);
            }
            reply->AddString(err == 0 ? value : "?");
          }
        }
      }
    } else {
      // From the results ('DPar' only).
      for (std::size_t k = i; k < end; ++k) {
        const std::string asked = request.fStrings.Get(k);
        reply->AddString(asked);
        reply->AddString(Or(GetAnalysisVectorValue(source.results, device, Lower(asked)), "?"));
      }
    }
    // Repeated only when the request had it, so the reply's groups end where the request's do.
    if (hasTerminator) reply->AddString("");
    // For "R1", "w", "", "Q2" the first pass has i = 1 and end = 2 and moves on to 3. The second
    // has i = end = 4 and no terminator, which ends the loop.
    i = end + (hasTerminator ? 1 : 0);
  }
  return reply;
}
