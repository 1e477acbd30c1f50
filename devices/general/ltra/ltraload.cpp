// Lossy line loads. DC: the ports joined through the line's series
// resistance (RG: the distributed resistive ladder in closed form). Transient:
// the branch equations with the convolution of the stored port values and the
// delayed waves as right-hand side. AC: the exact two-port of the line.
#include "devices/general/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "kernel/circuit.h"

namespace {

// Interpolation of the histories at the delayed time t - td.
struct Delayed {
  bool delayed = false;
  int k = 0;
  bool quadratic = false;
  bool linear = false;
  double q1 = 0, q2 = 0, q3 = 0, l1 = 0, l2 = 0;

  double at(const double* h, int interpolation) const {
    const double lv = linear ? l1 * h[k] + l2 * h[k + 1] : 0.0;
    if (!quadratic) return lv;
    const double qv = q1 * h[k - 1] + q2 * h[k] + q3 * h[k + 1];
    if (interpolation == LTRA_MOD_MIXEDINTERP) {
      const double hi = std::max({h[k - 1], h[k], h[k + 1]}), lo = std::min({h[k - 1], h[k], h[k + 1]});
      if (qv > hi || qv < lo) return lv;
    }
    return qv;
  }
};

// An RG line longer than this many length constants 1 / sqrt(r g) is stamped
// through its admittances. Its chain form (the port 1 values from the port 2
// ones) grows as e^x: the terms overflow from x = 710 on and their products
// in the elimination from x = 355, and with the (1 + gmin) factor of its
// side terms a voltage at port 2 draws 2 gmin sinh(x)^2 times more current
// at port 1 than the line does (a far end driven at 1 V put -10 V on the
// near one at x = 30). At x = 5 that share is 1e-8 at the default gmin, and
// the terms of both forms are below 75.
constexpr double kRgChainLimit = 5.0;

double rgExponent(const LTRAmodel* m) { return std::sqrt(m->r * m->g) * m->len; }

void rgTerms(LTRAmodel* m) {
  const double x = rgExponent(m);
  if (x > kRgChainLimit) return;   // stamped through its admittances
  const double ex = std::exp(x), emx = std::exp(-x);
  m->coshTerm = (ex + emx) / 2.0;
  m->rSideTerm = m->g > 1e-10 ? (ex - emx) / 2.0 * std::sqrt(m->r / m->g) : m->r * m->len;
  m->gSideTerm = m->r > 1e-10 ? (ex - emx) / 2.0 * std::sqrt(m->g / m->r) : m->g * m->len;
}

void stampRg(const EngineCircuit* circuit, const LTRAmodel* m, LTRAinstance* here) {
  const double gmin = circuit->gmin;
  if (const double x = rgExponent(m); x > kRgChainLimit) {
    // The branch currents into the ports, from the same equations solved
    // for them (with the gain of the side terms' gmin factor left out):
    //   i1 = y0 / (1 + gmin) (coth(x) v1 - csch(x) v2), i2 likewise,
    // with coth and csch from e^-x, which only underflows: a line too long
    // for any wave to cross has its far port at 0.
    const double q = std::exp(-x), q2 = q * q;
    const double y = std::sqrt(m->g / m->r) / (1.0 + gmin);
    const double self = y * (1.0 + q2) / (1.0 - q2), across = y * 2.0 * q / (1.0 - q2);
    *here->b1p1 += self;
    *here->b1n1 -= self;
    *here->b1p2 -= across;
    *here->b1n2 += across;
    *here->b1b1 -= 1.0;
    *here->b2p2 += self;
    *here->b2n2 -= self;
    *here->b2p1 -= across;
    *here->b2n1 += across;
    *here->b2b2 -= 1.0;
    *here->p1b1 += 1.0;
    *here->n1b1 -= 1.0;
    *here->p2b2 += 1.0;
    *here->n2b2 -= 1.0;
    return;
  }
  *here->b1p1 += 1.0;
  *here->b1n1 -= 1.0;
  *here->b1p2 -= m->coshTerm;
  *here->b1n2 += m->coshTerm;
  *here->b1b2 += (1.0 + gmin) * m->rSideTerm;
  *here->b2b2 += m->coshTerm;
  *here->b2p2 -= (1.0 + gmin) * m->gSideTerm;
  *here->b2n2 += (1.0 + gmin) * m->gSideTerm;
  *here->b2b1 += 1.0;
  *here->p1b1 += 1.0;
  *here->n1b1 -= 1.0;
  *here->p2b2 += 1.0;
  *here->n2b2 -= 1.0;
}

void stampDc(const LTRAmodel* m, LTRAinstance* here) {
  *here->p1b1 += 1.0;
  *here->n1b1 -= 1.0;
  *here->p2b2 += 1.0;
  *here->n2b2 -= 1.0;
  *here->b1b1 += 1.0;
  *here->b1b2 += 1.0;
  *here->b2p1 += 1.0;
  *here->b2p2 -= 1.0;
  *here->b2b1 -= m->r * m->len;
}

// Sum over j = last down to 1 of coeffs[j] (hist[j] - initial), zero
// coefficients skipped.
double convolve(const double* coeffs, const double* hist, double initial, int last) {
  double sum = 0.0;
  for (int j = last; j >= 1; --j) {
    if (coeffs[j] != 0.0) sum += coeffs[j] * (hist[j] - initial);
  }
  return sum;
}

// Part A of a transient point's first pass: coefficients and the delayed
// interpolation weights of one model.
int prepareModel(EngineCircuit* circuit, LTRAmodel* m, Delayed* d) {
  const double t = circuit->time;
  const double* T = circuit->timePoints;
  const int n = circuit->timePointLast;
  if (T == nullptr || n < 0) return ERR_IMPOSSIBLE;
  if (const int rc = LTRAreserve(m, n + 1, circuit->timePointGrowth)) return rc;
  if (m->lineType == LTRA_RC) {
    LTRArcCoeffs(&m->h1dashFirst, &m->h2First, &m->h3dashFirst, m->h1dashCoeffs, m->h2Coeffs, m->h3dashCoeffs,
                 m->cByR, m->rcLenSq, t, T, n, m->chopRel);
    return OK;
  }
  if (m->lineType == LTRA_RG) return OK;
  if (m->lineType != LTRA_RLC && m->lineType != LTRA_LC) return ERR_BAD_PARAM;
  d->delayed = t > m->td;
  if (m->lineType == LTRA_RLC) {
    LTRArlcCoeffs(&m->h1dashFirst, &m->h2First, &m->h3dashFirst, m->h1dashCoeffs, m->h2Coeffs, m->h3dashCoeffs,
                  m->td, m->alpha, m->beta, t, T, n, m->chopRel, &m->delayedIndex);
  }
  if (!d->delayed) return OK;
  const double x = t - m->td;
  int k = n;
  while (k >= 0 && !(T[k] < x)) --k;
  if (k == n) k = n - 1;
  // A first step longer than the delay: the delayed time lies before the
  // first stored point.
  if (k < 0) return ERR_IMPOSSIBLE;
  d->k = k;
  const int interp = m->interpolation;
  if (k > 0 && (interp == LTRA_MOD_QUADINTERP || interp == LTRA_MOD_MIXEDINTERP)) {
    d->quadratic = LTRAquadCoeffs(x, T[k - 1], T[k], T[k + 1], &d->q1, &d->q2, &d->q3) == 0;
  }
  if (k == 0 || interp == LTRA_MOD_LININTERP || interp == LTRA_MOD_MIXEDINTERP) {
    d->linear = LTRAlinCoeffs(x, T[k], T[k + 1], &d->l1, &d->l2) == 0;
  }
  // Interpolation 35 with k > 0 reads only the quadratic value; the linear
  // one stands in whenever the quadratic weights are missing.
  if (!d->quadratic && !d->linear) d->linear = LTRAlinCoeffs(x, T[k], T[k + 1], &d->l1, &d->l2) == 0;
  return OK;
}

// Right-hand sides of the two branch equations at a point's first pass.
void computeInputs(const EngineCircuit* circuit, const LTRAmodel* m, const Delayed& d, LTRAinstance* here) {
  const int n = circuit->timePointLast;
  const double y0 = m->y0;
  const double* h1 = m->h1dashCoeffs;
  const double* h2 = m->h2Coeffs;
  const double* h3 = m->h3dashCoeffs;
  const double F1 = m->h1dashFirst, F2 = m->h2First, F3 = m->h3dashFirst;
  if (m->lineType == LTRA_RC) {
    auto side = [&](const double* vNear, double vn, const double* iFar, double in, const double* vFar, double vf) {
      return -(convolve(h1, vNear, vn, n) + m->intH1dash * vn - vn * F1) +
             (convolve(h2, iFar, in, n) + m->intH2 * in - in * F2) +
             (convolve(h3, vFar, vf, n) + m->intH3dash * vf - vf * F3);
    };
    here->input1 = side(here->v1hist, here->v1, here->i2hist, here->i2, here->v2hist, here->v2);
    here->input2 = side(here->v2hist, here->v2, here->i1hist, here->i1, here->v1hist, here->v1);
    return;
  }
  if (m->lineType != LTRA_RLC && m->lineType != LTRA_LC) {
    here->input1 = here->input2 = 0.0;
    return;
  }
  const int interp = m->interpolation;
  const double dv1 = d.delayed ? d.at(here->v1hist, interp) : here->v1;
  const double di1 = d.delayed ? d.at(here->i1hist, interp) : here->i1;
  const double dv2 = d.delayed ? d.at(here->v2hist, interp) : here->v2;
  const double di2 = d.delayed ? d.at(here->i2hist, interp) : here->i2;
  double in1 = 0.0, in2 = 0.0;
  if (m->lineType == LTRA_RLC) {
    const int k = m->delayedIndex;
    in1 = -y0 * (convolve(h1, here->v1hist, here->v1, n) + m->intH1dash * here->v1 - here->v1 * F1);
    in2 = -y0 * (convolve(h1, here->v2hist, here->v2, n) + m->intH1dash * here->v2 - here->v2 * F1);
    if (d.delayed) {
      in1 += F2 * (di2 - here->i2) + convolve(h2, here->i2hist, here->i2, k) + m->intH2 * here->i2;
      in1 += y0 * (F3 * (dv2 - here->v2) + convolve(h3, here->v2hist, here->v2, k) + m->intH3dash * here->v2);
      in2 += F2 * (di1 - here->i1) + convolve(h2, here->i1hist, here->i1, k) + m->intH2 * here->i1;
      in2 += y0 * (F3 * (dv1 - here->v1) + convolve(h3, here->v1hist, here->v1, k) + m->intH3dash * here->v1);
    } else {
      in1 += m->intH2 * here->i2 + y0 * m->intH3dash * here->v2;
      in2 += m->intH2 * here->i1 + y0 * m->intH3dash * here->v1;
    }
  }
  in1 += m->attenuation * (di2 + y0 * dv2);
  in2 += m->attenuation * (dv1 * y0 + di1);
  here->input1 = in1;
  here->input2 = in2;
}

void stampTransient(const LTRAmodel* m, LTRAinstance* here) {
  if (m->lineType == LTRA_RC) {
    const double F1 = m->h1dashFirst, F2 = m->h2First, F3 = m->h3dashFirst;
    *here->b1b1 -= 1.0;
    *here->p1b1 += 1.0;
    *here->n1b1 -= 1.0;
    *here->b2b2 -= 1.0;
    *here->p2b2 += 1.0;
    *here->n2b2 -= 1.0;
    *here->b1p1 += F1;
    *here->b1n1 -= F1;
    *here->b2p2 += F1;
    *here->b2n2 -= F1;
    *here->b1b2 -= F2;
    *here->b2b1 -= F2;
    *here->b1p2 -= F3;
    *here->b1n2 += F3;
    *here->b2p1 -= F3;
    *here->b2n1 += F3;
    return;
  }
  const double y0 = m->y0;
  if (m->lineType == LTRA_RLC) {
    const double g = y0 * m->h1dashFirst;
    *here->b1p1 += g;
    *here->b2p2 += g;
    *here->b1n1 -= g;
    *here->b2n2 -= g;
  }
  *here->b1p1 += y0;
  *here->b1n1 -= y0;
  *here->b1b1 -= 1.0;
  *here->p1b1 += 1.0;
  *here->n1b1 -= 1.0;
  *here->b2p2 += y0;
  *here->b2n2 -= y0;
  *here->b2b2 -= 1.0;
  *here->p2b2 += 1.0;
  *here->n2b2 -= 1.0;
}

}  // namespace

