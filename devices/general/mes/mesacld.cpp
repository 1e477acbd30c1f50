// MESFET small-signal loads: the AC stamps (conductances, and j omega times the
// gate capacitances left by the small-signal load) and the pole-zero stamps
// (the capacitances times the complex frequency s).
#include "devices/general/mes/mesdefs.h"

#include "devices/general/fet_stamp.h"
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
  FETstampSmallSignal(here, gdpr, gspr, gm, gds, ggs, ggd, xgs, xgd);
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
