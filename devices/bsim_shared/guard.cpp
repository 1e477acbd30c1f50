// Refusal of the analyses a DC-only BSIM model cannot serve.
#include "devices/bsim_shared/guard.h"

#include "devices/bsim_shared/messages.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"

// Maps the circuit's current job to a printable analysis name and refuses the job when it has one.
// A job type without a name leaves the pointer null and passes with OK, so an analysis added to
// the kernel runs unrefused until it is listed here.
int BSIMrefuseChargeAnalyses(const EngineCircuit* circuit, const ModelRecord* models, const char* deviceName) {
  const AnalysisJob* job = circuit->currentJob;
  if (job == nullptr) return OK;
  const int type = job->type;
  // The cast is reached only for a sensitivity job, because && stops at the type test.
  const bool acSensitivity =
      type == ANALYSIS_SENS && static_cast<const SENSjob*>(job)->stepKind != SENS_STEP_DC;
  const char* what = type == ANALYSIS_TRAN    ? "transient"
                     : type == ANALYSIS_AC    ? "AC"
                     : type == ANALYSIS_NOISE ? "noise"
                     : type == ANALYSIS_PZ    ? "pole-zero"
                     : acSensitivity          ? "AC sensitivity"
                                              : nullptr;
  if (what == nullptr) return OK;
  const char* instance = nullptr;
  // Models without instances are skipped; if none has one, the name stays null.
  for (const ModelRecord* m = models; m != nullptr && instance == nullptr; m = m->nextModel) {
    if (m->instances != nullptr) instance = m->instances->name;
  }
  const char* names[] = {instance, deviceName, what};
  BSIMengineMessage(MSG_FATAL,
                    "%s: the device type %s has a DC model only (no charges yet) - the %s analysis cannot be run.",
                    names);
  return ERR_UNSUPPORTED;
}
