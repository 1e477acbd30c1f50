// MESFET set-up (defaults, the refused parameter values, internal drain and
// source nodes, state entries, element slots), unset-up, initial voltages
// from ".ic" values and the temperature pass (conductances and the critical
// voltage; the model has no temperature dependence).
#include "devices/general/mes/mesdefs.h"

#include "devices/general/fet_setup.h"

#include <cmath>

#include "kernel/stamp.h"

namespace {

constexpr double kVcritFactor = 1.141213562373095;

// alpha sets the saturation voltage 3 / alpha and the charge smoothing
// 1 / alpha; the gate charge takes sqrt(1 - 0.5 / pb). Values that make
// either undefined are refused before any load divides by them, and so are
// negative gate capacitances (no junction stores a negative charge, and the
// transient of one cannot be stable).
[[nodiscard]] int checkModel(const MESmodel* model) {
  if (const int rc = FETcheckGateCapacitances(model->name, model->cgs, model->cgd)) return rc;
  if (model->alpha == 0.0) {
    DEVmessage(MSG_FATAL, "%s: alpha must not be 0", model->name);
    return ERR_BAD_VALUE;
  }
  if (!(model->pb > 0.5)) {
    DEVmessage(MSG_FATAL, "%s: pb must be above 0.5", model->name);
    return ERR_BAD_VALUE;
  }
  return OK;
}

}  // namespace

int MESsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MESmodel*>(mr);
    if (model->type != 1 && model->type != -1) model->type = 1;
    if (!(model->given & MES_GIVEN_VTO)) model->vto = -2.0;
    if (!(model->given & MES_GIVEN_BETA)) model->beta = 0.0025;
    if (!(model->given & MES_GIVEN_B)) model->b = 0.3;
    if (!(model->given & MES_GIVEN_ALPHA)) model->alpha = 2.0;
    if (!(model->given & MES_GIVEN_LAMBDA)) model->lambda = 0.0;
    if (!(model->given & MES_GIVEN_RD)) model->rd = 0.0;
    if (!(model->given & MES_GIVEN_RS)) model->rs = 0.0;
    if (!(model->given & MES_GIVEN_CGS)) model->cgs = 0.0;
    if (!(model->given & MES_GIVEN_CGD)) model->cgd = 0.0;
    if (!(model->given & MES_GIVEN_PB)) model->pb = 1.0;
    if (!(model->given & MES_GIVEN_IS)) model->is = 1e-14;
    if (!(model->given & MES_GIVEN_FC)) model->fc = 0.5;
    if (!(model->given & MES_GIVEN_KF)) model->kf = 0.0;
    if (!(model->given & MES_GIVEN_AF)) model->af = 1.0;
    if (const int rc = checkModel(model)) return rc;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MESinstance*>(ir);
      if (!(here->given & MES_GIVEN_AREA)) here->area = 1.0;
      if (!(here->given & MES_GIVEN_M)) here->m = 1.0;
      // The sensitivity analysis sets devices up again without a counter:
      // the instance keeps the state entries it has.
      if (stateCount != nullptr) {
        here->stateOffset = *stateCount;
        *stateCount += kMesStateCount;
      }
      if (const int rc = FETsetupNodesAndElements(matrix, circuit, here, model->rd, model->rs)) return rc;
    }
  }
  return OK;
}

int MESunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MESinstance>(models, [circuit](MESinstance* here) -> int {
    FETunlinkNodes(circuit, here);
    return OK;
  });
}

int MESgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MESinstance>(models, [circuit](MESinstance* here) -> int {
    FETinitialVoltages(circuit, here, (here->given & MES_GIVEN_IC_VDS) != 0, (here->given & MES_GIVEN_IC_VGS) != 0);
    return OK;
  });
}

int MEStemp(ModelRecord* models, EngineCircuit* /*circuit*/) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MESmodel*>(mr);
    model->drainConductance = model->rd != 0.0 ? 1.0 / model->rd : 0.0;
    model->sourceConductance = model->rs != 0.0 ? 1.0 / model->rs : 0.0;
    model->depletionCap = model->fc * model->pb;
    const double vt = kMesThermalVoltage;
    model->vcrit = vt * std::log(vt / (kVcritFactor * model->is));
  }
  return OK;
}
