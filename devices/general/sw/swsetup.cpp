// Switch set-up: model defaults, the smooth kinds' transition constants, the
// controlling branch of the current kinds, the output element slots and the
// state entry of the hysteresis kinds.
#include "devices/general/sw/swdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"

namespace {

// ron 1 ohm and roff 1 / gmin when not given.
void defaultResistances(SWmodel* model, const EngineCircuit* circuit) {
  if (!(model->given & SW_GIVEN_RON)) {
    model->ron = 1.0;
    model->gon = 1.0;
  }
  if (!(model->given & SW_GIVEN_ROFF)) {
    model->goff = circuit->gmin;
    model->roff = 1.0 / circuit->gmin;
  }
}

// A zero resistance has no conductance, and the smooth transition takes the
// logarithm of ron x roff: such models are refused before any load divides by
// them or takes the logarithm of a negative number.
[[nodiscard]] int checkResistances(const SWmodel* model, bool smooth) {
  if (model->ron == 0.0 || model->roff == 0.0) {
    DEVmessage(MSG_FATAL, "%s: switch resistance ron or roff is 0", model->name);
    return ERR_BAD_VALUE;
  }
  if (smooth && !(model->ron * model->roff > 0.0)) {
    DEVmessage(MSG_FATAL, "%s: ron and roff of opposite signs, no transition between them", model->name);
    return ERR_BAD_VALUE;
  }
  return OK;
}

// The four output slots and, for the hysteresis kinds, two state entries
// (the state and its control value).
[[nodiscard]] int outputSlots(SparseMatrix* matrix, SWinstance* here, int* stateCount, bool withState) {
  if (withState && stateCount != nullptr) {
    here->stateOffset = *stateCount;
    *stateCount += 2;
  }
  return DEVmakeQuad(matrix, &here->slots, here->terminals[0], here->terminals[1]);
}

// On and off levels from the threshold and hysteresis, pulled apart to at
// least the minimum separation, then the transition constants. `floor` is
// vntol (voltage kind) or abstol (current kind).
void transition(VSWmodel* model, double floor, const EngineCircuit* circuit) {
  if (model->given & SW_GIVEN_THRESHOLD) {
    model->onLevel = model->threshold + 0.5 * model->hysteresis;
    model->offLevel = model->threshold - 0.5 * model->hysteresis;
  } else {
    model->threshold = 0.0;
  }
  const double e = circuit->reltol * std::max(std::fabs(model->onLevel), std::fabs(model->offLevel)) + floor;
  if (std::fabs(model->onLevel - model->offLevel) < e) {
    if (model->onLevel - model->offLevel >= 0) {
      model->onLevel = model->offLevel + e;
    } else {
      model->offLevel = model->onLevel + e;
    }
  }
  model->threshold = 0.5 * (model->onLevel + model->offLevel);
  model->hysteresis = model->onLevel - model->offLevel;
}

void transitionConstants(VSWmodel* model) {
  model->logMean = 0.5 * std::log(model->ron * model->roff);
  model->logRatio = std::log(model->ron / model->roff);
  model->centre = 0.5 * (model->onLevel + model->offLevel);
  model->width = model->onLevel - model->offLevel;
}

// The smooth kinds' control slots: the output rows against the control
// columns c+ and c- (c- 0 and its slots left null for the current kinds).
[[nodiscard]] int smoothControlSlots(SparseMatrix* matrix, SWinstance* here, int cPos, int cNeg, bool twoColumns) {
  const int p = here->terminals[0];
  const int n = here->terminals[1];
  if (const int rc = DEVelement(matrix, &here->controlSlots[0], p, cPos)) return rc;
  if (const int rc = DEVelement(matrix, &here->controlSlots[1], n, cPos)) return rc;
  if (!twoColumns) {
    here->controlSlots[2] = here->controlSlots[3] = nullptr;
    return OK;
  }
  if (const int rc = DEVelement(matrix, &here->controlSlots[2], p, cNeg)) return rc;
  return DEVelement(matrix, &here->controlSlots[3], n, cNeg);
}

[[nodiscard]] int controlledSlots(SparseMatrix* matrix, EngineCircuit* circuit, CSWinstance* here, int* stateCount,
                                  bool withState) {
  if (const int rc = DEVcontrollingBranch(circuit, here, here->controlName, &here->controlBranch)) return rc;
  return outputSlots(matrix, here, stateCount, withState);
}

}  // namespace

int SWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<SWmodel*>(mr);
    if (!(model->given & SW_GIVEN_THRESHOLD)) model->threshold = 0.0;
    if (!(model->given & SW_GIVEN_HYSTERESIS)) model->hysteresis = 0.0;
    defaultResistances(model, circuit);
    if (const int rc = checkResistances(model, false)) return rc;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      if (const int rc = outputSlots(matrix, static_cast<SWinstance*>(ir), stateCount, true)) return rc;
    }
  }
  return OK;
}

int CSWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<CSWmodel*>(mr);
    if (!(model->given & SW_GIVEN_THRESHOLD)) model->threshold = 0.0;
    if (!(model->given & SW_GIVEN_HYSTERESIS)) model->hysteresis = 0.0;
    defaultResistances(model, circuit);
    if (const int rc = checkResistances(model, false)) return rc;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      if (const int rc = controlledSlots(matrix, circuit, static_cast<CSWinstance*>(ir), stateCount, true)) return rc;
    }
  }
  return OK;
}

int VSWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<VSWmodel*>(mr);
    if (!(model->given & SW_GIVEN_ON_LEVEL)) model->onLevel = 0.0;
    if (!(model->given & SW_GIVEN_OFF_LEVEL)) model->offLevel = 0.0;
    if (!(model->given & SW_GIVEN_HYSTERESIS)) model->hysteresis = 0.0;
    transition(model, circuit->vntol, circuit);
    defaultResistances(model, circuit);
    if (const int rc = checkResistances(model, true)) return rc;
    transitionConstants(model);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<SWinstance*>(ir);
      if (const int rc = outputSlots(matrix, here, stateCount, false)) return rc;
      if (const int rc = smoothControlSlots(matrix, here, here->terminals[2], here->terminals[3], true)) return rc;
    }
  }
  return OK;
}

int ISWsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<ISWmodel*>(mr);
    defaultResistances(model, circuit);
    if (!(model->given & SW_GIVEN_ON_LEVEL)) model->onLevel = 0.0;
    if (!(model->given & SW_GIVEN_OFF_LEVEL)) model->offLevel = 0.0;
    if (!(model->given & SW_GIVEN_HYSTERESIS)) model->hysteresis = 0.0;
    transition(model, circuit->abstol, circuit);
    if (const int rc = checkResistances(model, true)) return rc;
    transitionConstants(model);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<CSWinstance*>(ir);
      if (const int rc = controlledSlots(matrix, circuit, here, stateCount, false)) return rc;
      if (const int rc = smoothControlSlots(matrix, here, here->controlBranch, 0, false)) return rc;
    }
  }
  return OK;
}
