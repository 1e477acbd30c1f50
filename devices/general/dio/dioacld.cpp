// Diode small-signal loads: the AC stamps (conductance and j omega times the
// capacitance left by the small-signal load) and the pole-zero stamps (the
// capacitance times the complex frequency s).
#include "devices/general/dio/diodefs.h"

#include "kernel/stamp.h"

namespace {

// Junction admittance (re + j im) and series conductance gspr, stamped
// between D+int and D- and between D+ and D+int.
void stampAdmittance(DIOinstance* here, double gspr, double re, double im) {
  here->posPos[0] += gspr;
  here->negNeg[0] += re;
  here->posPrimePosPrime[0] += re + gspr;
  here->posPosPrime[0] -= gspr;
  here->negPosPrime[0] -= re;
  here->posPrimePos[0] -= gspr;
  here->posPrimeNeg[0] -= re;
  here->negNeg[1] += im;
  here->posPrimePosPrime[1] += im;
  here->negPosPrime[1] -= im;
  here->posPrimeNeg[1] -= im;
}

}  // namespace

int DIOacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<DIOinstance>(models, [circuit](DIOinstance* here) -> int {
    const auto* model = static_cast<const DIOmodel*>(here->model);
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double gspr = model->conductance * here->area * here->multiplier;
    stampAdmittance(here, gspr, s0[DIO_STATE_GD], s0[DIO_STATE_CQCAP] * circuit->omega);
    return OK;
  });
}

int DIOpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s) {
  return DEVforEach<DIOinstance>(models, [circuit, s](DIOinstance* here) -> int {
    const auto* model = static_cast<const DIOmodel*>(here->model);
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double gspr = model->conductance * here->area * here->multiplier;
    const double capd = s0[DIO_STATE_CQCAP];
    stampAdmittance(here, gspr, s0[DIO_STATE_GD] + capd * s->real(), capd * s->imag());
    return OK;
  });
}
