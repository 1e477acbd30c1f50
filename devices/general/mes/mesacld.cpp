// MESFET small-signal loads: the AC stamps (conductances, and j omega times the
// gate capacitances left by the small-signal load) and the pole-zero stamps
// (the capacitances times the complex frequency s).
#include "devices/general/mes/mesdefs.h"

#include "kernel/stamp.h"

namespace {

// Conductances into the real parts; the gate capacitances' admittances
// (re + j im each) added on both parts.
void stamp(MESinstance* here, const EngineCircuit* circuit, std::complex<double> ygs, std::complex<double> ygd) {
  const auto* model = static_cast<const MESmodel*>(here->model);
  const double* s0 = circuit->states[0] + here->stateOffset;
  const double area = here->area * here->m;
  const double gdpr = model->drainConductance * area;
  const double gspr = model->sourceConductance * area;
  const double gm = s0[MES_STATE_GM];
  const double gds = s0[MES_STATE_GDS];
  const double ggs = s0[MES_STATE_GGS] + ygs.real();
  const double ggd = s0[MES_STATE_GGD] + ygd.real();
  const double xgs = ygs.imag();
  const double xgd = ygd.imag();
  here->drainDrain[0] += gdpr;
  here->gateGate[0] += ggd + ggs;
  here->sourceSource[0] += gspr;
  here->drainPrimeDrainPrime[0] += gdpr + gds + ggd;
  here->sourcePrimeSourcePrime[0] += gspr + gds + gm + ggs;
  here->drainDrainPrime[0] -= gdpr;
  here->gateDrainPrime[0] -= ggd;
  here->gateSourcePrime[0] -= ggs;
  here->sourceSourcePrime[0] -= gspr;
  here->drainPrimeDrain[0] -= gdpr;
  here->drainPrimeGate[0] += gm - ggd;
  here->drainPrimeSourcePrime[0] -= gds + gm;
  here->sourcePrimeGate[0] -= ggs + gm;
  here->sourcePrimeSource[0] -= gspr;
  here->sourcePrimeDrainPrime[0] -= gds;
  here->gateGate[1] += xgs + xgd;
  here->drainPrimeDrainPrime[1] += xgd;
  here->sourcePrimeSourcePrime[1] += xgs;
  here->gateDrainPrime[1] -= xgd;
  here->gateSourcePrime[1] -= xgs;
  here->drainPrimeGate[1] -= xgd;
  here->sourcePrimeGate[1] -= xgs;
}

}  // namespace

int MESacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MESinstance>(models, [circuit](MESinstance* here) -> int {
    const double* s0 = circuit->states[0] + here->stateOffset;
    stamp(here, circuit, {0.0, s0[MES_STATE_QGS] * circuit->omega}, {0.0, s0[MES_STATE_QGD] * circuit->omega});
    return OK;
  });
}

int MESpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s) {
  return DEVforEach<MESinstance>(models, [circuit, s](MESinstance* here) -> int {
    const double* s0 = circuit->states[0] + here->stateOffset;
    stamp(here, circuit, s0[MES_STATE_QGS] * *s, s0[MES_STATE_QGD] * *s);
    return OK;
  });
}
