// BSIM2 channel evaluation: an effective gate drive that joins the
// subthreshold exponential to strong inversion through a cubic, vertical-field
// mobility reduction, velocity saturation, a tanh-shaped drain dependence of
// the mobility, impact-ionisation multiplication in saturation, and the
// charge model (accumulation, depletion, linear and saturated inversion with a
// 40/60 partition of the channel charge) with its nine capacitance
// coefficients.
#include <algorithm>
#include <cmath>

#include "devices/mos/bsim2/bsim2defs.h"
#include "kernel/circuit.h"

namespace {

// A quantity with its derivatives against vgs, vds and vbs.
struct Grad {
  double v, g, d, b;
};

// Vertical-field factor, velocity-saturation term and saturation voltage of a
// gate drive (steps shared by the current and the charges).
struct Saturation {
  double uvert, duvG, duvD, duvB;
  double vc, dvcG, dvcD, dvcB;
  double k, dkdvc;
  Grad vdsat;
};

// Works through the chain uvert, vc, k, vdsat, carrying the three bias derivatives along each
// link, so the result can be used directly in the chain rules of the current and the charges. Each
// caller passes a positive drive. dadvbs is needed apart from vg because the bulk factor a moves
// with vbs on its own.
Saturation saturation(const Grad& vg, double a, double dadvbs, double ua, double ub, double u1s,
                      const BSIM2sizeParam* p, bool floor) {
  Saturation s{};
  s.uvert = std::max(1 + ua * vg.v + ub * vg.v * vg.v, 0.2);
  const double duvdvg = ua + 2 * ub * vg.v;
  s.duvG = duvdvg * vg.g;
  s.duvD = duvdvg * vg.d;
  // The body voltage acts twice: through the drive, and through ua and ub, which are themselves
  // linear in vbs with slopes uaB and ubB.
  s.duvB = duvdvg * vg.b + (p->uaB + p->ubB * vg.v) * vg.v;
  const double au = a * s.uvert;
  s.vc = u1s * vg.v / au;
  s.dvcG = u1s / au * vg.g - s.vc / s.uvert * s.duvG;
  s.dvcD = u1s / au * vg.d - s.vc / s.uvert * s.duvD;
  s.dvcB = u1s / au * vg.b + p->u1B * vg.v / au - s.vc * dadvbs / a - s.vc / s.uvert * s.duvB;
  const double sq = std::sqrt(1 + 2 * s.vc);
  // k measures how far velocity saturation pulls vdsat below vg / a. With vc = 0, k is 1 and
  // nothing changes; with vc = 4 the root is 3, k = 0.5 * (1 + 4 + 3) = 4, and vdsat is half of vg
  // / a.
  s.k = 0.5 * (1 + s.vc + sq);
  s.dkdvc = 0.5 + 0.5 / sq;
  const double ask = a * std::sqrt(s.k);
  s.vdsat.v = vg.v / ask;
  // The current equations divide by vdsat, so a vanishing drive must not bring it to zero there.
  if (floor && s.vdsat.v <= 1e-18) s.vdsat.v = 1e-18;
  const double f = s.vdsat.v * 0.5 * s.dkdvc / s.k;
  s.vdsat.g = vg.g / ask - f * s.dvcG;
  s.vdsat.d = vg.d / ask - f * s.dvcD;
  s.vdsat.b = vg.b / ask - f * s.dvcB - s.vdsat.v * dadvbs / a;
  return s;
}

}  // namespace

