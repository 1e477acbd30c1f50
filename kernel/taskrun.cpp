// Task runner: option copy, preparation and release of a circuit, initial
// conditions, and the run of a task's jobs with out-of-memory unwinding.
#include "kernel/taskrun.h"

#include <algorithm>
#include <new>

#include "kernel/circuit_index.h"
#include "kernel/dcop.h"
#include "kernel/determined.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/run_timer.h"

namespace {

thread_local int tRunDepth = 0;

// Marks the unwind point for the length of a run, also when unwinding.
struct RunDepthGuard {
  RunDepthGuard() { ++tRunDepth; }
  ~RunDepthGuard() { --tRunDepth; }
};

double now_seconds() {
  if (gFrontEnd && gFrontEnd->elapsed_seconds) return gFrontEnd->elapsed_seconds();
  return timer_elapsed_seconds();
}

void end_plot(AnalysisJob* job) {
  if (!job || !job->plot || !gFrontEnd || !gFrontEnd->output_end_plot) return;
  (void)gFrontEnd->output_end_plot(job->plot);
}

void add_analysis_time(EngineCircuit* circuit, double seconds) {
  if (circuit->stats) circuit->stats->analysisTime += seconds;
}

const AnalysisDescriptor* analysis_at(int type) {
  if (type < 0 || type >= ANALYSIScount || !ANALYSISlist) return nullptr;
  return ANALYSISlist[type];
}

// Fresh start of a job: it becomes the current job with a clean time base.
void start_fresh(EngineCircuit* circuit, AnalysisJob* job) {
  if (circuit->stats) *circuit->stats = RunStatistics{};
  circuit->currentJob = job;
  circuit->time = 0.0;
  circuit->step = 0.0;
  circuit->analysisKind = KIND_NONE;
  circuit->mode = 0;
  std::fill(std::begin(circuit->ag), std::end(circuit->ag), 0.0);
  std::fill(std::begin(circuit->stepHistory), std::end(circuit->stepHistory), 0.0);
}

}  // namespace

bool CKTunwindPointSet() { return tRunDepth > 0; }

void CKTunwindToTaskRunner(int code) { throw TaskRunUnwind(code); }

int CKTstateVectorCount(int maxOrder) {
  int order = std::clamp(maxOrder, 2, kMaxIntegrationOrder);
  return std::min(order + 2, kMaxStateVectors);
}

void CKTcopyTaskOptions(EngineCircuit* circuit, const AnalysisTask* task) {
  circuit->temperature = task->temperature;
  circuit->nominalTemperature = task->nominalTemperature;
  // The integrator uses orders 1..maxOrder and the state vectors are sized
  // from it: an order outside what the integrator supports would size them
  // wrongly.
  circuit->maxOrder = std::clamp(task->maxOrder, 1, kMaxIntegrationOrder);
  circuit->method = task->method;
  circuit->bypass = task->bypass;
  circuit->dcIterLimit = task->itl1;
  circuit->dcSweepIterLimit = task->itl2;
  circuit->tranIterLimit = task->itl4;
  circuit->sourceSteps = task->srcSteps;
  circuit->gminSteps = task->gminSteps;
  circuit->minBreak = task->minBreak;
  circuit->abstol = task->abstol;
  circuit->pivtol = task->pivtol;
  circuit->pivrel = task->pivrel;
  circuit->reltol = task->reltol;
  circuit->chgtol = task->chgtol;
  circuit->vntol = task->vntol;
  circuit->gmin = task->gmin;
  circuit->minStep = task->minStep;
  circuit->trtol = task->trtol;
  circuit->defaultL = task->defl;
  circuit->defaultW = task->defw;
  circuit->defaultAD = task->defad;
  circuit->defaultAS = task->defas;
  uint8_t flags = circuit->flags & static_cast<uint8_t>(~(CKTFLAG_OLDLIMIT | CKTFLAG_NOOPITER));
  if (task->optionBits & TASK_OLDLIMIT) flags |= CKTFLAG_OLDLIMIT;
  if (task->optionBits & TASK_NOOPITER) flags |= CKTFLAG_NOOPITER;
  circuit->flags = flags;
  uint8_t options = 0;
  if (task->optionBits & TASK_TRYTOCOMPACT) options |= OPTFLAG_TRYTOCOMPACT;
  if (task->optionBits & TASK_BADMOS3) options |= OPTFLAG_BADMOS3;
  if (task->optionBits & TASK_KEEPOPINFO) options |= OPTFLAG_KEEPOPINFO;
  if (task->optionBits & TASK_SINGLEPRECISION) options |= OPTFLAG_SINGLEPRECISION;
  circuit->optionFlags = options;
  circuit->troubleNode = 0;
  circuit->troubleInstance = nullptr;
}

