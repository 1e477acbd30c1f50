// The listing: what the log says of each determinant's roots, and the plot
// of them all. A short list is one the count says is short: "N of M ...
// found; the rest could not be resolved", with M the count's own. The
// plot holds each root as often as its multiplicity, a complex one with
// its conjugate after it, poles then zeros.
#include <cstdio>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/pzstages.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace pz {

void reportRoots(int kind, const Found& found, int total) {
  if (found.count < total) {
    char line[200];
    std::snprintf(line, sizeof line, "%d of %d %s found; the rest could not be resolved", found.count, total,
                  kind == PZ_POLES ? "poles" : "zeros");
    CKTprintMessage(MSG_WARNING, line);
    // The limit is worth a word only while roots are missing: the
    // completion may have found the rest.
    if (found.limit) {
      std::snprintf(line, sizeof line, "Pole-zero iteration limit reached; giving up after %d trials", found.trials);
      CKTprintMessage(MSG_WARNING, line);
    }
  }
}

int outputRoots(EngineCircuit* circuit, PZjob* job) {
  std::vector<const char*> names;
  char text[32];
  for (int i = 1; i <= job->poleCount + job->zeroCount; ++i) {
    const bool pole = i <= job->poleCount;
    std::snprintf(text, sizeof text, pole ? "pole(%-u)" : "zero(%-u)",
                  static_cast<unsigned>(pole ? i : i - job->poleCount));
    const char* uid = nullptr;
    if (int rc = gFrontEnd->newUid(circuit, &uid, nullptr, text, UID_OTHER, nullptr); rc != OK) return rc;
    names.push_back(uid);
  }
  int rc = gFrontEnd->output_begin_plot(circuit, job, job->name, nullptr, 0, static_cast<int>(names.size()),
                                        names.data(), PARAM_COMPLEX, &job->plot);
  if (rc != OK) return rc;
  std::vector<cplx> values;
  for (PZtrial* list : {job->poleList, job->zeroList}) {
    for (PZtrial* r = list; r; r = r->next) {
      for (int k = 0; k < r->multiplicity; ++k) {
        values.push_back(r->s);
        if (r->s.imag() != 0.0) values.push_back(std::conj(r->s));
      }
    }
  }
  values.resize(names.size());
  circuit->analysisKind = KIND_AC;
  ParamValue point;
  point.v.count = static_cast<int>(values.size());
  point.v.cVec = values.data();
  if (rc = gFrontEnd->output_add_point(job->plot, nullptr, &point); rc != OK) return rc;
  CKTendPlot(job->plot);
  return OK;
}

}  // namespace pz
