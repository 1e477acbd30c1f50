// EKV 2.6 channel: the two interpolation functions from normalised voltage
// to normalised current, the static model (pinch-off voltage, slope factor,
// velocity saturation, channel-length modulation, mobility reduction, drain
// current, impact ionisation), the intrinsic gate capacitances from the
// charge model, and the noise-source density.
//
// Every quantity is carried together with its partial derivatives with
// respect to the bulk-referenced gate, source and drain voltages, so the
// conductances and capacitances are the exact derivatives of the currents
// and charges computed here.
#include <algorithm>
#include <cmath>

#include "devices/mos/ekv/ekvdefs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

constexpr double kEpsSi = 1.03594314e-10;  // F/m

// A value with its derivatives by VG, VS and VD.
struct Dual {
  double v = 0.0, g = 0.0, s = 0.0, d = 0.0;
  Dual() = default;
  Dual(double value) : v(value) {}  // NOLINT(google-explicit-constructor): constants mix freely
  Dual(double value, double dg, double ds, double dd) : v(value), g(dg), s(ds), d(dd) {}
  // The same derivative direction scaled (chain rule with f'(x) = k).
  Dual chain(double value, double k) const { return {value, k * g, k * s, k * d}; }
};

Dual operator+(const Dual& a, const Dual& b) { return {a.v + b.v, a.g + b.g, a.s + b.s, a.d + b.d}; }
Dual operator-(const Dual& a, const Dual& b) { return {a.v - b.v, a.g - b.g, a.s - b.s, a.d - b.d}; }
Dual operator-(const Dual& a) { return {-a.v, -a.g, -a.s, -a.d}; }
Dual operator*(const Dual& a, const Dual& b) {
  return {a.v * b.v, a.g * b.v + a.v * b.g, a.s * b.v + a.v * b.s, a.d * b.v + a.v * b.d};
}
Dual operator/(const Dual& a, const Dual& b) {
  const double q = a.v / b.v;
  return {q, (a.g - q * b.g) / b.v, (a.s - q * b.s) / b.v, (a.d - q * b.d) / b.v};
}
Dual sqrt(const Dual& a) {
  const double r = std::sqrt(a.v);
  return a.chain(r, 0.5 / r);
}
Dual log(const Dual& a) { return a.chain(std::log(a.v), 1.0 / a.v); }
Dual exp(const Dual& a) {
  const double e = std::exp(a.v);
  return a.chain(e, e);
}
Dual fabs(const Dual& a) { return a.v < 0 ? -a : a; }

using NormFn = void (*)(double, double&, double&, double&);

// The selected interpolation of a normalised voltage x, as a normalised
// current carrying the derivatives of x.
Dual interpolate(NormFn f, const Dual& x) {
  double i = 0.0, root = 0.0, di = 0.0;
  f(x.v, i, root, di);
  return x.chain(i, di);
}

NormFn selected(const EKVmodel* model) { return model->ekvint == 0.0 ? EKVnormCharge : EKVnormCurrent; }

// The effective gate voltage and pinch-off voltage of one bias.
struct Pinch {
  Dual vgPrime;  // VG'
  Dual vgStar;   // VG*
  Dual gPrime;   // effective body factor g'
  Dual vp;       // VP
};

