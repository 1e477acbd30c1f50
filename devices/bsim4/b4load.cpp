// BSIM4 load. The model equations of the load are not written yet: a run
// with a BSIM4 instance stops at its first load with a message naming the
// instance, after setup and the temperature pass (with their warnings and
// the parameter check) have run.
#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"

int BSIM4load(ModelRecord* models, EngineCircuit*) {
  for (ModelRecord* m = models; m; m = m->nextModel) {
    if (!m->instances) continue;
    const char* names[] = {m->instances->name, "BSIM4.2"};
    BSIMengineMessage(MSG_FATAL, "%s: the device type %s has no model equations yet - it cannot be simulated.", names);
    return ERR_UNSUPPORTED;
  }
  return OK;
}
