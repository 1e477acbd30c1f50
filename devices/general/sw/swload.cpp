// Switch loads: the hysteresis state kept in the state vectors (SW, CSW), the
// smooth conductance (VSW, ISW), the conductance stamps of DC, transient, AC
// and pole-zero loads, and destroy.
#include "devices/general/sw/swdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"

double SWstate(double q, double t, double h, double s) {
  if (h >= 0) {
    if (q > t + h) return 1.0;
    if (q < t - h) return 0.0;
    return s;
  }
  // A negative hysteresis reverses the sense: low control values close.
  if (q < t + h) return 1.0;
  if (q > t - h) return 0.0;
  return s;
}

double VSWconductance(const VSWmodel* model, double q, double* slope) {
  const double a = model->onLevel;
  const double b = model->offLevel;
  if (slope != nullptr) *slope = 0.0;
  if (a > b) {
    if (q >= a) return model->gon;
    if (q <= b) return model->goff;
  } else {
    if (q <= a) return model->gon;
    if (q >= b) return model->goff;
  }
  const double u = (q - model->centre) / model->width;
  const double g = std::exp(-(model->logMean + u * (1.5 - 2 * u * u) * model->logRatio));
  // d/du of the exponent is (1.5 - 6 u^2) L1, zero at both ends of the transition.
  if (slope != nullptr) *slope = -g * (1.5 - 6 * u * u) * model->logRatio / model->width;
  return g;
}

namespace {

// Control value of an instance: the control voltage of the voltage kinds, the
// controlling branch current of the current kinds.
double controlVoltage(const EngineCircuit* circuit, const SWinstance* here) {
  return DEVvoltage(circuit, here->terminals[2], here->terminals[3]);
}
double controlCurrent(const EngineCircuit* circuit, const SWinstance* here) {
  return DEVvalue(circuit->solution, static_cast<const CSWinstance*>(here)->controlBranch);
}

// The hysteresis kinds: the new state by the mode, kept in state 0, then the
// conductance of that state.
template <double (*Control)(const EngineCircuit*, const SWinstance*)>
int hysteresisLoad(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    const auto* model = static_cast<const SWmodel*>(here->model);
    double* s0 = circuit->states[0] + here->stateOffset;
    const double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : s0;
    double state = *s0;
    if (mode & (INIT_JUNCTION | INIT_FIX)) {
      state = (here->flags & SW_INITIALLY_ON) ? 1.0 : 0.0;
    } else if (mode & INIT_SMALLSIG) {
      state = *s0;
    } else if (mode & INIT_FLOAT) {
      state = SWstate(Control(circuit, here), model->threshold, model->hysteresis, *s0);
      if (state != *s0) {
        // A change within the iterations of one point: not converged yet.
        ++circuit->nonConvergence;
        circuit->troubleInstance = here;
      }
    } else if (mode & (INIT_TRAN | INIT_PREDICT)) {
      // A new point starts from the state of the last accepted one.
      state = SWstate(Control(circuit, here), model->threshold, model->hysteresis, *s1);
    }
    *s0 = state;
    s0[1] = Control(circuit, here);  // the control value, to place a change of state in time
    here->conductance = state == 0.0 ? model->goff : model->gon;
    DEVstampQuad(here->slots, here->conductance);
    return OK;
  });
}