int LTRAload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  const bool dc = (mode & MODE_DC) != 0;
  const bool firstPass = (mode & (INIT_TRAN | INIT_PREDICT)) != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<LTRAmodel*>(mr);
    if (m->lineType == LTRA_RG) rgTerms(m);
    Delayed delayed;
    if (!dc && firstPass) {
      if (const int rc = prepareModel(circuit, m, &delayed)) return rc;
    }
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      if (dc || m->lineType == LTRA_RG) {
        if (m->lineType == LTRA_RG) {
          stampRg(circuit, m, here);
        } else {
          stampDc(m, here);
        }
        here->input1 = here->input2 = 0.0;
        continue;
      }
      if ((mode & INIT_TRAN) && !(mode & RUN_UIC)) {
        here->v1 = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
        here->v2 = DEVvoltage(circuit, here->terminals[2], here->terminals[3]);
        here->i1 = DEVvalue(circuit->solution, here->branch1);
        here->i2 = DEVvalue(circuit->solution, here->branch2);
      }
      stampTransient(m, here);
      if (firstPass) {
        if (here->v1hist == nullptr) return ERR_NO_MEMORY;
        computeInputs(circuit, m, delayed, here);
      }
      circuit->rhs[here->branch1] += here->input1;
      circuit->rhs[here->branch2] += here->input2;
    }
  }
  return OK;
}

