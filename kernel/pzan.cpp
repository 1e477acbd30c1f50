// The pole-zero analysis driver ("PZ"): its run routine, the matrix set-up
// and the load at a complex frequency, and the order of the stages for
// each determinant (kernel/pzstages.h): the count, the search, the
// completion, the listing.
#include "kernel/pzan.h"

#include <cmath>
#include <utility>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/pzstages.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace pz {

// ---------------------------------------------------------------------------
// Matrix set-up and load.

void inputPorts(const PZjob* job, int kind, int* r1, int* r2, int* c, int* d) {
  *r1 = *r2 = *c = *d = 0;
  if (kind == PZ_ZEROS) {
    *r1 = job->inputNode;
    *r2 = job->inputRefNode;
    *c = job->outputNode;
    *d = job->outputRefNode;
  } else if (job->inputKind != PZ_INPUT_CURRENT) {
    *r1 = *c = job->inputNode;
    *r2 = *d = job->inputRefNode;
  }
  if (*c == 0) {
    *c = *d;
    *d = 0;
    std::swap(*r1, *r2);
  }
}

int setupMatrix(EngineCircuit* circuit, PZjob* job, int kind) {
  NIfree(circuit);
  if (int rc = NIcreate(circuit); rc != OK) return rc;
  // The state entries are handed out again from 0, in the order of the
  // circuit's own set-up, so every instance gets the entries it had.
  const int states = circuit->stateCount;
  circuit->stateCount = 0;
  const int setup = CKTpzSetupPass(circuit);
  const int needed = circuit->stateCount;
  circuit->stateCount = states;
  if (setup != OK) return setup;
  if (needed > states) {
    engineErrorRoutine = "PZsetupMatrix";
    return ERR_IMPOSSIBLE;
  }
  int r1 = 0, r2 = 0, c = 0, d = 0;
  inputPorts(job, kind, &r1, &r2, &c, &d);
  job->inputElements[0] = job->inputElements[1] = nullptr;
  if (r1 != 0 && !(job->inputElements[0] = MATelement(circuit->matrix, r1, c))) return ERR_NO_MEMORY;
  if (r2 != 0 && !(job->inputElements[1] = MATelement(circuit->matrix, r2, c))) return ERR_NO_MEMORY;
  job->inputColumn = c;
  job->secondColumn = d;
  job->detSign = 1;
  return nireinit(circuit);
}

int loadMatrix(EngineCircuit* circuit, const PZjob* job, const cplx& s) {
  const int size = MATsize(circuit->matrix);
  for (int i = 0; i <= size; ++i) circuit->rhs[i] = circuit->irhs[i] = 0.0;
  MATclearComplex(circuit->matrix);
  if (int rc = CKTpzLoadPass(circuit, &s); rc != OK) return rc;
  const int c = job->inputColumn, d = job->secondColumn;
  if (c != 0 && d != 0) {
    if (int rc = MATaddColumn(circuit->matrix, d, c); rc != OK) return rc;
  }
  if (c != 0) {
    if (int rc = MATzeroColumn(circuit->matrix, c); rc != OK) return rc;
  }
  if (job->inputElements[0]) job->inputElements[0][0] = 1.0;
  if (job->inputElements[1]) job->inputElements[1][0] = -1.0;
  return OK;
}

int determinantAt(EngineCircuit* circuit, const PZjob* job, cplx s, cplx* value, int* exponent) {
  *value = 0.0;
  *exponent = 0;
  circuit->solverFlags |= SOLVER_PZ_REORDER;
  int rc = loadMatrix(circuit, job, s);
  int flag = 1;
  if (rc == OK) rc = MATreorderComplex(circuit->matrix, 0.0, 1e-30, &flag);
  if (rc == ERR_SINGULAR) return OK;
  if (rc != OK) return rc;
  circuit->solverFlags &= ~SOLVER_PZ_REORDER;
  double re = 0.0, im = 0.0;
  if (rc = MATdeterminant(circuit->matrix, &re, &im, exponent); rc != OK) return rc;
  *value = cplx{re, im} * static_cast<double>(job->detSign);
  if (*value == 0.0) *exponent = 0;
  return OK;
}

}  // namespace pz