// The smooth kinds. The switch current G(q) v depends on the control value q
// as well as on its own voltage v: Newton's Jacobian takes dG/dq x v on the
// control columns, and the right-hand side the matching q dG/dq v, so that a
// switch whose current feeds back on its own control converges.
template <double (*Control)(const EngineCircuit*, const SWinstance*)>
int smoothLoad(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    const auto* model = static_cast<const VSWmodel*>(here->model);
    if (mode & (INIT_JUNCTION | INIT_FIX)) {
      here->conductance = (here->flags & SW_INITIALLY_ON) ? model->gon : model->goff;
    } else {
      const double q = Control(circuit, here);
      double slope = 0.0;
      const double gnew = VSWconductance(model, q, &slope);
      if (slope != 0.0) {
        const double gq = slope * DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
        *here->controlSlots[0] += gq;
        *here->controlSlots[1] -= gq;
        if (here->controlSlots[2] != nullptr) {
          *here->controlSlots[2] -= gq;
          *here->controlSlots[3] += gq;
        }
        circuit->rhs[here->terminals[0]] += gq * q;
        circuit->rhs[here->terminals[1]] -= gq * q;
      }
      const double gold = here->conductance;
      if (circuit->reltol * std::max(std::fabs(gnew), std::fabs(gold)) + circuit->gmin < std::fabs(gnew - gold)) {
        ++circuit->nonConvergence;
        circuit->troubleInstance = here;
      }
      here->conductance = gnew;
    }
    DEVstampQuad(here->slots, here->conductance);
    return OK;
  });
}

// A change of state of a hysteresis switch is a discontinuity of the circuit:
// the step in which it happens is cut back until the control crosses its
// bound near the end of the step, and the accept routine makes the point a
// breakpoint, so that integration restarts there at first order (the
// trapezoidal rule would carry the old state's currents across the change).
//
// Where in the step the control crossed the bound it passed: the fraction f
// of the step and the control's change over the whole step (its rate). Two
// estimates: extrapolation from the last two accepted values (the control's
// course before the change) and interpolation between the last accepted value
// and the present one when these lie on either side of the bound. The later
// of the two is taken: after the change the present value also holds the
// switch's own action, which may take the control back (a switch discharging
// the capacitor whose voltage controls it: no interpolation) or far on (a
// switch pulling up its own control: the interpolation lies too early).
// False when neither places the crossing within the step.
bool findCrossing(const EngineCircuit* circuit, const SWinstance* here, double bound, double* f, double* change) {
  const double q0 = circuit->states[0][here->stateOffset + 1];
  const double q1 = circuit->states[1][here->stateOffset + 1];
  bool found = false;
  if ((q0 - bound) * (q1 - bound) < 0.0) {
    *f = (bound - q1) / (q0 - q1);
    *change = std::fabs(q0 - q1);
    found = true;
  }
  if (circuit->states[2] == nullptr || !(circuit->stepHistory[1] > 0.0)) return found;
  const double q2 = circuit->states[2][here->stateOffset + 1];
  const double perStep = (q1 - q2) / circuit->stepHistory[1] * circuit->step;
  if (perStep == 0.0) return found;
  const double extrapolated = (bound - q1) / perStep;
  if (!(extrapolated > 0.0 && extrapolated <= 1.0)) return found;
  if (!found || extrapolated > *f) {
    *f = extrapolated;
    *change = std::fabs(perStep);
  }
  return true;
}

// The hysteresis kinds' step limit; `floor` is the absolute tolerance of the
// control (vntol or abstol).
int hysteresisTrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit, double floor) {
  if (circuit->states[1] == nullptr) return OK;
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    const auto* model = static_cast<const SWmodel*>(here->model);
    const double now = circuit->states[0][here->stateOffset];
    if (now == circuit->states[1][here->stateOffset]) return OK;
    // Closing crosses t + h, opening t - h (for either sign of h).
    const double bound = now != 0.0 ? model->threshold + model->hysteresis : model->threshold - model->hysteresis;
    const double tolerance = circuit->reltol * std::fabs(bound) + floor;
    double f = 0.0, change = 0.0;
    if (!findCrossing(circuit, here, bound, &f, &change)) return OK;
    // The control went past the bound by (1 - f) x change by the end of the
    // step: within the tolerance the change falls at this point. Otherwise
    // the step is cut to end half a tolerance past the crossing (or short of
    // it, at nine tenths, so that the cut is a rejection); a step that then
    // ends before the crossing is accepted, and the next one starts close to
    // the bound. A cut to within a few minimum steps places the change as
    // well as the step can.
    if ((1.0 - f) * change <= tolerance) return OK;
    const double limit = std::min(f + 0.5 * tolerance / change, 0.89) * circuit->step;
    if (limit <= 10.0 * circuit->minStep) return OK;
    *stepLimit = std::min(*stepLimit, limit);
    return OK;
  });
}

