// Noise analysis: sweep, adjoint solves and the device noise passes, with
// pause and continuation.
#include "kernel/noisean.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/noise.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace {

// Runs a noise analysis as one frequency sweep followed by a single pass for the integrated
// totals. NOISEan looks up the output pair and the input source and, on a fresh run, solves and
// linearises the operating point. At each frequency it then does the small-signal solve, stores
// gain and step data in gNoiseRecord, solves the adjoint system and calls NOISEdevicePass. The
// adjoint solve reuses the factors of the small-signal solve before it, so their order is fixed.
// Each plot is bracketed by an open and a close pass, and the record carries names, values and
// running integrals between these calls.
constexpr double kTwoPi = 6.283185307179586;

InstanceRecord* findSource(EngineCircuit* circuit, const char* typeName, const char* name, int* typeOut) {
  int type = CKTdeviceIndex(typeName);
  if (type < 0 || name == nullptr) return nullptr;
  InstanceRecord* instance = nullptr;
  // The search works on the local type; *typeOut is written only when an instance was found, so a
  // failed try leaves the caller's value alone.
  if (CKTfindInstance(circuit, &type, &instance, name, nullptr, nullptr) != OK) return nullptr;
  *typeOut = type;
  return instance;
}

// The source's AC magnitude through its "acmag" parameter; 0 when it has
// none or it cannot be read.
double acMagnitude(EngineCircuit* circuit, int type, InstanceRecord* instance) {
  const DeviceDescriptor* device = DEVices[type];
  // The parameter is found by keyword in the type's own table, so no device-specific id is needed
  // here. The first match decides, even when reading it fails.
  for (int k = 0; k < device->instanceParamCount; ++k) {
    const ParameterDescriptor& entry = device->instanceParams[k];
    if (entry.keyword == nullptr || std::strcmp(entry.keyword, "acmag") != 0) continue;
    ParamValue v;
    if (CKTaskInst(circuit, instance, entry.id, &v, nullptr) != OK) return 0.0;
    return v.rValue;
  }
  return 0.0;
}

// Frees what a previous run left in the record and clears every field.
void clearRecord(NoiseRecord* record) {
  // Both arrays go before the reset below, which would drop the pointers to them.
  checked_free(record->nameList);
  checked_free(record->outputValues);
  *record = NoiseRecord{};
}

// The floor keeps a sweep that starts at 0 Hz finite: ln(1e-38) is about -87.5 instead of minus
// infinity.
double safeLog(double x) { return std::log(std::max(x, 1e-38)); }

}  // namespace

int NOISEadjointSolve(EngineCircuit* circuit, int outputEq, int referenceEq) {
  const int size = MATsize(circuit->matrix);
  // Entries run from 0 to size inclusive: equations count from 1 and entry 0 stands for ground.
  for (int i = 0; i <= size; ++i) {
    circuit->rhs[i] = 0.0;
    circuit->irhs[i] = 0.0;
  }
  circuit->rhs[outputEq] = 1.0;
  circuit->rhs[referenceEq] = -1.0;
  if (int rc = MATsolveTransposed(circuit->matrix, circuit->rhs, circuit->irhs); rc != OK) return rc;
  // When one of the output pair is ground, its +1 or -1 went into entry 0. Clearing it makes the
  // transfer from ground read 0 for whoever uses the result.
  circuit->rhs[0] = 0.0;
  circuit->irhs[0] = 0.0;
  return OK;
}

int NOISEdevicePass(EngineCircuit* circuit, int mode, int operation, NoiseRecord* record) {
  double sum = 0.0;
  // The devices run before the totals are handled, both when names are registered and when values
  // are appended. That common order is what matches each value to its name.
  if (int rc = CKTnoisePass(circuit, mode, operation, record, &sum); rc != OK) return rc;
  switch (operation) {
    case NOISE_OPEN: {
      const char* first = mode == NOISE_DENSITY ? "onoise_spectrum" : "onoise_total";
      const char* second = mode == NOISE_DENSITY ? "inoise_spectrum" : "inoise_total";
      if (mode != NOISE_DENSITY && mode != NOISE_INTEGRATED) return ERR_IMPOSSIBLE;
      if (int rc = NOISEregisterName(circuit, record, first); rc != OK) return rc;
      if (int rc = NOISEregisterName(circuit, record, second); rc != OK) return rc;
      // The value array is sized from outputCount, so it can be made only after the last name is
      // registered.
      record->outputValues = static_cast<double*>(checked_free(record->outputValues));
      record->outputValues =
          static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(record->outputCount)));
      return record->outputValues ? OK : ERR_NO_MEMORY;
    }
    case NOISE_CALCULATE: {
      const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
      ParamValue reference;
      ParamValue values;
      if (mode == NOISE_DENSITY) {
        // With summaries on, a point between two summary points is integrated by the device pass
        // above but not written to the plot.
        if (job->pointsPerSummary != 0 && record->summaryFlag == 0) return OK;
        NOISEappendValue(record, sum);
        // The input-referred density is the output density times inputGain / |gain|^2, which the
        // sweep stored for this frequency.
        NOISEappendValue(record, sum * record->inverseSquaredGain);
        reference.rValue = record->frequency;
      } else {
        NOISEappendValue(record, record->outputTotal);
        NOISEappendValue(record, record->inputTotal);
      }
      // outputIndex is the number of values appended since NOISEan last set it to 0, so it serves
      // as the length of the vector.
      values.v.count = record->outputIndex;
      values.v.rVec = record->outputValues;
      return gFrontEnd->output_add_point(record->plot, mode == NOISE_DENSITY ? &reference : nullptr, &values);
    }
    case NOISE_CLOSE:
      CKTendPlot(record->plot);
      record->nameList = static_cast<const char**>(checked_free(record->nameList));
      record->outputValues = static_cast<double*>(checked_free(record->outputValues));
      return OK;
    default:
      return ERR_IMPOSSIBLE;
  }
}

