// JFET set-up (defaults, internal drain and source nodes, state entries,
// element slots), unset-up, initial voltages from ".ic" values, and the
// temperature pass (gate saturation current, gate potential and gate
// capacitances at temperature).
#include "devices/general/jfet/jfetdefs.h"

#include "devices/general/fet_setup.h"

#include <cmath>

#include "kernel/devsup.h"
#include "kernel/stamp.h"

namespace {

// Turns what the user gave for a JFET into values ready for use, all kept in the model and
// instance records. The given bits decide which fields take defaults, and those bits are not set
// here, so a later pass applies the same rule again. JFETtemp needs JFETsetup first, since it
// reads pb, fc, is and b after their defaults are in. It works out reference terms once per model,
// then scales them to the temperature of each instance.
constexpr double kReferenceTemperature = 300.15;
constexpr double kVcritFactor = 1.141213562373095;

}  // namespace

int JFETsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<JFETmodel*>(mr);
    // Any polarity other than 1 or -1, an unset 0 included, becomes 1.
    if (model->type != 1 && model->type != -1) model->type = 1;
    if (!(model->given & JFET_GIVEN_VTO)) model->vto = -2.0;
    if (!(model->given & JFET_GIVEN_BETA)) model->beta = 1e-4;
    if (!(model->given & JFET_GIVEN_LAMBDA)) model->lambda = 0.0;
    if (!(model->given & JFET_GIVEN_RD)) model->rd = 0.0;
    if (!(model->given & JFET_GIVEN_RS)) model->rs = 0.0;
    if (!(model->given & JFET_GIVEN_CGS)) model->cgs = 0.0;
    if (!(model->given & JFET_GIVEN_CGD)) model->cgd = 0.0;
    if (!(model->given & JFET_GIVEN_PB)) model->pb = 1.0;
    if (!(model->given & JFET_GIVEN_IS)) model->is = 1e-14;
    if (!(model->given & JFET_GIVEN_FC)) model->fc = 0.5;
    if (!(model->given & JFET_GIVEN_KF)) model->kf = 0.0;
    if (!(model->given & JFET_GIVEN_AF)) model->af = 1.0;
    if (!(model->given & JFET_GIVEN_B)) model->b = 1.0;
    // Runs after the defaults so that it sees final values; a nonzero code ends the set-up with
    // later models untouched.
    if (const int rc = FETcheckGateCapacitances(model->name, model->cgs, model->cgd)) return rc;
    // A conductance of 0 stands for no series resistance and avoids dividing by zero.
    model->drainConductance = model->rd != 0.0 ? 1.0 / model->rd : 0.0;
    model->sourceConductance = model->rs != 0.0 ? 1.0 / model->rs : 0.0;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<JFETinstance*>(ir);
      if (!(here->flags & JFET_GIVEN_AREA)) here->area = 1.0;
      if (!(here->flags & JFET_GIVEN_M)) here->multiplier = 1.0;
      if (stateCount != nullptr) {
        // The instance owns a block starting at the running count: with a count of 10 it gets
        // offset 10, and the next one 10 + kJfetStateCount. Without a counter the offset stays as
        // it was.
        here->stateOffset = *stateCount;
        *stateCount += kJfetStateCount;
      }
      if (const int rc = FETsetupNodesAndElements(matrix, circuit, here, model->rd, model->rs)) return rc;
    }
  }
  return OK;
}

int JFETunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<JFETinstance>(models, [circuit](JFETinstance* here) -> int {
    FETunlinkNodes(circuit, here);
    return OK;
  });
}

int JFETgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<JFETinstance>(models, [circuit](JFETinstance* here) -> int {
    // The two flags tell the helper which of the voltages were given on the instance.
    FETinitialVoltages(circuit, here, (here->flags & JFET_GIVEN_IC_VDS) != 0, (here->flags & JFET_GIVEN_IC_VGS) != 0);
    return OK;
  });
}

int JFETtemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<JFETmodel*>(mr);
    // The given bit stays clear, so a changed circuit nominal temperature is picked up by the next
    // pass.
    if (!(model->given & JFET_GIVEN_TNOM)) model->tnom = circuit->nominalTemperature;
    const double tnom = model->tnom;
    const double fact1 = tnom / kReferenceTemperature;
    // Takes pb from tnom back to the reference temperature; the tGatePot line below is the
    // inverse, so an instance at tnom gets pb back.
    const double pbo = (model->pb - DEVjunctionPotentialShift(tnom)) / fact1;
    const double gmaold = (model->pb - pbo) / pbo;
    // Undoes the capacitance scaling between the reference temperature and tnom. At t = tnom it
    // cancels cjfact1, leaving cgs and cgd as given.
    const double cjfact = 1 / (1 + 0.5 * (4e-4 * (tnom - kReferenceTemperature) - gmaold));

    model->drainConductance = model->rd != 0.0 ? 1.0 / model->rd : 0.0;
    model->sourceConductance = model->rs != 0.0 ? 1.0 / model->rs : 0.0;
    // Written into the model, so the warning comes once.
    if (model->fc > 0.95) {
      DEVmessage(MSG_WARNING, "%s: Depletion cap. coefficient too large, limited to .95", model->name);
      model->fc = 0.95;
    }
    // Must follow the clamp, as fc = 1 would take the logarithm of 0. With fc = 0.5, f2 is
    // 0.5^1.5, about 0.354, and f3 is 0.25.
    const double xfc = std::log(1 - model->fc);
    model->f2 = std::exp(1.5 * xfc);
    model->f3 = 1 - 1.5 * model->fc;
    // b = 1 is the pure square law, whatever pb and vto are (pb = vto would
    // otherwise make the factor 0 / 0).
    model->bFac = model->b == 1.0 ? 0.0 : (1 - model->b) / (model->pb - model->vto);

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<JFETinstance*>(ir);
      if (!(here->flags & JFET_GIVEN_TEMP)) here->temperature = circuit->temperature;
      const double t = here->temperature;
      const double vt = t * kBoltzmannOverCharge;
      const double fact2 = t / kReferenceTemperature;
      // Equals is at t = tnom; 10 degrees above a tnom of 300.15 it is about four times larger.
      here->tSatCur = model->is * std::exp((t / tnom - 1) * 1.11 / vt);
      here->tCGS = model->cgs * cjfact;
      here->tCGD = model->cgd * cjfact;
      here->tGatePot = fact2 * pbo + DEVjunctionPotentialShift(t);
      const double gmanew = (here->tGatePot - pbo) / pbo;
      const double cjfact1 = 1 + 0.5 * (4e-4 * (t - kReferenceTemperature) - gmanew);
      here->tCGS *= cjfact1;
      here->tCGD *= cjfact1;
      here->corDepCap = model->fc * here->tGatePot;
      // The exponential is sqrt(1 - fc): for fc = 0.5 and a potential of 1 V, f1 is about 0.586.
      here->f1 = here->tGatePot * (1 - std::exp(0.5 * xfc)) / 0.5;
      here->vcrit = vt * std::log(vt / (kVcritFactor * here->tSatCur));
    }
  }
  return OK;
}