namespace {

// A device type with neither a load nor a small-signal load routine has no
// model equations yet: its instances would be open circuits and a run would
// seem to complete. The first such instance is named and the run refused.
int refuseUnloadableDevices(const EngineCircuit* circuit) {
  for (int i = 0; i < DEVcount && i < kMaxDeviceTypes; ++i) {
    const DeviceDescriptor* d = DEVices[i];
    if (!d || d->load || d->acLoad) continue;
    for (const ModelRecord* m = circuit->models[i]; m; m = m->nextModel) {
      if (!m->instances) continue;
      const char* names[] = {m->instances->name, d->name};
      CKTprintMessage(MSG_FATAL, "%s: the device type %s has no model equations yet - it cannot be simulated.",
                      names);
      return ERR_UNSUPPORTED;
    }
  }
  return OK;
}

}  // namespace

int CKTprepare(EngineCircuit* circuit) {
  if (!circuit) return ERR_BAD_VALUE;
  circuit->stateCount = 0;
  if (circuit->flags & CKTFLAG_PREPARED) return ERR_NO_CHANGE;
  if (int rc = refuseUnloadableDevices(circuit); rc != OK) return rc;
  if (int rc = NIcreate(circuit); rc != OK) return rc;
  circuit->flags |= CKTFLAG_PREPARED;
  if (int rc = CKTsetupPass(circuit); rc != OK) return rc;
  if (circuit->stateCount > 0) {
    int vectors = CKTstateVectorCount(circuit->maxOrder);
    for (int i = 0; i < vectors; ++i) {
      // An operating point writes only the first one or two vectors: the
      // pages of the others are made when a run first writes them.
      circuit->states[i] =
          static_cast<double*>(lazy_zeroed_alloc(sizeof(double) * static_cast<std::size_t>(circuit->stateCount)));
      if (!circuit->states[i]) return ERR_NO_MEMORY;
    }
    circuit->ringing =
        static_cast<double*>(lazy_zeroed_alloc(kRingingPerState * sizeof(double) * static_cast<std::size_t>(circuit->stateCount)));
    if (!circuit->ringing) return ERR_NO_MEMORY;
  }
  if (circuit->solverFlags & SOLVER_UNSIZED) {
    // Nodes that no element puts in the matrix (only current sources touch
    // them, or every element lies across one node) are what leaves it empty:
    // nothing determines them.
    if (MATsize(circuit->matrix) == 0) {
      if (const int outside = CKTequationOutsideMatrix(circuit); outside != 0)
        return CKTrefuseUndetermined(circuit, outside);
    }
    if (int rc = nireinit(circuit); rc != OK) return rc;
  }
  // The name index served the building of the circuit (a look-up per card);
  // a run seldom asks for an instance by name, and a million-element
  // circuit's index is tens of megabytes. A later look-up makes it again
  // from the lists.
  CKTindexClear(circuit);
  return OK;
}

int CKTrelease(EngineCircuit* circuit) {
  if (!circuit) return OK;
  if ((circuit->flags & CKTFLAG_PREPARED) == 0) return OK;
  // Every slot, not maxOrder + 2 of them: the options (and so the maximum
  // order) may have changed since the vectors were made.
  for (double*& state : circuit->states) state = static_cast<double*>(checked_free(state));
  circuit->ringing = static_cast<double*>(checked_free(circuit->ringing));
  int rc = CKTunsetupPass(circuit);
  // The index by number that made the unlinking cheap is kept by no run.
  CKTdropNodeIndex(circuit);
  circuit->flags = static_cast<uint8_t>(circuit->flags & ~CKTFLAG_PREPARED);
  if (rc != OK) return rc;
  NIfree(circuit);
  return OK;
}

