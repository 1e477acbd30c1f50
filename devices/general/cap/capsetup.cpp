// Capacitor set-up (defaults, element slots, two state entries), temperature
// pass (capacitance from geometry, multiplier) and initial conditions.
#include "devices/general/cap/capdefs.h"

#include "kernel/circuit.h"

// Readies capacitors for the loads. CAPsetup fills in model defaults, obtains the matrix slots and
// reserves state entries; CAPtemp then works out the effective capacitance from those defaults, so
// it must run after CAPsetup. CAPgetic supplies the initial voltage that CAPload uses in place of
// the node voltages when initial conditions apply.
int CAPsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* /*circuit*/, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<CAPmodel*>(mr);
    if (!(model->given & CAP_GIVEN_CJ)) model->cj = 0.0;
    if (!(model->given & CAP_GIVEN_CJSW)) model->cjsw = 0.0;
    if (!(model->given & CAP_GIVEN_DEFWIDTH)) model->defaultWidth = 1e-5;
    if (!(model->given & CAP_GIVEN_NARROW)) model->narrowing = 0.0;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<CAPinstance*>(ir);
      if (!(here->given & CAP_GIVEN_LENGTH)) here->length = 0.0;
      if (const int rc = DEVmakeQuad(matrix, &here->slots, here->terminals[0], here->terminals[1])) return rc;
      // A null stateCount reserves nothing and leaves stateOffset as it was. Otherwise, a count of
      // 6 gives this instance entries 6 and 7 and moves the count to 8.
      if (stateCount != nullptr) {
        here->stateOffset = *stateCount;
        *stateCount += 2;
      }
    }
  }
  return OK;
}

int CAPtemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const CAPmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<CAPinstance*>(ir);
      // The given bit stays clear, so each pass takes the model's default width afresh.
      if (!(here->given & CAP_GIVEN_WIDTH)) here->width = model->defaultWidth;
      if (!(here->given & CAP_GIVEN_M)) here->multiplier = 1.0;
      double c = here->givenCapacitance;
      if (!(here->given & CAP_GIVEN_CAP)) {
        // Narrowing is taken off both sides before area and perimeter are formed. For w = 10 um, l
        // = 20 um, no narrowing, cj = 1e-4 and cjsw = 1e-10, the bottom gives 2e-14 F and the
        // sidewall 6e-15 F, 2.6e-14 F in all.
        const double w = here->width - model->narrowing, l = here->length - model->narrowing;
        c = model->cj * w * l + 2.0 * model->cjsw * (l + w);
      }
      here->capacitance = c * here->multiplier;
    }
  }
  return OK;
}

// The right-hand side holds the initial conditions while this pass runs.
int CAPgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<CAPinstance>(models, [&](CAPinstance* here) -> int {
    // An explicit ic wins over the node values. A derived voltage does not mark the bit, so a
    // later pass derives it again.
    if (here->given & CAP_GIVEN_IC) return OK;
    here->initialVoltage = DEVvalue(circuit->rhs, here->terminals[0]) - DEVvalue(circuit->rhs, here->terminals[1]);
    return OK;
  });
}

void CAPdestroy(ModelRecord** models) { DEVdestroyList(models); }