// A change of state at the accepted point makes it a breakpoint.
int hysteresisAccept(EngineCircuit* circuit, ModelRecord* models) {
  if (circuit->states[1] == nullptr) return OK;
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    if (circuit->states[0][here->stateOffset] == circuit->states[1][here->stateOffset]) return OK;
    return CKTaddBreakpoint(circuit, circuit->time);
  });
}

// Conductance of a hysteresis switch from its state entry (read as an integer).
double stateConductance(const EngineCircuit* circuit, const SWinstance* here) {
  const auto* model = static_cast<const SWmodel*>(here->model);
  const double state = circuit->states[0] != nullptr ? circuit->states[0][here->stateOffset] : 0.0;
  return static_cast<int>(state) != 0 ? model->gon : model->goff;
}

int hysteresisAcLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<SWinstance>(models, [&](SWinstance* here) -> int {
    DEVstampQuad(here->slots, stateConductance(circuit, here));
    return OK;
  });
}

int smoothAcLoad(ModelRecord* models) {
  return DEVforEach<SWinstance>(models, [](SWinstance* here) -> int {
    DEVstampQuad(here->slots, here->conductance);
    return OK;
  });
}

}  // namespace

int SWload(ModelRecord* models, EngineCircuit* circuit) { return hysteresisLoad<controlVoltage>(models, circuit); }
int CSWload(ModelRecord* models, EngineCircuit* circuit) { return hysteresisLoad<controlCurrent>(models, circuit); }
int VSWload(ModelRecord* models, EngineCircuit* circuit) { return smoothLoad<controlVoltage>(models, circuit); }
int ISWload(ModelRecord* models, EngineCircuit* circuit) { return smoothLoad<controlCurrent>(models, circuit); }

int SWtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  return hysteresisTrunc(models, circuit, stepLimit, circuit->vntol);
}
int CSWtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  return hysteresisTrunc(models, circuit, stepLimit, circuit->abstol);
}
int SWaccept(EngineCircuit* circuit, ModelRecord* models) { return hysteresisAccept(circuit, models); }
int CSWaccept(EngineCircuit* circuit, ModelRecord* models) { return hysteresisAccept(circuit, models); }

int SWacLoad(ModelRecord* models, EngineCircuit* circuit) { return hysteresisAcLoad(models, circuit); }
int CSWacLoad(ModelRecord* models, EngineCircuit* circuit) { return hysteresisAcLoad(models, circuit); }
int VSWacLoad(ModelRecord* models, EngineCircuit* /*circuit*/) { return smoothAcLoad(models); }
int ISWacLoad(ModelRecord* models, EngineCircuit* /*circuit*/) { return smoothAcLoad(models); }

int SWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return hysteresisAcLoad(models, circuit);
}
int CSWpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return hysteresisAcLoad(models, circuit);
}
int VSWpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* /*s*/) {
  return smoothAcLoad(models);
}
int ISWpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* /*s*/) {
  return smoothAcLoad(models);
}

void SWdestroy(ModelRecord** models) { DEVdestroyList(models); }
void CSWdestroy(ModelRecord** models) { DEVdestroyList(models); }
void VSWdestroy(ModelRecord** models) { DEVdestroyList(models); }
void ISWdestroy(ModelRecord** models) { DEVdestroyList(models); }

// Shared with the noise routine.
double SWnoiseConductance(const EngineCircuit* circuit, const SWinstance* here, bool hysteresis) {
  return hysteresis ? stateConductance(circuit, here) : here->conductance;
}