Pinch pinchOff(const EKVmodel* model, const EKVinstance* here, const Dual& vgPrime, const Dual& vs, const Dual& vd) {
  const double vt = here->temp * kMosKoverQ;
  const double phi = here->tphi;
  const double gamma = model->gamma;
  const double leff = here->l + model->dl;
  const double weff = here->w + model->dw;
  const double lt = model->leta * kEpsSi / (model->cox * leff);
  const double wt = 3 * model->weta * kEpsSi / (model->cox * weff);
  Pinch p;
  p.vgPrime = vgPrime;
  p.vgStar = 0.5 * (vgPrime + sqrt(vgPrime * vgPrime + 32 * vt * vt));
  const auto shifted = [phi, vt](const Dual& v) {
    const Dual u = v + phi;
    return 0.5 * (u + sqrt(u * u + 16 * vt * vt));
  };
  const Dual vsPrime = shifted(vs);
  const Dual vdPrime = shifted(vd);
  const Dual vp0 = p.vgStar - phi - gamma * (sqrt(p.vgStar + gamma * gamma / 4) - gamma / 2);
  const Dual g0 = gamma - lt * (sqrt(vsPrime) + sqrt(vdPrime)) + wt * sqrt(vp0 + phi + 0.1 * vt);
  p.gPrime = 0.5 * (g0 + sqrt(g0 * g0 + 0.1 * vt));
  p.vp = p.vgStar - phi - p.gPrime * (sqrt(p.vgStar + p.gPrime * p.gPrime / 4) - p.gPrime / 2);
  return p;
}

// VG' without the bias: VG' = VG - offset.
double gateOffset(const EKVmodel* model, const EKVinstance* here) {
  const double leff = here->l + model->dl;
  double dVrsce = 0.0;
  const double q = 2 * model->q0 / model->cox;
  if (q != 0.0) {
    const double xi = 0.28 * (leff / model->lk - 0.1);
    const double den = 1 + 0.5 * (xi + std::sqrt(xi * xi + 0.001936));
    dVrsce = q / (den * den);
  }
  return model->type * here->tvto + dVrsce - here->tphi - model->gamma * std::sqrt(here->tphi);
}

}  // namespace

void EKVnormCurrent(double v, double& i, double& sqrtI, double& dIdV) {
  const double c = v / 2;
  if (c > 20) {
    i = c * c;
    sqrtI = c;
    dIdV = c;
  } else if (c > -18) {
    const double e = std::exp(c);
    const double h = std::log(1 + e);
    i = h * h;
    sqrtI = h;
    dIdV = h * e / (1 + e);
  } else {
    const double h = std::exp(c) + 1e-32;
    i = h * h;
    sqrtI = h;
    dIdV = i;
  }
}

void EKVnormCharge(double v, double& i, double& sqrtI, double& dIdV) {
  double q = 0.0;
  if (v > -0.35) {
    const double t0 = 2.0 / (v + 1.3 - std::log(v + 1.6));
    const double t1 = (t0 + 2.0) / (v + 1.0 + std::log(t0));
    q = (v + 1.0 + std::log(t1)) / (t1 + 2.0);
  } else if (v > -15.0) {
    const double t0 = std::exp(-v) + 1.55;
    const double t1 = (t0 + 2.0) / (v + 1.0 + std::log(t0));
    q = (v + 1.0 + std::log(t1)) / (t1 + 2.0);
  } else if (v > -23.0) {
    q = 1.0 / (std::exp(-v) + 2.0);
  } else {
    q = std::exp(v) + 1e-64;
  }
  i = q * (q + 1);
  sqrtI = std::sqrt(i);
  dIdV = q;
}