int NOISEan(EngineCircuit* circuit, int restart) {
  auto* job = static_cast<NOISEjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  // Only the routines the analysis cannot do without are demanded here; stop_test and
  // output_set_attributes are optional and tested where they are used.
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot || !gFrontEnd->output_add_point)
    return ERR_UNSUPPORTED;
  NoiseRecord* record = &gNoiseRecord;

  CircuitNode* node = nullptr;
  if (int rc = CKTfindNode(circuit, &node, job->outputName); rc != OK) return rc;
  const int p = node->number;
  if (int rc = CKTfindNode(circuit, &node, job->outputRefName); rc != OK) return rc;
  const int r = node->number;

  int type = -1;
  InstanceRecord* input = findSource(circuit, "Vsource", job->inputSourceName, &type);
  if (!input) input = findSource(circuit, "Isource", job->inputSourceName, &type);
  if (!input) {
    const char* names[] = {job->inputSourceName ? job->inputSourceName : ""};
    CKTprintMessage(MSG_FATAL, "Noise input source %s not in circuit", names);
    return ERR_NOT_FOUND;
  }
  const double magnitude = acMagnitude(circuit, type, input);
  // A zero magnitude would make inverseSquaredGain 0 and its logarithm infinite, so the run is
  // refused before anything is solved.
  if (magnitude == 0.0) return ERR_NO_AC_INPUT;
  // Despite its name, inputGain holds the squared magnitude. With an AC value of 2 and an output
  // of 6, the factor becomes 4/36 = 1/9, the inverse square of the true gain 3.
  job->inputGain = magnitude * magnitude;

  const bool linear = job->stepKind == AC_STEP_LINEAR;
  const bool logarithmic = job->stepKind == AC_STEP_DECADE || job->stepKind == AC_STEP_OCTAVE;
  int index = 0;
  double frequency = job->startFreq;
  double lastFrequency = frequency;
  // resumePoint is the index of the next point to solve, and 0 also means that no pause is
  // pending.
  const bool fresh = restart != 0 || job->resumePoint == 0.0;
  if (fresh) {
    switch (job->stepKind) {
      // Ten points per decade give a factor of 10^(1/10), about 1.259, from one frequency to the
      // next.
      case AC_STEP_DECADE: job->stepFactor = std::exp(std::log(10.0) / job->numPoints); break;
      case AC_STEP_OCTAVE: job->stepFactor = std::exp(std::log(2.0) / job->numPoints); break;
      // numPoints counts the interior points: 0 to 100 Hz with 9 points gives a step of 10 and 11
      // frequencies.
      case AC_STEP_LINEAR: job->stepFactor = (job->stopFreq - job->startFreq) / (job->numPoints + 1); break;
      default: return ERR_BAD_PARAM;
    }
    int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                        CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
    if (rc != OK) return rc;
    // Loading the devices once more in small-signal mode sets up the linearised circuit for the AC
    // solves. A continued sweep skips this and relies on the circuit still holding it.
    circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
    if (rc = CKTloadAll(circuit); rc != OK) return rc;

    clearRecord(record);
    const char* reference = nullptr;
    if (rc = gFrontEnd->newUid(circuit, &reference, nullptr, "frequency", UID_OTHER, nullptr); rc != OK) return rc;
    // The open pass must precede output_begin_plot, which takes the finished name list and its
    // count.
    if (rc = NOISEdevicePass(circuit, NOISE_DENSITY, NOISE_OPEN, record); rc != OK) return rc;
    rc = gFrontEnd->output_begin_plot(circuit, job, "Noise Spectral Density Curves - (V^2 or A^2)/Hz", reference,
                                      PARAM_REAL, record->outputCount, record->nameList, PARAM_REAL, &record->plot);
    if (rc != OK) return rc;
    job->plot = record->plot;
    if (!linear && gFrontEnd->output_set_attributes)
      (void)gFrontEnd->output_set_attributes(record->plot, nullptr, OUTATTR_LOGARITHMIC, nullptr);
  } else {
    // The frequency is rebuilt from the index: start 1 Hz, factor 10^(1/10) and index 20 give 100
    // Hz.
    index = static_cast<int>(job->resumePoint);
    frequency = linear ? job->startFreq + index * job->stepFactor
                       : job->startFreq * std::pow(job->stepFactor, index);
    job->resumePoint = 0.0;
    record->outputTotal = job->savedOutputTotal;
    record->inputTotal = job->savedInputTotal;
    // The integrals go on from the last frequency solved before the pause.
    lastFrequency = record->lastFrequency;
  }

  circuit->analysisKind = KIND_AC;
  double tolerance = 0.0;
  // Repeated multiplication can carry the last point slightly past stopFreq. With factor 1.259,
  // stop 1e6 and reltol 1e-3 the margin is about 1259 Hz, far less than one step.
  if (logarithmic) tolerance = job->stepFactor * job->stopFreq * circuit->reltol;
  else if (std::isfinite(job->stepFactor)) tolerance = job->stepFactor * circuit->reltol;
  PostStatusText("Running: Noise", job);

  // No points per decade (octave) gives no frequency at all.
  const bool empty = logarithmic && job->numPoints <= 0;
  while (!empty && frequency <= job->stopFreq + tolerance) {
    // The test comes before the solve, so the point at index has not been integrated yet and is
    // the first one done on continuation.
    if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) {
      job->resumePoint = index;
      job->savedOutputTotal = record->outputTotal;
      job->savedInputTotal = record->inputTotal;
      record->lastFrequency = lastFrequency;   // the integrals go on from here
      return ERR_PAUSE;
    }
    circuit->omega = kTwoPi * frequency;
    circuit->mode = CKTkeepUic(circuit->mode, RUN_AC);
    if (int rc = NIacSolve(circuit); rc != OK) return rc;

    const std::complex<double> gain{circuit->solution[p] - circuit->solution[r],
                                    circuit->isolution[p] - circuit->isolution[r]};
    record->inverseSquaredGain = job->inputGain / std::max(std::norm(gain), 1e-20);
    record->logInverseGain = std::log(record->inverseSquaredGain);
    record->frequency = frequency;
    record->lastFrequency = lastFrequency;
    record->frequencyStep = frequency - lastFrequency;
    record->logFrequency = safeLog(frequency);
    record->lastLogFrequency = safeLog(lastFrequency);
    record->logFrequencyStep = record->logFrequency - record->lastLogFrequency;
    record->summaryFlag = job->pointsPerSummary != 0 && index % job->pointsPerSummary == 0 ? 1 : 0;
    // Each point fills the value array from the start again.
    record->outputIndex = 0;

    if (int rc = NOISEadjointSolve(circuit, p, r); rc != OK) return rc;
    if (int rc = NOISEdevicePass(circuit, NOISE_DENSITY, NOISE_CALCULATE, record); rc != OK) return rc;

    lastFrequency = frequency;
    // A linear sweep with start equal to stop has step 0, so it solves one point and then leaves
    // the loop.
    const double next = linear ? frequency + job->stepFactor : frequency * job->stepFactor;
    ++index;
    // A step that no longer raises the frequency ends the sweep.
    if (!(next > frequency)) break;
    frequency = next;
  }

  if (int rc = NOISEdevicePass(circuit, NOISE_DENSITY, NOISE_CLOSE, record); rc != OK) return rc;
  // The close pass freed the name list but left the counts, and the next open pass appends at
  // outputCount, so it must start from 0 again.
  record->outputCount = 0;
  record->outputIndex = 0;

  // A single frequency spans no interval, so there is no integral to report and no second plot.
  if (job->startFreq != job->stopFreq) {
    if (int rc = NOISEdevicePass(circuit, NOISE_INTEGRATED, NOISE_OPEN, record); rc != OK) return rc;
    int rc = gFrontEnd->output_begin_plot(circuit, job, "Integrated Noise - V^2 or A^2", nullptr, 0,
                                          record->outputCount, record->nameList, PARAM_REAL, &record->plot);
    if (rc != OK) return rc;
    if (rc = NOISEdevicePass(circuit, NOISE_INTEGRATED, NOISE_CALCULATE, record); rc != OK) return rc;
    if (rc = NOISEdevicePass(circuit, NOISE_INTEGRATED, NOISE_CLOSE, record); rc != OK) return rc;
  }
  return OK;
}