namespace {

using pz::cplx;

// The roots of one determinant (kind: poles or zeros), into the root list
// and the counts of the job. The count comes first and is the count: the
// search stops there, the completion places roots up to it and takes out
// only roots it shows absent, and nothing lowers it; what stays missing
// is said with "N of M" (*total keeps M, *count the roots listed).
int findRoots(EngineCircuit* circuit, PZjob* job, int kind, PZtrial** roots, int* count, int* total) {
  *roots = nullptr;
  *count = 0;
  *total = -1;
  pz::Count counted;
  if (int rc = pz::countRoots(circuit, job, kind, &counted); rc != OK) return rc;
  const int m = counted.total;
  pz::Found found;
  int rc = pz::searchRoots(circuit, job, counted, &found);
  if (rc == OK) rc = pz::completeRoots(circuit, job, kind, counted, &found);
  *roots = found.roots;
  *count = found.count;
  *total = m;
  if (rc == OK) pz::reportRoots(kind, found, m);
  return rc;
}

// On every exit of a run: the roots are freed and the circuit's own matrix
// is made again by the set-up pass, so no device keeps an element of the
// pole-zero matrix.
class PzRun {
 public:
  PzRun(EngineCircuit* circuit, PZjob* job) : circuit_(circuit), job_(job) {}
  ~PzRun() {
    pz::freeList(job_->poleList);
    pz::freeList(job_->zeroList);
    job_->poleList = job_->zeroList = nullptr;
    job_->inputElements[0] = job_->inputElements[1] = nullptr;
    if (!rebuilt) return;
    NIfree(circuit_);
    if (NIcreate(circuit_) != OK) return;
    const int states = circuit_->stateCount;
    circuit_->stateCount = 0;
    (void)CKTsetupPass(circuit_);
    circuit_->stateCount = states;
    (void)nireinit(circuit_);
  }
  PzRun(const PzRun&) = delete;
  PzRun& operator=(const PzRun&) = delete;
  bool rebuilt = false;   // the pole-zero matrix replaced the circuit's own

 private:
  EngineCircuit* circuit_;
  PZjob* job_;
};

int pzInit(EngineCircuit* circuit, PZjob* job) {
  for (const char* line : {"Tranline", "LTRA"}) {
    const int type = CKTdeviceIndex(line);
    if (type >= 0 && circuit->models[type]) {
      engineErrorRoutine = "PZinit";
      return ERR_PZ_LINES;
    }
  }
  job->poleList = job->zeroList = nullptr;
  job->poleCount = job->zeroCount = 0;
  job->poleTotal = job->zeroTotal = -1;
  int rc = OK;
  if (job->inputNode == job->inputRefNode) rc = ERR_INPUT_SHORTED;
  else if (job->outputNode == job->outputRefNode) rc = ERR_OUTPUT_SHORTED;
  else if (job->inputKind != PZ_INPUT_CURRENT &&
           ((job->inputNode == job->outputNode && job->inputRefNode == job->outputRefNode) ||
            (job->inputNode == job->outputRefNode && job->inputRefNode == job->outputNode)))
    rc = ERR_UNITY;
  if (rc != OK) engineErrorRoutine = "PZinit";
  return rc;
}

}  // namespace

void PZfreeList(PZtrial* list) { pz::freeList(list); }

int PZan(EngineCircuit* circuit, int /*restart*/) {
  auto* job = static_cast<PZjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot || !gFrontEnd->output_add_point)
    return ERR_UNSUPPORTED;
  if (int rc = pzInit(circuit, job); rc != OK) return rc;

  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;
  circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
  if (rc = CKTloadAll(circuit); rc != OK) return rc;

  if (circuit->optionFlags & OPTFLAG_KEEPOPINFO) {
    DataPlot* plot = nullptr;
    int count = 0;
    const char** names = nullptr;
    rc = CKTlistNames(circuit, &count, &names);
    if (rc == OK)
      rc = gFrontEnd->output_begin_plot(circuit, job, "Pole Zero Operating Point", nullptr, 0, count, names,
                                        PARAM_REAL, &plot);
    checked_free(names);
    if (rc != OK) return rc;
    if (rc = CKToutputPoint(circuit, 0.0, plot); rc != OK) return rc;
    CKTendPlot(plot);
  }

  PzRun run(circuit, job);
  circuit->mode = CKTkeepUic(circuit->mode, RUN_AC);
  if (job->which == PZ_POLES || job->which == PZ_BOTH) {
    PostStatusText("Running: Poles", job);
    run.rebuilt = true;
    if (rc = pz::setupMatrix(circuit, job, PZ_POLES); rc != OK) return rc;
    if (rc = findRoots(circuit, job, PZ_POLES, &job->poleList, &job->poleCount, &job->poleTotal); rc != OK) return rc;
  }
  if (job->which == PZ_ZEROS || job->which == PZ_BOTH) {
    PostStatusText("Running: Zeroes", job);
    run.rebuilt = true;
    if (rc = pz::setupMatrix(circuit, job, PZ_ZEROS); rc != OK) return rc;
    if (rc = findRoots(circuit, job, PZ_ZEROS, &job->zeroList, &job->zeroCount, &job->zeroTotal); rc != OK) return rc;
  }
  return pz::outputRoots(circuit, job);
}
