// Lossy line time stepping: after each accepted point the histories take the
// port values at the newest time-list index, breakpoints go one delay after
// the bends of the incident waves, and under "trytocompact" a point that lies
// on a straight line with its neighbours is dropped from the shared list.
// The truncation routine bounds the step by the delay, by the RLC line's
// safe step and, under truncation-error control, by the convolution's error.
#include "devices/general/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kernel/circuit.h"

namespace {

bool needsBreakpoint(const EngineCircuit* circuit, const LTRAmodel* m, const double w[3], const double* T, int n) {
  const double s0 = (w[0] - w[1]) / (T[n] - T[n - 1]);
  const double s1 = n == 1 ? 0.0 : (w[1] - w[2]) / (T[n - 1] - T[n - 2]);
  if (!(std::fabs(s0 - s1) >= m->abs + m->rel * std::max(std::fabs(s0), std::fabs(s1)))) return false;
  const double spread = std::max({w[0], w[1], w[2]}) - std::min({w[0], w[1], w[2]});
  return spread >= std::fabs(50.0 * (circuit->abstol + circuit->reltol * (w[0] + w[1] + w[2]) / 3.0));
}

}  // namespace

int LTRAaccept(EngineCircuit* circuit, ModelRecord* models) {
  const double* T = circuit->timePoints;
  const int n = circuit->timePointLast;
  if (T == nullptr || n < 0) return OK;
  // At the transient's first point: a line with inductance needs time steps
  // no longer than its delay (its first step at least), and none is shorter
  // than the smallest step, so a shorter delay is refused as a length of 0
  // is (the steps would otherwise shrink to the smallest and fail).
  if (n == 0) {
    for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
      const auto* m = static_cast<const LTRAmodel*>(mr);
      if ((m->lineType != LTRA_LC && m->lineType != LTRA_RLC) || !(m->td < circuit->minStep)) continue;
      char text[320];
      std::snprintf(text, sizeof text,
                    "%s: lossy line with inductance must have a delay of at least the smallest time step, %g s "
                    "(its delay is %g s)",
                    m->name ? m->name : "", circuit->minStep, m->td);
      DEVmessage(MSG_FATAL, "%s", text);
      // The time steps it needs would be too small.
      return ERR_TIMESTEP;
    }
  }
  const bool compact = (circuit->optionFlags & OPTFLAG_TRYTOCOMPACT) != 0;
  bool straight = true;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<LTRAmodel*>(mr);
    if (const int rc = LTRAreserve(m, n + 1, circuit->timePointGrowth)) return rc;
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      here->v1hist[n] = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      here->v2hist[n] = DEVvoltage(circuit, here->terminals[2], here->terminals[3]);
      here->i1hist[n] = DEVvalue(circuit->solution, here->branch1);
      here->i2hist[n] = DEVvalue(circuit->solution, here->branch2);
      if (compact && n > 1) {
        for (const double* h : {here->v1hist, here->v2hist, here->i1hist, here->i2hist}) {
          if (!straight) break;
          straight = LTRAcolinear(T[n - 2], h[n - 2], T[n - 1], h[n - 1], T[n], h[n], m->compactRel,
                                  m->compactAbs) != 0;
        }
      }
      if (n < 1) continue;
      const int older = n == 1 ? n - 1 : n - 2;
      const double w1[3] = {m->attenuation * (here->v1hist[n] + m->z0 * here->i1hist[n]),
                            m->attenuation * (here->v1hist[n - 1] + m->z0 * here->i1hist[n - 1]),
                            m->attenuation * (here->v1hist[older] + m->z0 * here->i1hist[older])};
      const double w2[3] = {m->attenuation * (here->v2hist[n] + m->z0 * here->i2hist[n]),
                            m->attenuation * (here->v2hist[n - 1] + m->z0 * here->i2hist[n - 1]),
                            m->attenuation * (here->v2hist[older] + m->z0 * here->i2hist[older])};
      if (!needsBreakpoint(circuit, m, w1, T, n) && !needsBreakpoint(circuit, m, w2, T, n)) continue;
      // The bend at T[n-1] reaches the far end one delay later; a bend whose
      // arrival the stepping has already passed needs no breakpoint.
      const double arrival = T[n - 1] + m->td;
      if (!(arrival > circuit->time)) continue;
      if (const int rc = CKTaddBreakpoint(circuit, arrival)) return rc;
    }
  }
  if (compact && straight && n > 1) {
    for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
      for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
        auto* here = static_cast<LTRAinstance*>(ir);
        for (double* h : {here->v1hist, here->v2hist, here->i1hist, here->i2hist}) h[n - 1] = h[n];
      }
    }
    circuit->timePoints[n - 1] = circuit->timePoints[n];
    circuit->timePointLast = n - 1;
  }
  return OK;
}

int LTRAtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  const double* T = circuit->timePoints;
  const int n = circuit->timePointLast;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<LTRAmodel*>(mr);
    if (m->lineType < LTRA_RLC || m->lineType > LTRA_LC) return ERR_BAD_PARAM;
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      if (m->lineType == LTRA_RLC || m->lineType == LTRA_LC) {
        if (m->stepLimit == LTRA_MOD_STEPLIMIT) {
          *stepLimit = std::min(*stepLimit, m->td);
        } else if (T != nullptr && n >= 1 && here->v1hist != nullptr) {
          // The incident waves' slope over the present step against the
          // last stored interval.
          auto u = [&](double v, double i) { return m->attenuation * (m->y0 * v + i); };
          const double dNow = circuit->time - T[n], dLast = T[n] - T[n - 1];
          const double now1 = u(DEVvoltage(circuit, here->terminals[0], here->terminals[1]),
                                DEVvalue(circuit->solution, here->branch1));
          const double now2 = u(DEVvoltage(circuit, here->terminals[2], here->terminals[3]),
                                DEVvalue(circuit->solution, here->branch2));
          const double a1 = (now1 - u(here->v1hist[n], here->i1hist[n])) / dNow;
          const double b1 = (u(here->v1hist[n], here->i1hist[n]) - u(here->v1hist[n - 1], here->i1hist[n - 1])) / dLast;
          const double a2 = (now2 - u(here->v2hist[n], here->i2hist[n])) / dNow;
          const double b2 = (u(here->v2hist[n], here->i2hist[n]) - u(here->v2hist[n - 1], here->i2hist[n - 1])) / dLast;
          auto bends = [&](double a, double b) {
            return std::fabs(a - b) >= m->abs + m->rel * std::max(std::fabs(a), std::fabs(b));
          };
          if (dNow > 0.0 && dLast > 0.0 && (bends(a1, b1) || bends(a2, b2))) *stepLimit = std::min(*stepLimit, m->td);
        }
      }
      if (m->lineType == LTRA_RLC && !(m->options & LTRA_OPT_TRUNCDONTCUT)) {
        *stepLimit = std::min(*stepLimit, m->maxSafeStep);
      }
      if (m->truncControl == LTRA_MOD_NOCONTROL || (m->lineType != LTRA_RLC && m->lineType != LTRA_RC)) continue;
      if (T == nullptr || n < 1 || here->v1hist == nullptr) continue;
      const double in1 = std::fabs(DEVvalue(circuit->solution, here->branch1));
      const double in2 = std::fabs(DEVvalue(circuit->solution, here->branch2));
      const double tolerance = circuit->trtol * (circuit->abstol + circuit->reltol * (in1 + in2));
      const double t0 = circuit->time;
      const double e = LTRAlte(circuit, m, here, t0);
      if (e < tolerance) continue;
      if (m->options & LTRA_OPT_TRUNCNR) {
        // Two secant steps toward the time whose estimate meets the tolerance.
        const double d = 0.01 * (t0 - T[n]);
        double t = t0;
        for (int pass = 0; pass < 2; ++pass) {
          const double et = LTRAlte(circuit, m, here, t);
          const double slope = (LTRAlte(circuit, m, here, t + d) - et) / d;
          if (slope == 0.0 || !std::isfinite(slope)) break;
          t += (tolerance - et) / slope;
        }
        if (t - T[n] > 0.0) *stepLimit = std::min(*stepLimit, t - T[n]);
      } else {
        *stepLimit *= 0.5;
      }
    }
  }
  return OK;
}
