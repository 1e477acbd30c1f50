// DC transfer-curve driver: nested sweeps of one or two independent sources
// with pause and continuation, the sources always put back on leaving.
#include "kernel/dctrcurv.h"

#include <cmath>
#include <cstring>

#include "kernel/report/engine_hooks.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/realint.h"
#include "kernel/newton.h"

namespace {

const DCsweepSource* gSweepAccess[2] = {nullptr, nullptr};

constexpr int kDCValueId = 1;   // "dc" of both independent sources

// The access installed for a device type, by its name.
const DCsweepSource* accessOf(int deviceIndex) {
  if (deviceIndex < 0 || deviceIndex >= DEVcount || !DEVices || !DEVices[deviceIndex]) return nullptr;
  const char* name = DEVices[deviceIndex]->name;
  if (name && std::strcmp(name, "Vsource") == 0) return gSweepAccess[DC_SWEEP_VOLTAGE];
  if (name && std::strcmp(name, "Isource") == 0) return gSweepAccess[DC_SWEEP_CURRENT];
  return nullptr;
}

// Present DC value of a level's source.
double sourceValue(EngineCircuit* circuit, DCjob* job, int level) {
  if (job->valueRef[level]) return *job->valueRef[level];
  const DeviceDescriptor* d = DEVices[job->sourceType[level]];
  ParamValue value;
  if (d->ask) (void)d->ask(circuit, job->instance[level], kDCValueId, &value, nullptr);
  return value.rValue;
}

void setSourceValue(DCjob* job, int level, double v) {
  if (job->valueRef[level]) {
    *job->valueRef[level] = v;
    return;
  }
  const DeviceDescriptor* d = DEVices[job->sourceType[level]];
  ParamValue value;
  value.rValue = v;
  if (d->param) (void)d->param(kDCValueId, &value, job->instance[level], nullptr);
}

void setSourceGiven(DCjob* job, int level, int given) {
  const DCsweepSource* access = accessOf(job->sourceType[level]);
  if (access && access->setDcGiven) access->setDcGiven(job->instance[level], given);
}

// The fallback needs both the param and the ask routine, and the ask must
// answer the DC value.
bool canReachByParameter(EngineCircuit* circuit, InstanceRecord* instance, int type) {
  const DeviceDescriptor* d = DEVices[type];
  if (!d->param || !d->ask) return false;
  ParamValue probe;
  return d->ask(circuit, instance, kDCValueId, &probe, nullptr) == OK;
}

// Puts back levels 0 .. last (those already changed).
void restoreLevels(EngineCircuit* circuit, DCjob* job, int last) {
  for (int level = 0; level <= last && level < 2; ++level) {
    if (!job->instance[level]) continue;
    job->resumeValue[level] = sourceValue(circuit, job, level);
    setSourceValue(job, level, job->savedValue[level]);
    setSourceGiven(job, level, job->savedGiven[level]);
  }
}

// The instance named `name` (the very unique name) among the models of a type.
InstanceRecord* findSource(EngineCircuit* circuit, int deviceIndex, const char* name) {
  if (deviceIndex < 0 || !name) return nullptr;
  for (ModelRecord* m = circuit->models[deviceIndex]; m; m = m->nextModel)
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance)
      if (i->name == name) return i;
  return nullptr;
}

// Rotates the state vectors by one place: each becomes one point older and
// the oldest is reused as the present one.
void rotateStates(EngineCircuit* circuit) {
  int n = 0;
  while (n < kMaxStateVectors && circuit->states[n]) ++n;
  if (n < 2) return;
  double* oldest = circuit->states[n - 1];
  for (int k = n - 1; k > 0; --k) circuit->states[k] = circuit->states[k - 1];
  circuit->states[0] = oldest;
}

// Sweep levels for the non-convergence report.
bool reportLevel(const AnalysisJob* job, int level, const char** sourceName, double* value) {
  const auto* dc = static_cast<const DCjob*>(job);
  if (!dc || level < 0 || level > dc->nestLevel || level > 1) return false;
  *sourceName = dc->sourceName[level];
  *value = dc->valueRef[level] ? *dc->valueRef[level] : 0.0;
  return true;
}

