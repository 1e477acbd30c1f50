// Lossy line mathematics: interpolation weights, integrals of straight-line
// segments, modified Bessel functions, the RLC and RC impulse-response terms,
// the convolution coefficient tables, the collinearity test, the truncation
// error estimate and the complementary error function.
//
// The convolution of a piecewise-linear history with an impulse response h
// is a sum of the samples weighted by second differences of H, the second
// integral of h: that is what the coefficient tables hold.
#include "devices/general/ltra/ltradefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Polynomials of the Bessel approximations (Abramowitz and Stegun 9.8.1 to
// 9.8.4), break point 3.75.
double polyI0Small(double t2) {
  // The argument is (x / 3.75) squared, so the result is the same for x and -x, and exactly 1 at x
  // = 0.
  return 1.0 + t2 * (3.5156229 + t2 * (3.0899424 + t2 * (1.2067492 + t2 * (0.2659732 + t2 * (0.0360768 + t2 * 0.0045813)))));
}
double polyI0Large(double u) {
  // Takes u = 3.75 / |x|, at most 1 here, and leaves out the factor exp(|x|) / sqrt(|x|). Callers
  // supply it whole or, for the scaled forms, without the exponential.
  return 0.39894228 +
         u * (0.01328592 +
              u * (0.00225319 +
                   u * (-0.00157565 + u * (0.00916281 + u * (-0.02057706 + u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
}
double polyI1Small(double t2) {
  // Approximates I1(x) / x, not I1(x), so it stays finite at 0, where it gives 0.5.
  return 0.5 + t2 * (0.87890594 + t2 * (0.51498869 + t2 * (0.15084934 + t2 * (0.02658733 + t2 * (0.00301532 + t2 * 0.00032411)))));
}
double polyI1Large(double u) {
  return 0.39894228 +
         u * (-0.03988024 +
              u * (-0.00362018 +
                   u * (0.00163801 + u * (-0.01031555 + u * (0.02282967 + u * (-0.02895312 + u * (0.01787654 - u * 0.00420059)))))));
}

// exp(-|x|) I0(x) and exp(-|x|) I1(x) / x: the products exp(-beta t) I(z)
// with z <= beta t are formed from these so that neither factor overflows
// on long runs.
double scaledI0(double x) {
  const double a = std::fabs(x);
  if (a < 3.75) return std::exp(-a) * polyI0Small((x / 3.75) * (x / 3.75));
  // The growing exp(|x|) cancels against exp(-|x|) and is never computed in this branch.
  return polyI0Large(3.75 / a) / std::sqrt(a);
}
double scaledI1x(double x) {
  const double a = std::fabs(x);
  if (a < 3.75) return std::exp(-a) * polyI1Small((x / 3.75) * (x / 3.75));
  // The extra factor a in the divisor gives I1 / |x|. I1 is odd, so the quotient is the same for x
  // and -x.
  return polyI1Large(3.75 / a) / (a * std::sqrt(a));
}
double scaledI1(double x) { return x * scaledI1x(x); }

// exp(-b) I0(z) and exp(-b) I1(z) / z for 0 <= z <= b.
double expI0(double b, double z) { return std::exp(std::fabs(z) - b) * scaledI0(z); }
// With z <= b the exponent is never positive: b = 800 and z = 790 give exp(-10), where exp(790)
// alone would overflow a double.
double expI1x(double b, double z) { return std::exp(std::fabs(z) - b) * scaledI1x(z); }

// Returning 0 up to T keeps a negative argument out of the square root.
double rootDiff(double t, double T) { return t > T ? std::sqrt(t * t - T * T) : 0.0; }

}  // namespace

int LTRAquadCoeffs(double x, double t1, double t2, double t3, double* w1, double* w2, double* w3) {
  // Exact hits are answered before the spacing test, so x == t1 succeeds even where two of the
  // points coincide.
  if (x == t1) {
    *w1 = 1.0, *w2 = 0.0, *w3 = 0.0;
    return 0;
  }
  if (x == t2) {
    *w1 = 0.0, *w2 = 1.0, *w3 = 0.0;
    return 0;
  }
  if (x == t3) {
    *w1 = 0.0, *w2 = 0.0, *w3 = 1.0;
    return 0;
  }
  // Coinciding points would divide by zero. The weights stay unwritten on this return, so a caller
  // must test for 1 before using them.
  if (t2 - t1 == 0.0 || t3 - t2 == 0.0 || t1 - t3 == 0.0) return 1;
  *w1 = (x - t2) * (x - t3) / ((t1 - t2) * (t1 - t3));
  *w2 = (x - t1) * (x - t3) / ((t2 - t1) * (t2 - t3));
  *w3 = (x - t1) * (x - t2) / ((t3 - t1) * (t3 - t2));
  return 0;
}

int LTRAlinCoeffs(double x, double t1, double t2, double* w1, double* w2) {
  // Unlike the quadratic case this test comes first, so coinciding points fail even when x equals
  // them.
  if (t1 == t2) return 1;
  if (x == t1) {
    *w1 = 1.0, *w2 = 0.0;
    return 0;
  }
  if (x == t2) {
    *w1 = 0.0, *w2 = 1.0;
    return 0;
  }
  *w2 = (x - t1) / (t2 - t1);
  *w1 = 1.0 - *w2;
  return 0;
}

// Integral from lo to hi of the straight line through (t1, y1) and (t2, y2). The limits need not
// be the end points. A line from 0 to 4 over 0..2 gives 2 * 4 / 2 = 4.
double LTRAintLinear(double lo, double hi, double y1, double y2, double t1, double t2) {
  if (t1 == t2) return 0.0;
  return y1 * (hi - lo) + (y2 - y1) / (t2 - t1) * ((hi - t1) * (hi - t1) - (lo - t1) * (lo - t1)) / 2.0;
}

// Double integral of the same line: the inner one runs from base to x, the outer one takes x from
// lo to hi. With base = lo = t1 = 0, hi = t2 = 1, y1 = 0 and y2 = 1 the result is 1/6.
double LTRAint2Linear(double lo, double hi, double base, double y1, double y2, double t1, double t2) {
  if (t1 == t2) return 0.0;
  const double a = hi - t1, b = lo - t1, d = base - t1;
  return 0.5 * (((hi - base) * (hi - base) - (lo - base) * (lo - base)) * y1 +
                ((a * a * a - b * b * b) / 3.0 - (hi - lo) * d * d) * (y2 - y1) / (t2 - t1));
}

// LTRAlte passes the same value for base2 and base1. The product with base2 - base1 then vanishes
// and the result is the triple integral of the line: a constant 1 over 0..1, both bases 0, gives
// 1/6.
double LTRAint3Linear(double lo, double hi, double base2, double base1, double y1, double y2, double t1,
                      double t2) {
  if (t1 == t2) return 0.0;
  const double s = (y2 - y1) / (t2 - t1);
  const double A = hi - t1, B = lo - t1, C = base2 - t1, D = base1 - t1, P = hi - base1, Q = lo - base1;
  const double e = hi - base2, f = lo - base2;
  return 0.5 * (((P * P * P - Q * Q * Q) / 3.0 - P * (base2 - base1) * (hi - lo)) * y1 +
                (((A * A * A * A - B * B * B * B) * 0.25 - (hi - lo) * C * C * C) / 3.0 - (e * e - f * f) * 0.5 * D * D) *
                    s);
}

double LTRAbesselI0(double x) {
  const double a = std::fabs(x);
  if (a < 3.75) return polyI0Small((x / 3.75) * (x / 3.75));
  // Unscaled, so exp overflows once |x| passes about 709. The impulse-response terms use the
  // scaled helpers instead.
  return std::exp(a) / std::sqrt(a) * polyI0Large(3.75 / a);
}

double LTRAbesselI1(double x) {
  const double a = std::fabs(x);
  if (a < 3.75) return x * polyI1Small((x / 3.75) * (x / 3.75));
  const double v = std::exp(a) / std::sqrt(a) * polyI1Large(3.75 / a);
  // The large branch works on |x|; the sign is put back because I1 is odd.
  return x < 0.0 ? -v : v;
}

double LTRAbesselI1x(double x) {
  const double a = std::fabs(x);
  if (a < 3.75) return polyI1Small((x / 3.75) * (x / 3.75));
  return std::exp(a) / (a * std::sqrt(a)) * polyI1Large(3.75 / a);
}

// Zero until the delay T has passed. At t = T the Bessel argument is 0 and I1(z) / z is 0.5, so
// the response starts with a jump to T * alpha^2 * exp(-beta * T) / 2.
double LTRAh2(double t, double T, double alpha, double beta) {
  if (alpha == 0.0 || t < T) return 0.0;
  return T * alpha * alpha * expI1x(beta * t, alpha * rootDiff(t, T));
}

double LTRAh3d(double t, double T, double alpha, double beta) {
  if (alpha == 0.0 || t < T) return 0.0;
  const double z = alpha * rootDiff(t, T);
  // With alpha equal to beta, as LTRAtemp sets them, this is the time derivative of exp(-beta t)
  // I0(z), and LTRAh3dInt is its integral from T on.
  return alpha * (alpha * t * expI1x(beta * t, z) - expI0(beta * t, z));
}

double LTRAh1dInt2(double t, double beta) {
  if (beta == 0.0) return t;
  const double x = beta * t;
  if (x == 0.0) return 0.0;
  // The scaled Bessel forms already contain exp(-x), so the product stays finite for long elapsed
  // times.
  return t * (scaledI1(x) + scaledI0(x)) - t;
}

// b stands for both alpha and beta, so the formula holds only where the two are equal. Subtracting
// exp(-b * T), the value at t = T, makes the integral start from 0 there.
double LTRAh3dInt(double t, double T, double b) {
  if (!(t > T) || b == 0.0) return 0.0;
  return expI0(b * t, b * rootDiff(t, T)) - std::exp(-b * T);
}

double LTRArcH1dInt2(double t, double kappa) { return std::sqrt(4.0 * kappa * t / kPi); }

double LTRArcH2Int2(double t, double rho) {
  // Both terms divide by t, so the value at 0 has to be given separately.
  if (t == 0.0) return 0.0;
  return LTRAerfc(std::sqrt(rho / (4.0 * t))) * (t + rho / 2.0) - std::exp(-rho / (4.0 * t)) * std::sqrt(t * rho / kPi);
}

namespace {

// The RC line's second integrals of h1', h2, h3' at an elapsed time x.
struct RcTerms {
  double kappa, rho;
  double h1(double x) const { return std::sqrt(4.0 * kappa * x / kPi); }
  double erfcPart(double x) const {
    const double q = rho / (4.0 * x);
    // From q = 100 on, erfc(10) is about 2e-45 and is taken as 0. x must be above 0 here; h2 and
    // h3 return before calling with 0.
    return q < 100.0 ? LTRAerfc(std::sqrt(q)) : 0.0;
  }
  double h2(double x) const {
    if (x == 0.0) return 0.0;
    return (x + rho / 2.0) * erfcPart(x) - std::exp(-rho / (4.0 * x)) * std::sqrt(x * rho / kPi);
  }
  // With rho = 0 the erfc part drops out and this equals h1(x).
  double h3(double x) const {
    if (x == 0.0) return 0.0;
    return std::sqrt(kappa) * (2.0 * std::exp(-rho / (4.0 * x)) * std::sqrt(x / kPi) - std::sqrt(rho) * erfcPart(x));
  }
};

// One coefficient sequence of the RC table: second differences of H over the
// intervals back from the newest, stopping (later entries 0) below the chop
// tolerance times the first coefficient.
template <class H>
void rcSequence(double first, double* out, H&& term, double d0, double t, const double* T, int n, double chop) {
  double previousX = d0, previousRatio = first;
  bool stopped = false;
  // The magnitude is taken because the first coefficient or the tolerance may be negative.
  const double floor = std::fabs(chop * first);
  const double hPrevious0 = term(d0);
  double hPrevious = hPrevious0;
  // Entry j is the slope of H over the interval T[j-1]..T[j] less the slope over the next newer
  // one. For H(x) = x^2, T = {0, 1, 2} and t = 3, the first slope is 1, the next are 3 and 5, so
  // out[2] = 2 and out[1] = 2. out[0] is not written.
  for (int j = n; j >= 1; --j) {
    if (stopped) {
      out[j] = 0.0;
      continue;
    }
    const double x = t - T[j - 1];
    const double h = term(x);
    // Stored times must strictly increase, or this divides by zero.
    const double ratio = (h - hPrevious) / (T[j] - T[j - 1]);
    out[j] = ratio - previousRatio;
    previousRatio = ratio;
    previousX = x;
    hPrevious = h;
    // The entry that falls below the limit is kept; zeros begin with the next older one.
    if (std::fabs(out[j]) < floor) stopped = true;
  }
  (void)previousX;
}

}  // namespace

void LTRArcCoeffs(double* f1, double* f2, double* f3, double* h1, double* h2, double* h3, double kappa,
                  double rho, double t, const double* T, int n, double chop) {
  const RcTerms rc{kappa, rho};
  // Elapsed time since the newest stored point. It must be above 0, since the three first
  // coefficients divide by it.
  const double d0 = t - T[n];
  *f1 = rc.h1(d0) / d0;
  *f2 = rc.h2(d0) / d0;
  *f3 = rc.h3(d0) / d0;
  rcSequence(*f1, h1, [&](double x) { return rc.h1(x); }, d0, t, T, n, chop);
  rcSequence(*f2, h2, [&](double x) { return rc.h2(x); }, d0, t, T, n, chop);
  rcSequence(*f3, h3, [&](double x) { return rc.h3(x); }, d0, t, T, n, chop);
}

// Fills the three sequences in one backward pass. h1 covers all entries from n to 1, while h2 and
// h3 are written only for j <= k. Newer entries keep their old contents, so readers must respect
// delayedIndex.
void LTRArlcCoeffs(double* f1, double* f2, double* f3, double* h1, double* h2, double* h3, double td,
                   double alpha, double beta, double t, const double* T, int n, double chop, int* delayedIndex) {
  const double A2 = td * alpha * alpha, E = std::exp(-beta * td);

  // 1. The newest stored point at least one delay old.
  int k = 0;
  if (td == 0.0) {
    k = n;
  } else if (t - td > 0.0) {
    // For T = {0, 1, 2, 3} and t = 4 the ages are 4, 3, 2, 1. A delay of 1.5 selects k = 2.
    for (int j = n; j >= 0; --j) {
      if (t - T[j] > td) {
        k = j;
        break;
      }
      if (t - T[j] == td) {
        // On an exact match the next older point is taken, so that the age of T[k] exceeds td
        // strictly and dk - td is not 0. In the example above, a delay of 2 selects k = 1.
        k = j - 1;
        break;
      }
    }
  }
  *delayedIndex = k;

  // h2 at an elapsed time x, and exp(-beta x) I0(alpha sqrt(x^2 - td^2)) - E.
  auto h2At = [&](double x) { return (alpha == 0.0 || td > x) ? 0.0 : A2 * expI1x(beta * x, alpha * rootDiff(x, td)); };
  auto h3At = [&](double x) { return (x <= td || beta == 0.0) ? 0.0 : expI0(beta * x, alpha * rootDiff(x, td)) - E; };

  // 2. The newest interval of the delayed terms.
  const double s0 = LTRAh2(td, td, alpha, beta);
  double sk = 0.0, hk = 0.0;
  *f2 = 0.0;
  *f3 = 0.0;
  // k = 0 means that nothing stored has crossed the line yet; both delayed first coefficients stay
  // 0 and the loop below skips h2 and h3.
  if (k != 0) {
    const double dk = t - T[k];
    sk = h2At(dk);
    hk = h3At(dk);
    *f2 = LTRAint2Linear(td, dk, td, s0, sk, td, dk) / (dk - td);
    *f3 = LTRAintLinear(td, dk, 0.0, hk, td, dk) / (dk - td);
  }

  // 3. The undelayed term.
  auto H1 = [&](double x) {
    if (beta == 0.0) return x;
    if (x == 0.0) return 0.0;
    return x * (scaledI1(beta * x) + scaledI0(beta * x)) - x;
  };
  const double d0 = t - T[n];
  *f1 = H1(d0) / d0;

  // 4. The sequences, back from the newest interval.
  double previousH1 = *f1;
  bool stop1 = false, stop2 = false, stop3 = false;
  // running and older are h2 at the older and newer end of the interval last handled, m its
  // normalised double integral. c and h play the same parts for h3.
  double running = sk, older = s0, m = *f2;
  double c = hk, h = *f3;
  for (int j = n; j >= 1; --j) {
    const double D = T[j] - T[j - 1];
    const double dj = t - T[j], dj1 = t - T[j - 1];
    const double dNext = j == n ? 0.0 : t - T[j + 1];
    if (stop1) {
      h1[j] = 0.0;
    } else {
      const double ratio = (H1(dj1) - H1(dj)) / D;
      h1[j] = ratio - previousH1;
      previousH1 = ratio;
      if (std::fabs(h1[j]) <= std::fabs(chop * *f1)) stop1 = true;
    }
    // Must follow the h1 step, which applies to every interval, delayed or not.
    if (j > k) continue;
    if (stop2) {
      h2[j] = 0.0;
    } else {
      const double u = h2At(dj1);
      const double r = LTRAint2Linear(dj, dj1, dj, running, u, dj, dj1) / D;
      // Second difference of H built from h2 itself: the integral over the newer interval is the
      // change in the first integral, and r - m is the change in the double integrals.
      h2[j] = LTRAintLinear(dNext, dj, older, running, dNext, dj) + r - m;
      older = running;
      running = u;
      m = r;
      // The limit is inclusive, so an entry of exactly 0 ends the sequence even with a chop of 0.
      if (std::fabs(h2[j]) <= std::fabs(chop * *f2)) stop2 = true;
    }
    if (stop3) {
      h3[j] = 0.0;
    } else {
      const double v = h3At(dj1);
      // h3At is already a first integral, so one more integration gives the slope of H directly.
      const double ratio = LTRAintLinear(dj, dj1, c, v, dj, dj1) / D;
      h3[j] = ratio - h;
      c = v;
      h = ratio;
      if (std::fabs(h3[j]) <= std::fabs(chop * *f3)) stop3 = true;
    }
  }
}

// Compares the trapezoid under the chord 1-3 with the two trapezoids under 1-2 and 2-3, so x2 must
// lie between x1 and x3. Points (0,0), (1,1), (2,2) give 2 against 0.5 + 1.5: straight. With (1,3)
// in the middle it is 2 against 4: not straight at small tolerances.
int LTRAcolinear(double x1, double y1, double x2, double y2, double x3, double y3, double reltol, double abstol) {
  const double a12 = std::fabs(x2 - x1) * (std::fabs(y1) + std::fabs(y2)) / 2.0;
  const double a23 = std::fabs(x3 - x2) * (std::fabs(y2) + std::fabs(y3)) / 2.0;
  const double a13 = std::fabs(x3 - x1) * (std::fabs(y1) + std::fabs(y3)) / 2.0;
  return std::fabs(a13 - a12 - a23) < abstol + reltol * (a12 + a23) ? 1 : 0;
}

double LTRAerfc(double x) {
  // Abramowitz and Stegun 7.1.26, error below 1.5e-7.
  const double p = 0.3275911;
  const double a1 = 0.254829592, a2 = -0.284496736, a3 = 1.421413741, a4 = -1.453152027, a5 = 1.061405429;
  // The approximation holds for x >= 0, which the callers here meet by passing square roots.
  const double t = 1.0 / (1.0 + p * x);
  return t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * a5)))) * std::exp(-x * x);
}

