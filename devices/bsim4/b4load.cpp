// BSIM4 load and small-signal load. The model equations are not written yet:
// a run with a BSIM4 instance stops at its first load (every analysis starts
// from an operating point) with a message naming the instance, after setup
// and the temperature pass (with their warnings and the parameter check) have
// run. The small-signal slot refuses the same way, so that no analysis takes
// the device for one with a DC model of its own.
#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"

namespace {

int refuse(ModelRecord* models) {
  for (ModelRecord* m = models; m; m = m->nextModel) {
    if (!m->instances) continue;
    BSIMengineMessage(MSG_FATAL, "%s: the device type %s has no model equations yet - it cannot be simulated.",
                      m->instances->name, "BSIM4.2");
    return ERR_UNSUPPORTED;
  }
  return OK;
}

}  // namespace

int BSIM4load(ModelRecord* models, EngineCircuit*) { return refuse(models); }

int BSIM4acLoad(ModelRecord* models, EngineCircuit*) { return refuse(models); }
