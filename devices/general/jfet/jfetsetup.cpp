// JFET set-up (defaults, internal drain and source nodes, state entries,
// element slots), unset-up, initial voltages from ".ic" values, and the
// temperature pass (gate saturation current, gate potential and gate
// capacitances at temperature).
#include "devices/general/jfet/jfetdefs.h"

#include <cmath>

#include "kernel/devsup.h"
#include "kernel/stamp.h"

namespace {

constexpr double kReferenceTemperature = 300.15;
constexpr double kVcritFactor = 1.141213562373095;

// The internal node of a series resistance: the terminal itself when the
// resistance is 0, else an equation of its own made once.
[[nodiscard]] int internalNode(EngineCircuit* circuit, const JFETinstance* here, double resistance, int terminal,
                               const char* suffix, int* node) {
  if (resistance == 0.0) {
    *node = terminal;
    return OK;
  }
  if (*node != 0 && *node != terminal) return OK;
  CircuitNode* made = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &made, here->name, suffix)) return rc;
  if (made == nullptr) return ERR_NO_MEMORY;
  *node = made->number;
  return OK;
}

}  // namespace

int JFETsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<JFETmodel*>(mr);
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
    model->drainConductance = model->rd != 0.0 ? 1.0 / model->rd : 0.0;
    model->sourceConductance = model->rs != 0.0 ? 1.0 / model->rs : 0.0;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<JFETinstance*>(ir);
      if (!(here->flags & JFET_GIVEN_AREA)) here->area = 1.0;
      if (!(here->flags & JFET_GIVEN_M)) here->multiplier = 1.0;
      if (stateCount != nullptr) {
        here->stateOffset = *stateCount;
        *stateCount += kJfetStateCount;
      }
      const int d = here->terminals[0];
      const int g = here->terminals[1];
      const int s = here->terminals[2];
      if (const int rc = internalNode(circuit, here, model->rs, s, "sourceprime", &here->sourcePrime)) return rc;
      if (const int rc = internalNode(circuit, here, model->rd, d, "drainprime", &here->drainPrime)) return rc;
      const int dp = here->drainPrime;
      const int sp = here->sourcePrime;
      if (const int rc = DEVelement(matrix, &here->drainDrainPrime, d, dp)) return rc;
      if (const int rc = DEVelement(matrix, &here->gateDrainPrime, g, dp)) return rc;
      if (const int rc = DEVelement(matrix, &here->gateSourcePrime, g, sp)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourceSourcePrime, s, sp)) return rc;
      if (const int rc = DEVelement(matrix, &here->drainPrimeDrain, dp, d)) return rc;
      if (const int rc = DEVelement(matrix, &here->drainPrimeGate, dp, g)) return rc;
      if (const int rc = DEVelement(matrix, &here->drainPrimeSourcePrime, dp, sp)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourcePrimeGate, sp, g)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourcePrimeSource, sp, s)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourcePrimeDrainPrime, sp, dp)) return rc;
      if (const int rc = DEVelement(matrix, &here->drainDrain, d, d)) return rc;
      if (const int rc = DEVelement(matrix, &here->gateGate, g, g)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourceSource, s, s)) return rc;
      if (const int rc = DEVelement(matrix, &here->drainPrimeDrainPrime, dp, dp)) return rc;
      if (const int rc = DEVelement(matrix, &here->sourcePrimeSourcePrime, sp, sp)) return rc;
    }
  }
  return OK;
}

int JFETunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<JFETinstance>(models, [circuit](JFETinstance* here) -> int {
    if (here->sourcePrime != 0 && here->sourcePrime != here->terminals[2]) {
      (void)CKTunlinkNode(circuit, here->sourcePrime);
    }
    here->sourcePrime = 0;
    if (here->drainPrime != 0 && here->drainPrime != here->terminals[0]) {
      (void)CKTunlinkNode(circuit, here->drainPrime);
    }
    here->drainPrime = 0;
    return OK;
  });
}

int JFETgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<JFETinstance>(models, [circuit](JFETinstance* here) -> int {
    const double vs = DEVvalue(circuit->rhs, here->terminals[2]);
    if (!(here->flags & JFET_GIVEN_IC_VDS)) here->icVds = DEVvalue(circuit->rhs, here->terminals[0]) - vs;
    if (!(here->flags & JFET_GIVEN_IC_VGS)) here->icVgs = DEVvalue(circuit->rhs, here->terminals[1]) - vs;
    return OK;
  });
}

int JFETtemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<JFETmodel*>(mr);
    if (!(model->given & JFET_GIVEN_TNOM)) model->tnom = circuit->nominalTemperature;
    const double tnom = model->tnom;
    const double fact1 = tnom / kReferenceTemperature;
    const double pbo = (model->pb - DEVjunctionPotentialShift(tnom)) / fact1;
    const double gmaold = (model->pb - pbo) / pbo;
    const double cjfact = 1 / (1 + 0.5 * (4e-4 * (tnom - kReferenceTemperature) - gmaold));

    model->drainConductance = model->rd != 0.0 ? 1.0 / model->rd : 0.0;
    model->sourceConductance = model->rs != 0.0 ? 1.0 / model->rs : 0.0;
    // Written into the model, so the warning comes once.
    if (model->fc > 0.95) {
      DEVmessage(MSG_WARNING, "%s: Depletion cap. coefficient too large, limited to .95", model->name);
      model->fc = 0.95;
    }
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
      here->tSatCur = model->is * std::exp((t / tnom - 1) * 1.11 / vt);
      here->tCGS = model->cgs * cjfact;
      here->tCGD = model->cgd * cjfact;
      here->tGatePot = fact2 * pbo + DEVjunctionPotentialShift(t);
      const double gmanew = (here->tGatePot - pbo) / pbo;
      const double cjfact1 = 1 + 0.5 * (4e-4 * (t - kReferenceTemperature) - gmanew);
      here->tCGS *= cjfact1;
      here->tCGD *= cjfact1;
      here->corDepCap = model->fc * here->tGatePot;
      here->f1 = here->tGatePot * (1 - std::exp(0.5 * xfc)) / 0.5;
      here->vcrit = vt * std::log(vt / (kVcritFactor * here->tSatCur));
    }
  }
  return OK;
}
