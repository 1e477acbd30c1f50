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