int LTRAacLoad(ModelRecord* models, EngineCircuit* circuit) {
  using C = std::complex<double>;
  const double w = circuit->omega;
  constexpr double kPi = 3.141592653589793;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<LTRAmodel*>(mr);
    C y0, gamma;
    switch (m->lineType) {
      case LTRA_LC:
        y0 = m->y0;
        gamma = C(0.0, w * m->td / m->len);
        break;
      case LTRA_RLC: {
        const double theta = std::atan(m->r / (w * m->l)) / 2.0;
        const double z = std::sqrt(m->r * m->r + w * w * m->l * m->l);
        y0 = std::sqrt(w * m->c / z) * C(std::cos(theta), std::sin(theta));
        gamma = std::sqrt(w * m->c * z) * C(std::cos(kPi / 2 - theta), std::sin(kPi / 2 - theta));
        break;
      }
      case LTRA_RC:
        y0 = std::sqrt(w * m->c / (2.0 * m->r)) * C(1.0, 1.0);
        gamma = std::sqrt(w * m->r * m->c / 2.0) * C(1.0, 1.0);
        break;
      case LTRA_RG:
        rgTerms(m);
        for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
          stampRg(circuit, m, static_cast<LTRAinstance*>(ir));
        }
        continue;
      default:
        return ERR_BAD_PARAM;
    }
    const C lambda = std::exp(-gamma * m->len);
    const C p = lambda * y0;
    auto add = [](double* e, C v) {
      e[0] += v.real();
      e[1] += v.imag();
    };
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<LTRAinstance*>(ir);
      add(here->b1p1, y0);
      add(here->b1n1, -y0);
      add(here->b1b1, -1.0);
      add(here->b1p2, -p);
      add(here->b1n2, p);
      add(here->b1b2, -lambda);
      add(here->b2p2, y0);
      add(here->b2n2, -y0);
      add(here->b2b2, -1.0);
      add(here->b2p1, -p);
      add(here->b2n1, p);
      add(here->b2b1, -lambda);
      add(here->p1b1, 1.0);
      add(here->n1b1, -1.0);
      add(here->p2b2, 1.0);
      add(here->n2b2, -1.0);
    }
  }
  return OK;
}