namespace {

// Second divided difference of a history at its newest point, the present
// value taken at time t.
double newestDifference(const double* x, double now, const double* T, int n, double t) {
  // Approximates half the second derivative: for x = t^2 with samples at 1 and 2 and t = 3 it is
  // (5 - 3) / 2 = 1. Needs n >= 1.
  return ((now - x[n]) / (t - T[n]) - (x[n] - x[n - 1]) / (T[n] - T[n - 1])) / (t - T[n - 1]);
}

double differenceAt(const double* x, double now, const double* T, int n, int k, double t) {
  // The neighbour after the newest stored point is the present, not yet stored, solution.
  const double u = k == n ? t : T[k + 1];
  const double next = k == n ? now : x[k + 1];
  return ((next - x[k]) / (u - T[k]) - (x[k] - x[k - 1]) / (T[k] - T[k - 1])) / (u - T[k - 1]);
}

}  // namespace

double LTRAlte(const EngineCircuit* circuit, const LTRAmodel* model, const LTRAinstance* here, double t) {
  const double* T = circuit->timePoints;
  const int n = circuit->timePointLast;
  // Two stored points are the least a second difference can use, so earlier steps report no error.
  if (T == nullptr || n < 1 || here->v1hist == nullptr) return 0.0;
  const double v1 = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
  const double v2 = DEVvoltage(circuit, here->terminals[2], here->terminals[3]);
  const double i1 = DEVvalue(circuit->solution, here->branch1), i2 = DEVvalue(circuit->solution, here->branch2);
  const double d = t - T[n];
  switch (model->lineType) {
    case LTRA_RLC: {
      const double a1 = LTRAh1dInt2(d, model->beta);
      const double c1 = a1 * d / 2.0 - LTRAintLinear(0.0, d, 0.0, a1, 0.0, d);
      double end1 = model->y0 * std::fabs(newestDifference(here->v1hist, v1, T, n, t) * c1);
      double end2 = model->y0 * std::fabs(newestDifference(here->v2hist, v2, T, n, t) * c1);
      if (t > model->td) {
        int k = 0;
        for (int j = n; j >= 0; --j) {
          // Same selection rule as in LTRArlcCoeffs, so that both look at the same delayed point.
          if (t - T[j] > model->td) {
            k = j;
            break;
          }
          if (t - T[j] == model->td) {
            k = j - 1;
            break;
          }
        }
        // differenceAt reads T[k - 1], so k = 0 cannot be used.
        if (k >= 1) {
          // The lower limit never falls below the delay, before which h2 is 0. Because e exceeds
          // both candidates, the interval g..e is not empty.
          const double s = T[k], e = t - s, g = std::max(T[n] - s, model->td);
          const double p = LTRAh2(e, model->td, model->alpha, model->beta);
          const double q = LTRAh2(g, model->td, model->alpha, model->beta);
          // Weight of the interpolation error per unit of divided difference. For h2 = 1 and g =
          // td the span L = e - g gives L^3 / 4 - L^3 / 6 = L^3 / 12.
          const double c2 = LTRAint2Linear(g, e, g, q, p, g, e) / 2.0 * (t - model->td - s) -
                            LTRAint3Linear(g, e, g, g, q, p, g, e);
          const double pd = LTRAh3dInt(e, model->td, model->beta), qd = LTRAh3dInt(g, model->td, model->beta);
          const double c3 = LTRAintLinear(g, e, qd, pd, g, e) / 2.0 * (t - model->td - s) -
                            LTRAint2Linear(g, e, g, qd, pd, g, e);
          // Each end is driven by the far port's history. y0 turns the voltage terms into
          // currents, so they can be added to the current terms.
          end1 += model->y0 * std::fabs(differenceAt(here->v2hist, v2, T, n, k, t) * c3) +
                  std::fabs(differenceAt(here->i2hist, i2, T, n, k, t) * c2);
          end2 += model->y0 * std::fabs(differenceAt(here->v1hist, v1, T, n, k, t) * c3) +
                  std::fabs(differenceAt(here->i1hist, i1, T, n, k, t) * c2);
        }
      }
      return end1 + end2;
    }
    case LTRA_RC: {
      const double b = LTRArcH2Int2(d, model->rcLenSq);
      const double c = b * d / 2.0 - LTRAintLinear(0.0, d, 0.0, b, 0.0, d);
      return std::fabs(newestDifference(here->v1hist, v1, T, n, t) * c) +
             std::fabs(newestDifference(here->v2hist, v2, T, n, t) * c);
    }
    case LTRA_LC:
    case LTRA_RG:
      return 0.0;
    default:
      return 1.0;
  }
}
