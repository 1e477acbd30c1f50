// Operating-point analysis driver and the output routines shared by the
// analysis drivers.
#include "kernel/dcop_an.h"

#include <complex>

#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/simulator.h"

int CKTlistNames(EngineCircuit* circuit, int* count, const char*** names) {
  *names = nullptr;
  *count = circuit->nextEquation - 1;
  if (*count <= 0) {
    *count = 0;
    return ERR_NOT_FOUND;
  }
  auto* list = static_cast<const char**>(checked_alloc(sizeof(const char*) * static_cast<std::size_t>(*count)));
  if (!list) return ERR_NO_MEMORY;
  int i = 0;
  const CircuitNode* node = circuit->firstNode ? circuit->firstNode->next : nullptr;
  for (; node && i < *count; node = node->next) list[i++] = node->name;
  *names = list;
  return OK;
}

int CKToutputPoint(EngineCircuit* circuit, double reference, DataPlot* plot) {
  if (!gFrontEnd || !gFrontEnd->output_add_point) return ERR_UNSUPPORTED;
  ParamValue ref;
  ref.rValue = reference;
  ParamValue values;
  values.v.count = circuit->nextEquation - 1;
  values.v.rVec = circuit->solution + 1;
  return gFrontEnd->output_add_point(plot, &ref, &values);
}

int CKToutputAcPoint(EngineCircuit* circuit, double reference, DataPlot* plot) {
  if (!gFrontEnd || !gFrontEnd->output_add_point) return ERR_UNSUPPORTED;
  const int count = circuit->nextEquation - 1;
  auto* data = static_cast<std::complex<double>*>(
      checked_alloc(sizeof(std::complex<double>) * static_cast<std::size_t>(count > 0 ? count : 1)));
  // A point that cannot be built is not stored, and the run must not go on
  // as if it had been.
  if (!data) return ERR_NO_MEMORY;
  for (int i = 0; i < count; ++i) data[i] = {circuit->solution[i + 1], circuit->isolution[i + 1]};
  ParamValue ref;
  ref.rValue = reference;
  ParamValue values;
  values.v.count = count;
  values.v.cVec = data;
  // The front end may unwind (out of memory while storing); the array must
  // not leak then.
  struct Free {
    void* p;
    ~Free() { checked_free(p); }
  } guard{data};
  return gFrontEnd->output_add_point(plot, &ref, &values);
}

int CKTloadAcAll(EngineCircuit* circuit) {
  const int size = MATsize(circuit->matrix);
  for (int i = 0; i <= size; ++i) {
    circuit->rhs[i] = 0.0;
    circuit->irhs[i] = 0.0;
  }
  MATclearComplex(circuit->matrix);
  return CKTacLoadPass(circuit);
}

int CKTbeginPlot(EngineCircuit* circuit, AnalysisJob* job, const char* referencePrefix, const char* referenceName,
                 int dataKind) {
  int count = 0;
  const char** names = nullptr;
  if (int rc = CKTlistNames(circuit, &count, &names); rc != OK) return rc;
  const char* reference = nullptr;
  int rc = OK;
  if (referenceName != nullptr)
    rc = gFrontEnd->newUid(circuit, &reference, referencePrefix, referenceName, UID_OTHER, nullptr);
  if (rc == OK)
    rc = gFrontEnd->output_begin_plot(circuit, job, job->name, reference, PARAM_REAL, count, names, dataKind,
                                      &job->plot);
  checked_free(names);
  return rc;
}

int CKTendPlot(DataPlot* plot) {
  if (gFrontEnd && gFrontEnd->output_end_plot) (void)gFrontEnd->output_end_plot(plot);
  return OK;
}

int DCop(EngineCircuit* circuit, int /*restart*/) {
  AnalysisJob* job = circuit->currentJob;
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->output_begin_plot) return ERR_UNSUPPORTED;
  if (circuit->nextEquation <= 1) return ERR_NOT_FOUND;  // no node to name: no plot to make
  // The plot is opened once the solution stands, as the transient opens its
  // own: the plot of a large circuit (a vector per node) and the solver's
  // ordering then do not hold memory at the same time.
  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;

  // One load in small-signal mode so devices store their linearised values
  // (read by device listings and later small-signal analyses).
  const int mode = circuit->mode;
  circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
  const int load = CKTloadAll(circuit);
  // Nor does the plot share memory with the factors' compressed copy,
  // which nothing reads before the next factorisation makes it again. It
  // goes after the load: the load's clearing has replaced the factors, so
  // none are written back into the elements for the copy to go.
  if (circuit->matrix) MATreleaseFactorCopy(circuit->matrix);
  if (rc = CKTbeginPlot(circuit, job, nullptr, nullptr, PARAM_REAL); rc != OK) {
    circuit->mode = mode;
    return rc;
  }
  circuit->analysisKind = KIND_OP;
  if (rc = CKToutputPoint(circuit, 0.0, job->plot); rc != OK) return rc;
  CKTendPlot(job->plot);
  return load;
}