void EKVeval(double vds, double vbs, double vgs, EKVinstance* here, const EKVmodel* model, double* vth,
             double* vdsat) {
  const double vt = here->temp * kMosKoverQ;
  const double phi = here->tphi;
  const double gamma = model->gamma;
  const double ucrit = here->tucrit;
  const double leff = here->l + model->dl;
  const double weff = here->w + model->dw;
  const double lc = std::sqrt(kEpsSi * model->xj / model->cox);
  const double vc = ucrit * leff;
  const double ke = model->e0 != 0.0 ? model->cox / (kEpsSi * model->e0) : 0.0;  // unused without e0
  const double eta = model->type >= 1 ? 0.5 : 0.3333333333333;
  const NormFn f = selected(model);

  // Bulk-referenced voltages, each the variable of its own derivative.
  const Dual vg(vgs - vbs, 1, 0, 0);
  const Dual vs(-vbs, 0, 1, 0);
  const Dual vd(vds - vbs, 0, 0, 1);

  const Pinch p = pinchOff(model, here, vg - gateOffset(model, here), vs, vd);
  const Dual& vp = p.vp;
  const Dual iF = interpolate(f, (vp - vs) / vt);
  const Dual iR = interpolate(f, (vp - vd) / vt);
  const Dual rootF = sqrt(iF);

  // Velocity saturation and channel-length modulation.
  const Dual vdss = vc * (sqrt(0.25 + vt * rootF / vc) - 0.5);
  const Dual vdsHalf = (vd - vs) / 2;
  const Dual dv2 = 16 * vt * vt * (model->lambda * (rootF - vdss / vt) + 0.015625);
  const Dual vip = sqrt(vdss * vdss + dv2) - sqrt((vdsHalf - vdss) * (vdsHalf - vdss) + dv2);
  const Dual vdssPrime = vc * (sqrt(0.25 + (vt / vc) * (rootF - 0.75 * log(iF))) - 0.5) +
                         vt * (std::log(vc / (2 * vt)) - 1.0);
  const Dual iRprime = interpolate(f, (vp - vdsHalf - vs - sqrt(vdssPrime * vdssPrime + dv2) +
                                       sqrt((vdsHalf - vdssPrime) * (vdsHalf - vdssPrime) + dv2)) /
                                          vt);

  // Equivalent channel length.
  const Dual dL = model->lambda * lc * log(1 + (vdsHalf - vip) / (lc * ucrit));
  const Dual lPrime = leff - dL + (vdsHalf + vip) / ucrit;
  const Dual leq = 0.5 * (lPrime + sqrt(lPrime * lPrime + (0.1 * leff) * (0.1 * leff)));

  // Inversion charge and mobility.
  const Dual xf = sqrt(iF + 0.25);
  const Dual xr = sqrt(iR + 0.25);
  const Dual rootVp = sqrt(vp + phi + 1e-6);
  const Dual nq = 1 + gamma / (2 * rootVp);
  const Dual qi = -nq * vt * (1.3333333333333333 * (xf * xf + xf * xr + xr * xr) / (xf + xr) - 1);
  Dual beta;
  if (model->e0 == 0.0) {
    const Dual vps = 0.5 * (vp + sqrt(vp * vp + 2 * vt * vt));
    beta = here->tkp * weff / (leq * (1 + model->theta * vps));
  } else {
    const Dual qb = -gamma * rootVp - ((nq - 1) / nq) * qi;
    const Dual dm = 1 + ke * fabs(eta * qi + qb);
    beta = (1 + ke * gamma * std::sqrt(phi)) * here->tkp * weff / (leq * dm);
  }

  // Drain current.
  const Dual n = 1 + gamma / (2 * sqrt(vp + phi + 4 * vt));
  const Dual is = 2 * n * beta * vt * vt;
  const Dual id = is * (iF - iRprime);

  // Impact ionisation.
  const Dual vib = (vd - vs) - 2 * model->ibn * vdss;
  Dual isub;
  if (vib.v > 0 && model->iba / here->tibb > 0) {
    const Dual m = (model->iba / here->tibb) * vib * exp(-lc * here->tibb / vib);
    isub = id * m;
  }
  const Dual total = id + isub;

  here->vgeff = (n.v * (vp.v - vs.v));
  *vth = vgs - here->vgeff;
  *vdsat = vdss.v;
  here->nSlope = n.v;
  here->vp = vp.v;
  here->ifwd = iF.v;
  here->irev = iR.v;
  here->irprime = iRprime.v;
  here->isub = isub.v;
  here->cd = total.v;
  // Source-referenced derivatives: vgs moves VG; vds moves VD; vbs moves
  // all three bulk-referenced voltages the other way.
  here->gm = total.g;
  here->gds = total.d;
  here->gms = -total.s;
  here->gmbs = -(total.g + total.s + total.d);
  here->gsubm = isub.g;
  here->gsubds = isub.d;
  here->gsubmbs = -(isub.g + isub.s + isub.d);
  here->vgprime = p.vgStar.v;
  here->vgstar = p.vgPrime.v;
}

