// Bipolar transistor small-signal loads: the AC stamps (conductances, j omega
// times the capacitances left by the small-signal load, and the excess-phase
// turn of the transconductance) and the pole-zero stamps (capacitances times
// the complex frequency s).
#include "devices/general/bjt/bjtdefs.h"

#include <cmath>

#include "kernel/stamp.h"

namespace {

// Conductances of the small-signal model at one operating point.
struct SmallSignal {
  double gcpr, gepr, gpi, gmu, gm, go, gx;
};

SmallSignal smallSignal(const BJTinstance* here, const double* s0) {
  const auto* model = static_cast<const BJTmodel*>(here->model);
  const double area = here->area * here->multiplier;
  return {model->collectorConduct * area, model->emitterConduct * area, s0[BJT_GPI], s0[BJT_GMU], s0[BJT_GM],
          s0[BJT_GO], s0[BJT_GX]};
}

// The real parts common to the AC and pole-zero stamps.
void stampReal(BJTinstance* here, const SmallSignal& g) {
  here->colCol[0] += g.gcpr;
  here->baseBase[0] += g.gx;
  here->emitEmit[0] += g.gepr;
  here->colPrimeColPrime[0] += g.gmu + g.go + g.gcpr;
  here->basePrimeBasePrime[0] += g.gx + g.gpi + g.gmu;
  here->emitPrimeEmitPrime[0] += g.gpi + g.gepr + g.gm + g.go;
  here->colColPrime[0] -= g.gcpr;
  here->baseBasePrime[0] -= g.gx;
  here->emitEmitPrime[0] -= g.gepr;
  here->colPrimeCol[0] -= g.gcpr;
  here->colPrimeBasePrime[0] += g.gm - g.gmu;
  here->colPrimeEmitPrime[0] -= g.gm + g.go;
  here->basePrimeBase[0] -= g.gx;
  here->basePrimeColPrime[0] -= g.gmu;
  here->basePrimeEmitPrime[0] -= g.gpi;
  here->emitPrimeEmit[0] -= g.gepr;
  here->emitPrimeColPrime[0] -= g.go;
  here->emitPrimeBasePrime[0] -= g.gpi + g.gm;
}

// Capacitive terms c x s (s = j omega in the AC load) added to both parts;
// xgm is the quadrature transconductance of the excess phase.
void stampReactive(BJTinstance* here, const double* s0, std::complex<double> s, std::complex<double> xgm) {
  const auto add = [](double* slot, std::complex<double> v) {
    slot[0] += v.real();
    slot[1] += v.imag();
  };
  const std::complex<double> cpi = s0[BJT_CQBE] * s;
  const std::complex<double> cmu = s0[BJT_CQBC] * s;
  const std::complex<double> cbx = s0[BJT_CQBX] * s;
  const std::complex<double> ccs = s0[BJT_CQCS] * s;
  const std::complex<double> cmcb = s0[BJT_CEXBC] * s;
  add(here->baseBase, cbx);
  add(here->colPrimeColPrime, cmu + ccs + cbx);
  add(here->basePrimeBasePrime, cpi + cmu + cmcb);
  add(here->emitPrimeEmitPrime, cpi + xgm);
  add(here->colPrimeBasePrime, xgm - cmu);
  add(here->colPrimeEmitPrime, -xgm);
  add(here->basePrimeColPrime, -(cmu + cmcb));
  add(here->basePrimeEmitPrime, -cpi);
  add(here->emitPrimeColPrime, cmcb);
  add(here->emitPrimeBasePrime, -(cpi + xgm + cmcb));
  add(here->substSubst, ccs);
  add(here->colPrimeSubst, -ccs);
  add(here->substColPrime, -ccs);
  add(here->baseColPrime, -cbx);
  add(here->colPrimeBase, -cbx);
}

}  // namespace

int BJTacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<BJTinstance>(models, [circuit](BJTinstance* here) -> int {
    const auto* model = static_cast<const BJTmodel*>(here->model);
    const double* s0 = circuit->states[0] + here->stateOffset;
    SmallSignal g = smallSignal(here, s0);
    double xgm = 0.0;
    const double td = model->excessPhaseFactor;
    if (td != 0.0) {
      // Excess phase turns the transconductance by td x omega.
      const double arg = td * circuit->omega;
      const double gmo = g.gm + g.go;
      g.gm = gmo * std::cos(arg) - g.go;
      xgm = -gmo * std::sin(arg);
    }
    stampReal(here, g);
    stampReactive(here, s0, {0.0, circuit->omega}, {0.0, xgm});
    return OK;
  });
}

int BJTpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s) {
  return DEVforEach<BJTinstance>(models, [circuit, s](BJTinstance* here) -> int {
    const double* s0 = circuit->states[0] + here->stateOffset;
    stampReal(here, smallSignal(here, s0));
    stampReactive(here, s0, *s, {0.0, 0.0});
    return OK;
  });
}