int stopTest(AnalysisJob* job) {
  if (!gFrontEnd || !gFrontEnd->stop_test) return 0;
  return gFrontEnd->stop_test(job);
}

// Fresh start: finds and takes over every swept source, then opens the plot.
int startSweep(EngineCircuit* circuit, DCjob* job, int vIndex, int iIndex) {
  circuit->time = 0.0;
  circuit->step = job->step[0];
  circuit->mode = CKTkeepUic(circuit->mode, RUN_DCSWEEP | INIT_JUNCTION);
  circuit->order = 1;
  for (double& h : circuit->stepHistory) h = job->step[0];

  for (int level = 0; level <= job->nestLevel; ++level) {
    if (!job->sourceName[level]) {
      // The card named no source at this level (a bare ".dc").
      CKTprintMessage(MSG_FATAL, "DCtrCurv: no source to sweep.", nullptr);
      restoreLevels(circuit, job, level - 1);
      return ERR_NO_DEVICE;
    }
    InstanceRecord* instance = findSource(circuit, vIndex, job->sourceName[level]);
    int type = vIndex;
    if (!instance) {
      instance = findSource(circuit, iIndex, job->sourceName[level]);
      type = iIndex;
    }
    if (!instance) {
      const char* names[] = {job->sourceName[level]};
      CKTprintMessage(MSG_FATAL, "DCtrCurv: source %s not in circuit.", names);
      restoreLevels(circuit, job, level - 1);
      return ERR_NO_DEVICE;
    }
    job->instance[level] = instance;
    job->sourceType[level] = type;
    const DCsweepSource* access = accessOf(type);
    job->valueRef[level] = access && access->dcValue ? access->dcValue(instance) : nullptr;
    if (!job->valueRef[level] && !canReachByParameter(circuit, instance, type)) {
      // Without a way to read the value back the source could not be put back.
      restoreLevels(circuit, job, level - 1);
      return ERR_UNSUPPORTED;
    }
    job->savedValue[level] = sourceValue(circuit, job, level);
    job->savedGiven[level] = access && access->dcGiven ? access->dcGiven(instance) : 1;
    setSourceValue(job, level, job->start[level]);
    setSourceGiven(job, level, 1);

    if (job->step[level] == 0.0) {
      const char* names[] = {job->sourceName[level]};
      CKTprintMessage(MSG_FATAL, "DCtrCurv: Step value for %s cannot be Zero.", names);
      restoreLevels(circuit, job, level);
      return ERR_BAD_PARAM;
    }
    // The step count must fit an int, with room for the value after the last step.
    const double steps = std::fabs((job->stop[level] - job->start[level]) / job->step[level]) + 0.5;
    if (!real_in_int_range(steps, 0, INT32_MAX - 1)) {
      const char* names[] = {job->sourceName[level]};
      CKTprintMessage(MSG_FATAL, "DCtrCurv: too many steps for %s.", names);
      restoreLevels(circuit, job, level);
      return ERR_BAD_PARAM;
    }
    job->numSteps[level] = real_to_int32(steps);
    job->pointCount[level] = 0;
  }

  // The reference vector: a voltage source's own name, or the current
  // source's name with "#branch".
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot) {
    restoreLevels(circuit, job, job->nestLevel);
    return ERR_UNSUPPORTED;
  }
  // The reference is the swept source's own name (a voltage source) or its
  // branch current.
  const int rc = job->sourceType[0] == vIndex
                     ? CKTbeginPlot(circuit, job, nullptr, job->sourceName[0], PARAM_REAL)
                     : CKTbeginPlot(circuit, job, job->sourceName[0], "branch", PARAM_REAL);
  if (rc != OK) {
    restoreLevels(circuit, job, job->nestLevel);
    return rc;
  }
  return OK;
}

}  // namespace

void DCsetSweepSource(int kind, const DCsweepSource* access) {
  if (kind != DC_SWEEP_VOLTAGE && kind != DC_SWEEP_CURRENT) return;
  gSweepAccess[kind] = access;
}

void DCrestoreSources(EngineCircuit* circuit, AnalysisJob* job) {
  auto* dc = static_cast<DCjob*>(job);
  restoreLevels(circuit, dc, dc->nestLevel);
}