void EKVcapacitances(const EKVmodel* model, const EKVinstance* here, double vds, double vbs, double* cgs,
                     double* cgd, double* cgb) {
  const double vt = here->temp * kMosKoverQ;
  const double phi = here->tphi;
  const double ct = model->cox * (here->w + model->dw) * (here->l + model->dl);
  const NormFn f = selected(model);

  const Dual vgPrime(here->vgstar, 1, 0, 0);
  const Dual vs(-vbs, 0, 1, 0);
  const Dual vd(vds - vbs, 0, 0, 1);
  const Pinch p = pinchOff(model, here, vgPrime, vs, vd);
  const Dual& vp = p.vp;
  const Dual& gp = p.gPrime;
  const Dual iR = interpolate(f, (vp - vd) / vt);
  const Dual iF = interpolate(f, (vp - vs) / vt);

  const Dual xf = sqrt(iF + 0.25);
  const Dual xr = sqrt(iR + 0.25);
  const Dual sum = xf + xr;
  const Dual rootHalf = sqrt(phi + vp / 2);
  const Dual nqc = 1 + gp / (2 * rootHalf);
  const Dual k = -nqc * vt * ct;
  const Dual xf2 = xf * xf, xr2 = xr * xr;
  const Dual qd =
      k * (0.26666666666666666 * (2 * xf2 * xf + 3 * xr2 * xr + 6 * xf * xr2 + 4 * xf2 * xr) / (sum * sum) - 0.5);
  const Dual qs =
      k * (0.26666666666666666 * (2 * xr2 * xr + 3 * xf2 * xf + 6 * xr * xf2 + 4 * xr2 * xf) / (sum * sum) - 0.5);
  const Dual qi = qs + qd;
  const Dual h = gp + 2 * rootHalf;
  const Dual qb = -gp * ct * sqrt(vp + phi + 1e-6) - (gp / h) * qi;
  const Dual qg = -(qi + qb);

  // Gate charge against each terminal, in the three-capacitor form
  // (cgs, cgd, cgb from the gate to the source, drain and bulk). Where the
  // effective gate voltage VG* stops following VG (accumulation), the gate
  // couples to the bulk through the full oxide capacitance.
  const double followed = p.vgStar.g;  // dVG*/dVG'
  *cgs = -qg.s;
  *cgd = -qg.d;
  *cgb = qg.g + qg.s + qg.d + (1 - followed) * ct;
}

void EKVnoiseSource(double t, const EKVmodel* model, const EKVinstance* here, double* density, double* logDensity,
                    const EngineCircuit* circuit, int kind, int node1, int node2, double value) {
  const double re = DEVvalue(circuit->rhs, node1) - DEVvalue(circuit->rhs, node2);
  const double im = DEVvalue(circuit->irhs, node1) - DEVvalue(circuit->irhs, node2);
  const double gain = re * re + im * im;
  double d = 0.0;
  switch (kind) {
    case EKV_NOISE_SHOT:
      d = 2 * kMosCharge * std::fabs(value) * gain;
      break;
    case EKV_NOISE_THERMAL:
      if (model->nlevel == 1.0) {
        d = 4 * kMosBoltzmann * t * value * gain;
      } else {
        const double r = here->irev / here->ifwd;
        const double rr = std::sqrt(r);
        d = 4 * kMosBoltzmann * t * gain * std::fabs(here->gms) *
            (0.5 * (1 + r) + 0.6666666666666666 * here->ifwd * (1 + rr + r)) / ((1 + here->ifwd) * (1 + rr));
      }
      break;
    case EKV_NOISE_GAIN:
      *density = gain;
      return;
    default:
      return;
  }
  *density = d;
  if (logDensity != nullptr) *logDensity = std::log(std::max(d, 1e-38));
}
