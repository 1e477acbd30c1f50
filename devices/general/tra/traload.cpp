// Lossless line loads: the fixed port stamps, the DC coupling that makes the
// ports transparent, the delayed waves of a transient read from the history,
// and the AC stamp with the delay as a phase factor.
#include "devices/general/tra/tradefs.h"

#include <cmath>

#include "kernel/circuit.h"

namespace {

// z0 between each P+ and its internal node; each branch from the internal
// node to P-.
void stampPorts(const TRAinstance* here) {
  const double g = here->conductance;
  *here->p1p1 += g;
  *here->p1int1 -= g;
  *here->int1p1 -= g;
  *here->int1int1 += g;
  *here->p2p2 += g;
  *here->p2int2 -= g;
  *here->int2p2 -= g;
  *here->int2int2 += g;
  *here->int1b1 += 1.0;
  *here->n1b1 -= 1.0;
  *here->int2b2 += 1.0;
  *here->n2b2 -= 1.0;
  *here->b1int1 += 1.0;
  *here->b1n1 -= 1.0;
  *here->b2int2 += 1.0;
  *here->b2n2 -= 1.0;
}

double wave(const EngineCircuit* circuit, const TRAinstance* here, int end) {
  const int p = here->terminals[end == 1 ? 0 : 2], n = here->terminals[end == 1 ? 1 : 3];
  const int b = end == 1 ? here->branch1 : here->branch2;
  return DEVvoltage(circuit, p, n) + here->z0 * DEVvalue(circuit->solution, b);
}

// First point of a transient: the waves are those of the operating point (or
// of the initial conditions), as if they had been there forever.
void startHistory(const EngineCircuit* circuit, TRAinstance* here) {
  if (circuit->mode & RUN_UIC) {
    here->input1 = here->v2 + here->z0 * here->i2;
    here->input2 = here->v1 + here->z0 * here->i1;
  } else {
    here->input1 = wave(circuit, here, 2);
    here->input2 = wave(circuit, here, 1);
  }
  for (int k = 0; k < 3; ++k) {
    here->history[k] = TRAentry{(k - 2) * here->td, here->input1, here->input2};
  }
  here->last = 2;
}

// Later points: the waves at time - td, quadratic through three entries
// around it.
void readDelayed(const EngineCircuit* circuit, TRAinstance* here) {
  const double x = circuit->time - here->td;
  const TRAentry* h = here->history;
  int i = here->last;
  for (int k = 2; k < here->last; ++k) {
    if (h[k].time > x) {
      i = k;
      break;
    }
  }
  const double t0 = h[i - 2].time, t1 = h[i - 1].time, t2 = h[i].time;
  // Coincident entries (a zero delay at the start): the waves read last
  // stay in force.
  if (t1 == t0 || t2 == t1) return;
  double w0 = 0.0, w2 = 0.0;
  if (t2 != t0) {
    w0 = (x - t1) * (x - t2) / ((t0 - t1) * (t0 - t2));
    w2 = (x - t0) * (x - t1) / ((t2 - t0) * (t2 - t1));
  }
  const double w1 = (x - t0) * (x - t2) / ((t1 - t0) * (t1 - t2));
  here->input1 = w0 * h[i - 2].wave2 + w1 * h[i - 1].wave2 + w2 * h[i].wave2;
  here->input2 = w0 * h[i - 2].wave1 + w1 * h[i - 1].wave1 + w2 * h[i].wave1;
}

}  // namespace

int TRAload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) -> int {
    stampPorts(here);
    if (mode & MODE_DC) {
      const double coupling = (1.0 - circuit->gmin) * here->z0;
      *here->b1p2 -= 1.0;
      *here->b1n2 += 1.0;
      *here->b1b2 -= coupling;
      *here->b2p1 -= 1.0;
      *here->b2n1 += 1.0;
      *here->b2b1 -= coupling;
      return OK;
    }
    if (here->history == nullptr) return ERR_NO_MEMORY;
    if (mode & INIT_TRAN) {
      startHistory(circuit, here);
    } else if (mode & INIT_PREDICT) {
      readDelayed(circuit, here);
    }
    circuit->rhs[here->branch1] += here->input1;
    circuit->rhs[here->branch2] += here->input2;
    return OK;
  });
}

int TRAacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<TRAinstance>(models, [&](TRAinstance* here) -> int {
    stampPorts(here);
    const double c = std::cos(-circuit->omega * here->td), s = std::sin(-circuit->omega * here->td);
    const double z0 = here->z0;
    here->b1p2[0] -= c;
    here->b1p2[1] -= s;
    here->b1n2[0] += c;
    here->b1n2[1] += s;
    here->b1b2[0] -= c * z0;
    here->b1b2[1] -= s * z0;
    here->b2p1[0] -= c;
    here->b2p1[1] -= s;
    here->b2n1[0] += c;
    here->b2n1[1] += s;
    here->b2b1[0] -= c * z0;
    here->b2b1[1] -= s * z0;
    return OK;
  });
}