int DCtrCurv(EngineCircuit* circuit, int restart) {
  auto* job = static_cast<DCjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (job->nestLevel < 0 || job->nestLevel > 1) return ERR_BAD_PARAM;
  gSweepLevelReporter = reportLevel;
  const int vIndex = CKTdeviceIndex("Vsource");
  const int iIndex = CKTdeviceIndex("Isource");

  // A continuation needs the sources the paused sweep found.
  bool resumable = !restart && job->instance[0] && (job->nestLevel == 0 || job->instance[1]);
  int level = 0;
  if (resumable) {
    for (int l = 0; l <= job->nestLevel; ++l) {
      setSourceValue(job, l, job->resumeValue[l]);
      setSourceGiven(job, l, 1);
    }
    level = job->resumeLevel;
  } else {
    if (int rc = startSweep(circuit, job, vIndex, iIndex); rc != OK) return rc;
  }

  PostStatusText("Running: DC", job);
  bool firstPoint = true;
  // Every point is checked as a time step is: its last solve against the
  // equations it solved, to their rounding, refined and solved again under
  // other pivot orders where it misses them (NIsolvePoint); where no order
  // reaches them the point is solved as an operating point, with that
  // check's whole ladder. The first point this call solves goes through
  // the operating point's own check besides (CKTacceptPoint): a part of the
  // circuit that floats, or equations singular by their numbers (Newton
  // iteration may converge there when the rounding of the elimination
  // leaves a tiny pivot in place of a zero one, and every point of the
  // sweep would be an accident of that rounding), and the first solve's
  // fresh pivot order, which may leave a determined point far off.
  bool determinedChecked = false;
  for (;;) {
    if (job->pointCount[level] > job->numSteps[level]) {
      // This level is done: undo its last increment and move one level out.
      setSourceValue(job, level, sourceValue(circuit, job, level) - job->step[level]);
      ++level;
      if (level > job->nestLevel) {
        DCrestoreSources(circuit, job);
        CKTendPlot(job->plot);
        return OK;
      }
      firstPoint = true;
      circuit->mode = CKTkeepUic(circuit->mode, RUN_DCSWEEP | INIT_JUNCTION);
    } else {
      while (level > 0) {
        --level;
        setSourceValue(job, level, job->start[level]);
        job->pointCount[level] = 0;
      }
      rotateStates(circuit);
      bool unsolvable = false;
      int rc = NIsolvePoint(circuit, circuit->dcSweepIterLimit, &unsolvable);
      if (rc == ERR_STOP) {
        DCrestoreSources(circuit, job);
        return ERR_STOP;
      }
      const int firstMode = CKTkeepUic(circuit->mode, RUN_DCSWEEP | INIT_JUNCTION);
      const int continueMode = CKTkeepUic(circuit->mode, RUN_DCSWEEP | INIT_FLOAT);
      if (rc != OK) {
        rc = CKTsolveOp(circuit, firstMode, continueMode, circuit->dcIterLimit);
      } else if (!determinedChecked) {
        rc = CKTacceptPoint(circuit, firstMode, continueMode, circuit->dcIterLimit);
      }
      if (rc != OK) {
        DCrestoreSources(circuit, job);
        return rc;
      }
      determinedChecked = true;
      circuit->mode = CKTkeepUic(circuit->mode, RUN_DCSWEEP | INIT_PREDICT);
      circuit->time = sourceValue(circuit, job, 0);
      circuit->analysisKind = KIND_DCSWEEP;
      rc = CKToutputPoint(circuit, circuit->time, job->plot);
      if (rc != OK) {
        DCrestoreSources(circuit, job);
        return rc;
      }
      if (firstPoint) {
        firstPoint = false;
        if (circuit->states[0] && circuit->states[1] && circuit->stateCount > 0)
          std::memcpy(circuit->states[1], circuit->states[0], sizeof(double) * circuit->stateCount);
      }
    }
    setSourceValue(job, level, sourceValue(circuit, job, level) + job->step[level]);
    job->pointCount[level] += 1;
    if (stopTest(job) != 0) {
      job->resumeLevel = level;
      DCrestoreSources(circuit, job);
      return ERR_PAUSE;
    }
  }
}
