// AC small-signal driver: operating point, small-signal load and the
// frequency sweep with pause and continuation.
#include "kernel/acan.h"

#include <cmath>
#include <limits>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/report/engine_hooks.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Operating point, small-signal values and the open plot of a fresh sweep.
int startSweep(EngineCircuit* circuit, ACjob* job) {
  if (job->numPoints < 1) job->numPoints = 1;
  switch (job->stepKind) {
    case AC_STEP_DECADE:
      job->stepFactor = std::exp(std::log(10.0) / job->numPoints);
      break;
    case AC_STEP_OCTAVE:
      job->stepFactor = std::exp(std::log(2.0) / job->numPoints);
      break;
    case AC_STEP_LINEAR: {
      // One or two points both give the start frequency alone.
      const int n = job->numPoints - 1;
      job->stepFactor = n > 1 ? (job->stopFreq - job->startFreq) / n : std::numeric_limits<double>::infinity();
      break;
    }
    default:
      return ERR_BAD_PARAM;
  }
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot) return ERR_UNSUPPORTED;

  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;
  circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
  if (rc = CKTloadAll(circuit); rc != OK) return rc;
  if (rc = CKTbeginPlot(circuit, job, nullptr, "frequency", PARAM_COMPLEX); rc != OK) return rc;
  if (job->stepKind != AC_STEP_LINEAR && gFrontEnd->output_set_attributes)
    (void)gFrontEnd->output_set_attributes(job->plot, nullptr, OUTATTR_LOGARITHMIC, nullptr);
  return OK;
}

}  // namespace

int ACan(EngineCircuit* circuit, int restart) {
  auto* job = static_cast<ACjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;

  double freq;
  if (restart || job->resumeFreq == 0.0) {
    if (int rc = startSweep(circuit, job); rc != OK) return rc;
    freq = job->startFreq;
  } else {
    freq = job->resumeFreq;
    job->resumeFreq = 0.0;
  }
  PostStatusText("Running: AC", job);

  const bool linear = job->stepKind == AC_STEP_LINEAR;
  double tolerance;
  if (!linear)
    tolerance = job->stepFactor * job->stopFreq * circuit->reltol;
  else
    tolerance = std::isfinite(job->stepFactor) ? job->stepFactor * circuit->reltol : 0.0;

  while (freq <= job->stopFreq + tolerance) {
    circuit->analysisKind = KIND_AC;
    if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) {
      // This frequency is solved when the sweep continues.
      job->resumeFreq = freq;
      return ERR_PAUSE;
    }
    circuit->omega = kTwoPi * freq;
    circuit->mode = CKTkeepUic(circuit->mode, RUN_AC);
    if (int rc = NIacSolve(circuit); rc != OK) return rc;
    if (int rc = CKToutputAcPoint(circuit, freq, job->plot); rc != OK) return rc;

    // A step that no longer moves the frequency (a factor of 1, an
    // increment of 0, or one lost in rounding) ends the sweep.
    const double next = linear ? freq + job->stepFactor : freq * job->stepFactor;
    if (next == freq) break;
    freq = next;
  }
  CKTendPlot(job->plot);
  return OK;
}
