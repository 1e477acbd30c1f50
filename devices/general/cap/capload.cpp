// Capacitor loads: the integrated companion model in a transient, the charge
// at the transient's operating point, the susceptance in AC and C s in
// pole-zero analysis; and the truncation-error step limit.
#include "devices/general/cap/capdefs.h"

#include "kernel/circuit.h"
#include "kernel/integrate.h"

int CAPload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  // A DC operating point or sweep sees an open circuit.
  if (!(mode & (RUN_TRAN | RUN_AC | RUN_TRANOP))) return OK;
  const bool useIc = ((mode & (RUN_DCOP | RUN_TRANOP | RUN_DCSWEEP)) && (mode & INIT_JUNCTION)) ||
                     ((mode & RUN_UIC) && (mode & INIT_TRAN));
  double* s0 = circuit->states[0];
  double* s1 = circuit->states[1];
  // The trapezoidal rule of orders 1 and 2 (nearly every transient step) is
  // integrated here, as NIintegrateState does it, without a call per
  // instance; Gear and anything else go through NIintegrateState.
  const bool trapezoidal = (mode & RUN_TRAN) && circuit->method == METHOD_TRAPEZOIDAL &&
                           (circuit->order == 1 || circuit->order == 2);
  const bool firstOrder = circuit->order == 1;
  const double ag0 = circuit->ag[0];
  const double ag1 = circuit->ag[1];
  return DEVforEach<CAPinstance>(models, [&](CAPinstance* here) -> int {
    const int q = here->stateOffset;
    const double v = useIc ? here->initialVoltage
                           : DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
    if (!(mode & (RUN_TRAN | RUN_AC))) {  // the transient's operating point: charge only
      s0[q] = here->capacitance * v;
      return OK;
    }
    if (mode & INIT_PREDICT) {
      s0[q] = s1[q];
    } else {
      s0[q] = here->capacitance * v;
      if (mode & INIT_TRAN) s1[q] = s0[q];
    }
    double geq = 0.0, ceq = 0.0;
    if (trapezoidal) {
      s0[q + 1] = NItrapezoidDerivative(firstOrder, ag0, ag1, s0, s1, q);
      ceq = s0[q + 1] - ag0 * s0[q];
      geq = ag0 * here->capacitance;
    } else if (const int rc = NIintegrateState(circuit, &geq, &ceq, here->capacitance, q)) {
      return rc;
    }
    if (mode & INIT_TRAN) s1[q + 1] = s0[q + 1];
    DEVstampQuad(here->slots, geq);
    circuit->rhs[here->terminals[0]] -= ceq;
    circuit->rhs[here->terminals[1]] += ceq;
    return OK;
  });
}

int CAPacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<CAPinstance>(models, [&](CAPinstance* here) -> int {
    DEVstampQuad(here->slots, circuit->omega * here->capacitance, 1);
    return OK;
  });
}

int CAPpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* s) {
  return DEVforEach<CAPinstance>(models, [&](CAPinstance* here) -> int {
    DEVstampQuadComplex(here->slots, here->capacitance * s->real(), here->capacitance * s->imag());
    return OK;
  });
}

int CAPtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  return DEVforEach<CAPinstance>(models, [&](CAPinstance* here) -> int {
    CKTtruncErrorWithoutEcho(here->stateOffset, circuit, stepLimit);
    return OK;
  });
}