int CKTapplyIC(EngineCircuit* circuit) {
  if (!circuit || !circuit->matrix) return ERR_BAD_VALUE;
  // The solution vectors were sized for the matrix as it stood; a node that
  // no device touches gets its diagonal element only here and grows the
  // matrix, so the vectors are sized again before anything is written.
  int sized = MATsize(circuit->matrix);
  for (CircuitNode* node = circuit->firstNode; node; node = node->next) {
    // A branch-current equation takes no nodeset or initial condition, and
    // its empty diagonal is what lets the one-time preorder pair it with the
    // node of its source (a structurally zero diagonal would hide it). A
    // supply node whose row is left to the ordering instead may be paired
    // with another source's branch, which then carries the node's rounding:
    // a large bypass capacitor's C V / h at the first time steps reaches an
    // op-amp model's clamp-sense source and its gain of 1e7. Or it is
    // eliminated last, collecting the product of the gains of every stage it
    // feeds, and on a long chain of inverters its pivot underflows to zero.
    if (node->kind == NODE_CURRENT) continue;
    double* diagonal = MATelement(circuit->matrix, node->number, node->number);
    if (!diagonal) return ERR_NO_MEMORY;
    node->diagonal = diagonal;
  }
  if (circuit->rhs && MATsize(circuit->matrix) > sized) {
    if (int rc = nireinit(circuit); rc != OK) return rc;
  }
  if (circuit->rhs) {
    std::fill(circuit->rhs, circuit->rhs + MATsize(circuit->matrix) + 1, 0.0);
    bool keepOp = (circuit->optionFlags & OPTFLAG_KEEPOPINFO) != 0;
    for (CircuitNode* node = circuit->firstNode; node; node = node->next) {
      if (node->flags & NODEFLAG_NODESET) {
        circuit->rhs[node->number] = node->nodeset;
        circuit->flags |= CKTFLAG_NODESETS;
      }
      if (keepOp && (node->flags & NODEFLAG_OPVALUE)) {
        circuit->rhs[node->number] = node->opValue;
        circuit->flags |= CKTFLAG_NODESETS;
      }
      if (node->flags & NODEFLAG_IC) circuit->rhs[node->number] = node->ic;
    }
  }
  if (circuit->mode & RUN_UIC) return CKTgeticPass(circuit);
  return OK;
}

int CKTrunTask(EngineCircuit* circuit, int restart, AnalysisTask* task) {
  if (!circuit || !task) return ERR_BAD_VALUE;
  double start = now_seconds();
  CKTcopyTaskOptions(circuit, task);

  if (restart) {
    // Setup may ask which analyses the run holds (a noise analysis needs
    // extra internal nodes in some models): the task's first job stands for
    // them until the jobs start.
    circuit->currentJob = task->jobs;
    int rc = CKTrelease(circuit);
    if (rc == OK) rc = CKTprepare(circuit);
    if (rc == OK) rc = CKTtempUpdate(circuit);
    if (rc != OK) {
      PostStatusText("Aborted: Setup Error", task->jobs);
      PostJobResult(task->jobs, rc);
      return rc;
    }
  }

  RunDepthGuard unwindPoint;
  AnalysisJob* running = nullptr;
  try {
    for (int type = 0; type < ANALYSIScount; ++type) {
      const AnalysisDescriptor* a = analysis_at(type);
      for (AnalysisJob* job = task->jobs; job; job = job->nextJob) {
        if (job->type != type) continue;
        if (!restart && job != circuit->currentJob) continue;
        running = job;
        if (restart) start_fresh(circuit, job);
        PostJobStarted(job, restart);
        int result = OK;
        if (restart && a) {
          if (a->prepare) result = a->prepare(circuit, job);
          if (result == OK && a->doesInitialConditions) result = CKTapplyIC(circuit);
        }
        if (result == OK) result = (a && a->run) ? a->run(circuit, restart) : ERR_NO_ANALYSIS;
        if (result != OK && result != ERR_PAUSE) end_plot(job);
        double now = now_seconds();
        add_analysis_time(circuit, now - start);
        start = now;
        PostJobResult(job, result);
        if (result != OK) return result;
        restart = 1;
      }
    }
  } catch (const TaskRunUnwind& unwind) {
    add_analysis_time(circuit, now_seconds() - start);
    PostStatusText("Aborted:No Memory", running);
    PostJobResult(running, ERR_NO_MEMORY);
    return unwind.code;
  } catch (const std::bad_alloc&) {
    // A driver's own containers ran out: the same report as the output routine's unwinding.
    end_plot(running);
    add_analysis_time(circuit, now_seconds() - start);
    PostStatusText("Aborted:No Memory", running);
    PostJobResult(running, ERR_NO_MEMORY);
    return ERR_NO_MEMORY;
  }
  return OK;
}