// The steps depend on each other in order: body term, threshold, effective drive, current, then
// charges. The derivatives of each step feed the next, so a changed formula needs its matching
// derivative changed with it.
void BSIM2eval(double vds, double vbs, double vgs, const BSIM2instance* here, const BSIM2model* model,
               QMOSeval* out, const EngineCircuit* circuit) {
  *out = QMOSeval{};
  const BSIM2sizeParam* p = here->pParam;
  const bool charges = QMOSchargesNeeded(circuit->mode);
  const double vtm = model->vtm;
  const double vdd = model->p(BSIM2_MOD_VDD);

  // Bias limits.
  if (vbs < model->vbb2) vbs = model->vbb2;
  // The limits act on the local copies, so everything below, current and charges alike, sees the
  // limited bias.
  if (vgs > model->vgg2) vgs = model->vgg2;
  if (vds > model->vdd2) vds = model->vdd2;

  // Body term.
  const double phi = p->phi;
  double phiMinVbs, dPhiMinVbsdVbs, sqrtPhiMinVbs, dSqrtdVbs;
  // Forward body bias would drive phi - vbs to zero and below, so a rational form takes over that
  // stays positive and meets the other branch at vbs = 0 with value phi and slope -1. For phi =
  // 0.8 and vbs = 0.2 it gives 0.64 / 1.0 = 0.64 where the straight line gives 0.6.
  if (vbs > 0) {
    phiMinVbs = phi * phi / (phi + vbs);
    dPhiMinVbsdVbs = -(phi / (phi + vbs)) * (phi / (phi + vbs));
    sqrtPhiMinVbs = p->phis3 / (phi + 0.5 * vbs);
    dSqrtdVbs = -0.5 * sqrtPhiMinVbs * sqrtPhiMinVbs / p->phis3;
  } else {
    phiMinVbs = phi - vbs;
    dPhiMinVbsdVbs = -1;
    sqrtPhiMinVbs = std::sqrt(phiMinVbs);
    dSqrtdVbs = -0.5 / sqrtPhiMinVbs;
  }
  const double eta = p->eta0 + p->etaB * vbs;
  const double ua = p->ua0 + p->uaB * vbs;
  const double ub = p->ub0 + p->ubB * vbs;
  const double u1s = p->u10 + p->u1B * vbs;

  // Threshold.
  const double vth = p->vfb + phi + p->k1 * sqrtPhiMinVbs - p->k2 * phiMinVbs - eta * vds;
  const double dVthdVds = -eta;
  const double dVthdVbs = p->k1 * dSqrtdVbs + p->k2 - p->etaB * vds;
  const double vgsVth = vgs - vth;

  // Bulk factor.
  const double gb = 1 / (1.744 + 0.8364 * phiMinVbs);
  const double a = 1 + 0.5 * (1 - gb) * p->k1 / sqrtPhiMinVbs;
  // Logarithmic derivative of the product a - 1: one term from 1 - gb, one from the reciprocal
  // square root.
  const double dAdVbs = (a - 1) * (0.8364 * gb * gb * dPhiMinVbsdVbs / (1 - gb) - dSqrtdVbs / sqrtPhiMinVbs);

  // Effective gate drive.
  Grad vgeff{vgsVth, 1.0, -dVthdVds, -dVthdVbs};
  bool subthreshold = false;
  double n = 0, vof = 0, e = 0, ex = 0;
  // At or above vghigh the plain drive vgs - vth set above stands. A zero n0 also switches the
  // subthreshold branch off, and then a gate at or below threshold carries no channel current.
  if (!(vgsVth >= p->vghigh || p->n0 == 0)) {
    vof = p->vof0 + p->vofB * vbs + p->vofD * vds;
    n = p->n0 + p->nB / sqrtPhiMinVbs + p->nD * vds;
    e = std::exp(std::max(-vds / vtm, -30.0));
    // At vds = 0, e is 1 and 1 - e vanishes; the floor keeps the divisions by it in the
    // derivatives finite.
    const double oneMinusE = std::max(1 - e, 1e-18);
    const double dndvbsTerm = p->nB * dSqrtdVbs / (n * sqrtPhiMinVbs * sqrtPhiMinVbs);
    if (vgsVth > p->vglow) {
      // A cubic from the subthreshold value and slope at vglow to the
      // strong-inversion drive (value vghigh, slope 1) at vghigh.
      const double x = std::max(p->vglow / (2 * n * vtm), -30.0);
      const double vl = vtm * std::sqrt(2 * a * (1 - e)) * std::exp(0.5 * vof + x);
      const double sl = vl / (2 * n * vtm);
      const double dvlD = sl * (n * vtm * p->vofD + n * e / oneMinusE - p->vglow * p->nD / n);
      const double dvlB = sl * (n * vtm * p->vofB + n * vtm * dAdVbs / a + p->vglow * dndvbsTerm);
      const double dslD = dvlD / (2 * n * vtm) - sl * p->nD / n;
      const double dslB = dvlB / (2 * n * vtm) + sl * dndvbsTerm;
      // This branch is reached only with vglow < vgsVth < vghigh, so h is positive and t lies
      // between 0 and 1.
      const double h = p->vghigh - p->vglow;
      const double t = (vgsVth - p->vglow) / h;
      const double t2 = t * t, t3 = t2 * t;
      // Hermite weights: h00 and h01 carry the end values, h10 and h11 the end slopes scaled by h.
      // Halfway, at t = 0.5, they are 0.5, 0.125, 0.5 and -0.125. The d terms below are their
      // derivatives against t, hence the division by h in slope.
      const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
      const double d00 = 6 * t2 - 6 * t, d10 = 3 * t2 - 4 * t + 1, d01 = -6 * t2 + 6 * t, d11 = 3 * t2 - 2 * t;
      const double slope = (d00 * vl + d10 * h * sl + d01 * p->vghigh + d11 * h) / h;
      vgeff.v = h00 * vl + h10 * h * sl + h01 * p->vghigh + h11 * h;
      vgeff.g = slope;
      vgeff.d = -slope * dVthdVds + h00 * dvlD + h * h10 * dslD;
      vgeff.b = -slope * dVthdVbs + h00 * dvlB + h * h10 * dslB;
    } else {
      subthreshold = true;
      const double x = std::max(vgsVth / (2 * n * vtm), -30.0);
      // The same exponential form gives vl at vglow, which is what lets the cubic join this branch
      // there. ex is kept because the subthreshold current below is built from its square.
      ex = std::exp(0.5 * vof + x);
      vgeff.v = vtm * std::sqrt(2 * a * oneMinusE) * ex;
      vgeff.g = vgeff.v / (2 * n * vtm);
      vgeff.d = vgeff.g * (n * vtm * p->vofD + n * e / oneMinusE - dVthdVds - vgsVth * p->nD / n);
      vgeff.b = vgeff.g * (n * vtm * dAdVbs / a + p->vofB * n * vtm - dVthdVbs + p->nB * vgsVth * dSqrtdVbs /
                                                                                     (n * sqrtPhiMinVbs * sqrtPhiMinVbs));
    }
  }

  double cdrain = 0, gm = 0, gds = 0, gmbs = 0, vdsat = 0;
  if (vgeff.v > 0) {
    const Saturation s = saturation(vgeff, a, dAdVbs, ua, ub, u1s, p, true);
    vdsat = s.vdsat.v;
    const double vdsSat = s.vdsat.v;

    // Mobility.
    const double beta0 = p->beta0 + p->beta0B * vbs;
    const double beta2 = p->beta20 + p->beta2B * vbs + p->beta2G * vgs;
    const double beta3 = p->beta30 + p->beta3B * vbs + p->beta3G * vgs;
    const double beta4 = p->beta40 + p->beta4B * vbs + p->beta4G * vgs;
    // beta1 is the rise that makes beta reach betas0 + betasB * vbs at vds = vdd once the tanh is
    // close to 1: beta0 and the beta3 and beta4 terms at vdd are subtracted here and added back in
    // beta.
    const double beta1 = p->betas0 + p->betasB * vbs - (beta0 + (beta3 - vdd * beta4) * vdd);
    double t = vds * beta2 / vdsSat;
    // By 30 the tanh is 1 to double precision; holding t there keeps the exponentials from
    // overflowing at large vds / vdsat.
    if (t >= 30) t = 30;
    const double e2 = std::exp(2 * t);
    const double th = (e2 - 1) / (e2 + 1);
    const double sech2 = 4 * e2 / ((e2 + 1) * (e2 + 1));
    const double beta = beta0 + beta1 * th + (beta3 - beta4 * vds) * vds;
    const double hh = sech2 * beta1 / vdsSat;
    const double dBetaD = beta3 - 2 * beta4 * vds + (beta2 - t * s.vdsat.d) * hh;
    const double dBetaG = p->beta3G * (vds - vdd * th) - p->beta4G * (vds * vds - vdd * vdd * th) +
                          (p->beta2G * vds - t * s.vdsat.g) * hh;
    const double dBetaB = p->beta1B * th + p->beta0B + (p->beta3B - p->beta4B * vds) * vds +
                          (p->beta2B * vds - t * s.vdsat.b) * hh;

    // Impact ionisation in saturation.
    const bool impact = vds > vdsSat && p->ai0 != 0;
    double mult = 1, mp = 0, ai = 0, bi = 0, eBi = 0;
    if (impact) {
      ai = p->ai0 + p->aiB * vbs;
      bi = (p->bi0 + p->biB * vbs) / (vds - vdsSat);
      // Just past saturation the divisor is tiny and bi grows without bound. With a numerator of
      // 10, an excess of 0.2 V gives 50, held at 30, while 0.5 V gives 20. The factor exp(-30) is
      // negligible, so the multiplication sets in smoothly.
      if (bi >= 30) bi = 30;
      eBi = std::exp(-bi);
      mult = 1 + ai * eBi;
      // Below the cap on bi this is the derivative of mult against vdsat, the negative of that
      // against vds. That is why the conductances use (vdsat.d - 1) * mp for the drain and vdsat.g
      // * mp for the gate.
      mp = (1 - mult) * bi / (vds - vdsSat);
    }
    const double impactB = impact ? (p->aiB - ai * p->biB / (vds - vdsSat)) * eBi : 0.0;

    if (!subthreshold) {
      if (vds > vdsSat) {
        const double id = beta * vgeff.v * vgeff.v / (2 * a * s.k * s.uvert);
        // Partial derivatives of id: q against beta, -pp * q against uvert, r against the drive,
        // and z against vc with the sign reversed. The three lines below combine them for each
        // terminal.
        const double pp = beta / s.uvert, q = id / beta, r = pp * vgeff.v / (a * s.k), z = id * s.dkdvc / s.k;
        const double gds0 = (dBetaD - pp * s.duvD) * q + r * vgeff.d - z * s.dvcD;
        const double gm0 = (dBetaG - pp * s.duvG) * q + r * vgeff.g - z * s.dvcG;
        const double gmbs0 = (dBetaB - pp * s.duvB) * q + r * vgeff.b - z * s.dvcB - id * dAdVbs / a;
        if (impact) {
          gds = (s.vdsat.d - 1) * mp * id + gds0 * mult;
          gm = mp * s.vdsat.g * id + gm0 * mult;
          gmbs = id * (mp * s.vdsat.b + impactB) + gmbs0 * mult;
          cdrain = id * mult;
        } else {
          gds = gds0;
          gm = gm0;
          gmbs = gmbs0;
          cdrain = id;
        }
      } else {
        const double r = vds / vdsSat;
        // The factor is 1 at vds = vdsat and 1 - u1D at vds = 0. With the full u1s at vdsat, and
        // the floor on utot not acting, this current equals the saturated formula there, because k
        // satisfies 2k = 2 sqrt(k) + vc.
        const double u1d = 1 - p->u1D * (r - 1) * (r - 1);
        const double u1 = u1s * u1d;
        const double utot = std::max(u1 * vds + s.uvert, 0.5);
        const double w = 2 * u1s * p->u1D * (r - 1) / vdsSat;
        const double pp = beta / utot;
        const double id = (vgeff.v - 0.5 * a * vds) * vds * pp;
        const double q = id / beta;
        gds = (dBetaD - (s.duvD + u1 + (r * s.vdsat.d - 1) * w * vds) * pp) * q +
              ((vgeff.d - 0.5 * a) * vds + vgeff.v - 0.5 * a * vds) * pp;
        gm = (dBetaG - (s.vdsat.g * w * r * vds + s.duvG) * pp) * q + vgeff.g * pp * vds;
        gmbs = (dBetaB - pp * ((s.vdsat.b * w * r + p->u1B * u1d) * vds + s.duvB)) * q +
               (vgeff.b - 0.5 * vds * dAdVbs) * pp * vds;
        cdrain = id;
      }
    } else {
      // Since the drive squared over 2a is vtm * vtm * (1 - e) * ex * ex, this is the square law
      // without k and uvert. The current is zero at vds = 0, but gds is not: 1 - e has the slope e
      // / vtm.
      const double id = (1 - e) * beta * vtm * vtm * ex * ex;
      const double q = id / beta;
      const double g = id / (n * vtm);
      gds = id * (s.vdsat.d - 1) * mp +
            (beta * vtm * ex * ex * e + q * dBetaD + (p->vofD * n * vtm - dVthdVds - p->nD * vgsVth / n) * g) * mult;
      gm = (q * dBetaG + g) * mult + id * mp * s.vdsat.g;
      gmbs = id * (mp * s.vdsat.b + impactB) +
             (q * dBetaB + (p->vofB * n * vtm - dVthdVbs +
                            p->nB * vgsVth * dSqrtdVbs / (n * sqrtPhiMinVbs * sqrtPhiMinVbs)) *
                               g) *
                 mult;
      cdrain = id * mult;
    }
  }
  // A device that is off skips the block above with zeros; the floors still hand back a positive
  // conductance and current.
  if (gds <= 1e-20) gds = 1e-20;
  out->cdrain = std::max(cdrain, 1e-50);
  out->gm = gm;
  out->gds = gds;
  out->gmbs = gmbs;
  out->von = vth;
  out->vdsat = vdsat;
  // Without charges the charge and capacitance fields keep the zeros of the reset at the top.
  if (!charges) return;

  // Charges.
  double vbsc, dVbsc;
  if (vbs < 0) {
    vbsc = vbs;
    dVbsc = 1;
  } else {
    // Equals vbs at zero bias with the same slope, but stays below phi however far the bulk is
    // forward biased.
    vbsc = phi - phiMinVbs;
    dVbsc = -dPhiMinVbsdVbs;
  }
  const double vgbVfb = vgs - vbsc - p->vfb;
  const double qs = p->wlCoxThird * (vgbVfb - vgsVth);
  const double cs = (dVthdVbs - dVbsc) * p->wlCoxThird;
  const double cd = p->wlCoxThird * dVthdVds;
  const double wlCox = p->wlCox, twoThirds = p->wlCoxTwoThirds, third = p->wlCoxThird;
  QMOSeval& c = *out;
  if (vgbVfb <= 0) {
    c.qg = wlCox * vgbVfb;
    c.qb = -c.qg;
    c.cggb = wlCox;
    // The source coefficient of a charge is minus the sum of its gate, drain and bulk derivatives,
    // since shifting all terminals together changes no charge. The other regions follow the same
    // rule.
    c.cgsb = -wlCox * (1 - dVbsc);
    c.cbgb = -wlCox;
    c.cbsb = -c.cgsb;
  } else if (vgsVth <= 0) {
    // t1 runs from 0 at flat band, where qg meets the accumulation value of 0, to 1 at threshold,
    // where qg is a third of wlCox * vgbVfb. There is no channel charge here, so the drain terms
    // stay 0.
    const double t1 = vgbVfb / (vgbVfb - vgsVth);
    const double t2 = t1 * t1 * (wlCox - twoThirds * t1);
    c.qg = wlCox * vgbVfb * (1 - (1 - t1 / 3) * t1);
    c.qb = -c.qg;
    c.cggb = wlCox * (1 - (2 - t1) * t1);
    c.cgdb = t2 * dVthdVds;
    c.cgsb = -(c.cggb + c.cgdb + t2 * dVthdVbs - (c.cggb + t2) * dVbsc);
    c.cbgb = -c.cggb;
    c.cbdb = -c.cgdb;
    c.cbsb = -c.cgsb;
  } else {
    Grad sat{};
    // Below vghigh the charges use the raw drive, not the smoothed one, and the reported vdsat is
    // replaced to match.
    if (vgsVth < p->vghigh) {
      sat = saturation(Grad{vgsVth, 1.0, -dVthdVds, -dVthdVbs}, a, dAdVbs, ua, ub, u1s, p, false).vdsat;
      out->vdsat = sat.v;
    } else {
      sat = saturation(vgeff, a, dAdVbs, ua, ub, u1s, p, true).vdsat;
    }
    if (sat.v <= vds) {
      c.cggb = twoThirds;
      c.cgdb = cd - c.cggb * dVthdVds;
      c.cgsb = -(c.cggb + c.cgdb - c.cggb * dVthdVbs + cs);
      c.cbdb = -cd;
      c.cbsb = cd + cs;
      // The drain gets 0.4 of the inversion charge, with opposite sign to the gate's; vds acts
      // only through the threshold.
      c.cdgb = -0.4 * c.cggb;
      c.cddb = 0.4 * c.cggb * dVthdVds;
      c.cdsb = -(0.4 * c.cggb * dVthdVbs + c.cdgb + c.cddb);
      c.qg = twoThirds * vgsVth + qs;
      c.qb = -qs;
      c.qd = c.cdgb * vgsVth;
    } else {
      const double aa = (vds / sat.v) * (vgsVth / sat.v);
      const double bb = 1 - vds / sat.v;
      // cc is the drive left at the drain end: vgsVth at vds = 0, nothing at vdsat. The fractions
      // pp and qq thus go from 0.5 each to 1 and 0, and qd from -1.5 to -0.8 times third * vgsVth,
      // moving from an even split to the 40/60 one.
      const double cc = vgsVth * bb;
      const double dd = vgsVth + cc;
      const double pp = vgsVth / dd, qq = cc / dd, pq = pp * qq;
      // u and v are the derivatives of dd - cc * pp against vgsVth and cc; dg, ddv and db are
      // those of cc against the three biases. e1 and e2 below play the same part for qd.
      const double u = 1 - qq + pq, v = 1 - pp + pq;
      const double dg = aa * sat.g + bb;
      const double ddv = aa * sat.d - vgsVth / sat.v - bb * dVthdVds;
      const double db = aa * sat.b - bb * dVthdVbs;
      c.qg = twoThirds * (dd - cc * pp) + qs;
      c.qb = -qs;
      c.qd = -third * (0.2 * pq * (cc - vgsVth) + 0.2 * cc + 0.8 * vgsVth + cc * qq);
      c.cggb = twoThirds * (v * dg + u);
      c.cgdb = twoThirds * (v * ddv - u * dVthdVds) + cd;
      c.cgsb = -(c.cggb + c.cgdb + twoThirds * (v * db - u * dVthdVbs) + cs);
      const double e1 = 0.8 - 0.4 * qq * (2 * qq + pp + (qq - pp) * pp);
      const double e2 = qq + 0.2 + (1 - 0.4 * pp * (3 * pp + qq)) * pp;
      c.cdgb = -third * (e2 * dg + e1);
      c.cddb = third * (e1 * dVthdVds - e2 * ddv);
      c.cdsb = -(third * (e1 * dVthdVbs - e2 * db) + c.cdgb + c.cddb);
      c.cbdb = -cd;
      c.cbsb = cd + cs;
    }
  }
}
