// BSIM4 size-dependent parameter sets: one per distinct (l, w, nf) of a
// model, holding the binned parameters, the effective dimensions and the
// values derived from them at the circuit temperature. Instances of equal
// size share their model's set.
#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

namespace {

// Returned once the argument reaches the threshold, so no large exponential is evaluated there.
constexpr double kMinExpCompanion = 1.7139084316226671e-15;

// E/((E - 1)^2 + 2 E MIN_EXP) of the short-channel terms, constant beyond
// the exponent threshold.
double shortChannelFactor(double x) {
  // At x = 0 the squared term vanishes and the 2 E MIN_EXP term alone keeps the quotient finite. A
  // NaN fails the comparison and yields the constant.
  if (x < kB4ExpThreshold) {
    const double e = std::exp(x);
    return e / ((e - 1.0) * (e - 1.0) + 2.0 * e * kB4MinExp);
  }
  return kMinExpCompanion;
}

// The instance name comes first and the model name second, matching the two %s of the formats
// passed in. Returning the error code lets a caller report and leave in one statement.
int sizeFatal(const char* format, const BSIM4instance* here, const BSIM4model* model) {
  const char* names[] = {here->name, model->name};
  BSIMengineMessage(MSG_FATAL, format, names);
  return ERR_BAD_PARAM;
}

// Binned value: base + l/Leff + w/Weff + p/(Leff Weff) in the bin units.
void binParameters(const BSIM4model* m, BSIM4SizeDependParam* p, double invL, double invW, double invLW) {
// B4_BINNED applies this macro to its parameter list, so a listed parameter needs its base, l, w
// and p fields in the model and a result field in the set.
#define B4_BIN(name, ...) p->name = m->name + m->l##name * invL + m->w##name * invW + m->p##name * invLW;
  B4_BINNED(B4_BIN)
#undef B4_BIN
}

}  // namespace

// The link is read before its node is freed, and the head is cleared so that a repeated call finds
// an empty list. Instances keep their old pointers here; modelTemperature clears them.
void BSIM4freeSets(BSIM4model* model) {
  BSIM4SizeDependParam* p = model->sizeDependParams;
  while (p) {
    BSIM4SizeDependParam* next = p->next;
    checked_free(p);
    p = next;
  }
  model->sizeDependParams = nullptr;
}

// Looks for a set with exactly equal l, w and nf, otherwise appends and fills a new one. vtm0 and
// ni belong to the nominal temperature; tRatio is circuit over nominal temperature. The new set is
// linked before it is computed, so the model's list owns it even when a size test fails.
int BSIM4sizeDependSet(BSIM4model* model, BSIM4instance* here, double tRatio, double vtm0, double ni) {
  BSIM4SizeDependParam* last = nullptr;
  for (BSIM4SizeDependParam* p = model->sizeDependParams; p; p = p->next) {
    if (p->Length == here->l && p->Width == here->w && p->NFinger == here->nf) {
      here->pParam = p;
      return OK;
    }
    last = p;
  }
  auto* p = static_cast<BSIM4SizeDependParam*>(checked_alloc(sizeof(BSIM4SizeDependParam)));
  if (!p) return ERR_NO_MEMORY;
  (last ? last->next : model->sizeDependParams) = p;
  p->next = nullptr;
  here->pParam = p;
  p->Length = here->l;
  p->Width = here->w;
  p->NFinger = here->nf;
  const BSIM4model& m = *model;

  const double lnew = here->l * m.lmlt + m.xl;
  // The total width is divided by nf before xw is added: w = 10 um with nf = 5, wmlt = 1 and xw =
  // 0 gives 2 um per finger.
  const double wnew = here->w * m.wmlt / here->nf + m.xw;

  double t0 = std::pow(lnew, m.lln), t1 = std::pow(wnew, m.lwn);
  p->dl = m.lint + m.ll / t0 + m.lw / t1 + m.lwl / (t0 * t1);
  double tmp = m.llc / t0 + m.lwc / t1 + m.lwlc / (t0 * t1);
  p->dlc = m.dlc + tmp;
  p->dlcig = m.dlcig + tmp;

  const double t2 = std::pow(lnew, m.wln), t3 = std::pow(wnew, m.wwn);
  p->dw = m.wint + m.wl / t2 + m.ww / t3 + m.wwl / (t2 * t3);
  tmp = m.wlc / t2 + m.wwc / t3 + m.wwlc / (t2 * t3);
  p->dwc = m.dwc + tmp;
  p->dwj = m.dwj + tmp;

  // Each effective dimension is tested as soon as it is known; a NaN passes.
  p->leff = lnew - 2.0 * p->dl;
  if (p->leff <= 0.0) return sizeFatal("BSIM4: mosfet %s, model %s: Effective channel length <= 0", here, model);
  p->weff = wnew - 2.0 * p->dw;
  if (p->weff <= 0.0) return sizeFatal("BSIM4: mosfet %s, model %s: Effective channel width <= 0", here, model);
  p->leffCV = lnew - 2.0 * p->dlc;
  if (p->leffCV <= 0.0)
    return sizeFatal("BSIM4: mosfet %s, model %s: Effective channel length for C-V <= 0", here, model);
  p->weffCV = wnew - 2.0 * p->dwc;
  if (p->weffCV <= 0.0)
    return sizeFatal("BSIM4: mosfet %s, model %s: Effective channel width for C-V <= 0", here, model);
  p->weffCJ = wnew - 2.0 * p->dwj;
  if (p->weffCJ <= 0.0)
    return sizeFatal("BSIM4: mosfet %s, model %s: Effective channel width for S/D junctions <= 0", here, model);

  double invL, invW, invLW;
  // With binunit 1 the lengths count in micrometres: leff = 1e-7 m gives invL = 10, against 1e7
  // otherwise.
  if (m.binunit == 1) {
    invL = 1e-6 / p->leff;
    invW = 1e-6 / p->weff;
    invLW = 1e-12 / (p->leff * p->weff);
  } else {
    invL = 1.0 / p->leff;
    invW = 1.0 / p->weff;
    invLW = 1.0 / (p->leff * p->weff);
  }
  // Must follow the effective dimensions and precede the temperature updates, which modify the
  // binned values in place.
  binParameters(model, p, invL, invW, invLW);

  p->abulkCVfactor = 1.0 + std::pow(p->clc / p->leffCV, p->cle);

  t0 = tRatio - 1.0;
  p->ua += p->ua1 * t0;
  p->ub += p->ub1 * t0;
  p->uc += p->uc1 * t0;
  // A mobility above 1 is taken as cm^2/Vs and converted to m^2/Vs, 670 becoming 0.067; u0temp
  // needs the converted value.
  if (p->u0 > 1.0) p->u0 /= 1e4;
  p->u0temp = p->u0 * std::pow(tRatio, p->ute);
  p->vsattemp = p->vsat - p->at * t0;
  if (p->eu < 0.0) {
    p->eu = 0.0;
    BSIMprintf("Warning: eu has been negative; reset to 0.0.\n");
  }

  // nf is part of the divisor, so rd0 and rs0 fall with the finger count, while rds0 multiplies it
  // back out. With weffCJ = 1 um and nf = 4 the divisor is 4 for any wr: rd0 is rdw/4 and rds0
  // stays rdsw + prt * t0.
  const double powWeffWr = std::pow(p->weffCJ * 1e6, p->wr) * here->nf;
  auto floored = [](double v, const char* message) {
    if (v < 0.0) {
      BSIMprintf("%s", message);
      return 0.0;
    }
    return v;
  };
  double rdw = floored(p->rdw + p->prt * t0, "Warning: Rdw at current temperature is negative; set to 0.\n");
  double rdwmin = floored(m.rdwmin + p->prt * t0, "Warning: Rdwmin at current temperature is negative; set to 0.\n");
  p->rd0 = rdw / powWeffWr;
  p->rdwmin = rdwmin / powWeffWr;
  double rsw = floored(p->rsw + p->prt * t0, "Warning: Rsw at current temperature is negative; set to 0.\n");
  double rswmin = floored(m.rswmin + p->prt * t0, "Warning: Rswmin at current temperature is negative; set to 0.\n");
  p->rs0 = rsw / powWeffWr;
  p->rswmin = rswmin / powWeffWr;
  p->rds0 = (p->rdsw + p->prt * t0) * here->nf / powWeffWr;
  p->rdswmin = (m.rdswmin + p->prt * t0) * here->nf / powWeffWr;

  p->cgdo = (m.cgdo + p->cf) * p->weffCV;
  p->cgso = (m.cgso + p->cf) * p->weffCV;
  p->cgbo = m.cgbo * p->leffCV * here->nf;

  // Recovers the doping by nearly inverting the gamma1 formula used further down; it has to happen
  // before phi and the other values built on ndep.
  if (!m.ndepGiven && m.gamma1Given) {
    const double g = p->gamma1 * m.coxe;
    p->ndep = 3.01248e22 * g * g;
  }
  // For vtm0 = 0.02585, ndep = 1.7e17, ni = 1.45e10 and phin = 0 the logarithm is 16.28 and phi
  // about 0.82.
  p->phi = vtm0 * std::log(p->ndep / ni) + p->phin + 0.4;
  p->sqrtPhi = std::sqrt(p->phi);
  p->phis3 = p->sqrtPhi * p->phi;
  p->Xdep0 = std::sqrt(2.0 * kB4EpsSi / (kB4Q * p->ndep * 1.0e6)) * p->sqrtPhi;
  p->sqrtXdep0 = std::sqrt(p->Xdep0);
  p->litl = std::sqrt(3.0 * p->xj * m.toxe);
  p->vbi = vtm0 * std::log(p->nsd * p->ndep / (ni * ni));
  // An ngate of 0 skips the logarithm, which would be minus infinity.
  p->vfbsd = p->ngate > 0.0 ? vtm0 * std::log(p->ngate / p->nsd) : 0.0;
  p->cdep0 = std::sqrt(kB4Q * kB4EpsSi * p->ndep * 1.0e6 / 2.0 / p->phi);

  // exp(ntox * log(r)) is r to the power ntox, so toxe = toxref leaves just 1/toxe^2.
  p->ToxRatio = std::exp(p->ntox * std::log(m.toxref / m.toxe)) / (m.toxe * m.toxe);
  p->ToxRatioEdge = std::exp(p->ntox * std::log(m.toxref / (m.toxe * p->poxedge))) / (m.toxe * m.toxe) /
                    (p->poxedge * p->poxedge);
  const bool nType = m.type == 1;
  const double a = nType ? 4.97232e-7 : 3.42537e-7;
  const double b = nType ? 7.45669e11 : 1.16645e12;
  p->AechvbEdge = a * p->weff * p->dlcig * p->ToxRatioEdge;
  p->BechvbEdge = -b * m.toxe * p->poxedge;
  p->Aechvb = a * p->weff * p->leff * p->ToxRatio;
  p->Bechvb = -b * m.toxe;

  p->mstar = 0.5 + std::atan(p->minv) / 3.141592654;
  p->voffcbn = p->voff + m.voffl / p->leff;
  p->ldeb = std::sqrt(kB4EpsSi * vtm0 / (kB4Q * p->ndep * 1.0e6)) / 3.0;
  // Scaled in place, once per set: ndep = 2e16 leaves acde as binned, 3.2e17 halves it, since
  // 16^-0.25 = 0.5.
  p->acde *= std::pow(p->ndep / 2.0e16, -0.25);

  if (m.k1Given || m.k2Given) {
    if (!m.k1Given) {
      BSIMprintf("Warning: k1 should be specified with k2.\n");
      p->k1 = 0.53;
    }
    if (!m.k2Given) {
      BSIMprintf("Warning: k2 should be specified with k1.\n");
      p->k2 = -0.0186;
    }
    if (m.nsubGiven) BSIMprintf("Warning: nsub is ignored because k1 or k2 is given.\n");
    if (m.xtGiven) BSIMprintf("Warning: xt is ignored because k1 or k2 is given.\n");
    if (m.vbxGiven) BSIMprintf("Warning: vbx is ignored because k1 or k2 is given.\n");
    if (m.gamma1Given) BSIMprintf("Warning: gamma1 is ignored because k1 or k2 is given.\n");
    if (m.gamma2Given) BSIMprintf("Warning: gamma2 is ignored because k1 or k2 is given.\n");
  } else {
    if (!m.vbxGiven) p->vbx = p->phi - 7.7348e-4 * p->ndep * p->xt * p->xt;
    // Both body voltages are made non-positive so that the square roots below take phi plus a
    // magnitude.
    if (p->vbx > 0.0) p->vbx = -p->vbx;
    if (p->vbm > 0.0) p->vbm = -p->vbm;
    if (!m.gamma1Given) p->gamma1 = 5.753e-12 * std::sqrt(p->ndep) / m.coxe;
    if (!m.gamma2Given) p->gamma2 = 5.753e-12 * std::sqrt(p->nsub) / m.coxe;
    const double t = std::sqrt(p->phi - p->vbx) - p->sqrtPhi;
    const double t4 = std::sqrt(p->phi * (p->phi - p->vbm)) - p->phi;
    p->k2 = (p->gamma1 - p->gamma2) * t / (2.0 * t4 + p->vbm);
    p->k1 = p->gamma2 - 2.0 * p->k2 * std::sqrt(p->phi - p->vbm);
  }

  // k1 = 0.53, k2 = -0.0186 and phi = 0.82 give t = -14.2 and vbsc near -182, clamped to -30. A k2
  // of 0 or more takes -30 directly, without the division.
  if (p->k2 < 0.0) {
    const double t = 0.5 * p->k1 / p->k2;
    p->vbsc = 0.9 * (p->phi - t * t);
    if (p->vbsc > -3.0) {
      p->vbsc = -3.0;
    } else if (p->vbsc < -30.0) {
      p->vbsc = -30.0;
    }
  } else {
    p->vbsc = -30.0;
  }
  if (p->vbsc > p->vbm) p->vbsc = p->vbm;

  // vfb is settled first because a missing vth0 is derived from it. With neither given, vfb is -1
  // and vth0 follows; with both given, both stay as they are. k1 must be final by now.
  if (!m.vfbGiven) {
    p->vfb = m.vth0Given ? m.type * p->vth0 - p->phi - p->k1 * p->sqrtPhi : -1.0;
  }
  if (!m.vth0Given) p->vth0 = m.type * (p->vfb + p->phi + p->k1 * p->sqrtPhi);

  p->k1ox = p->k1 * m.toxe / m.toxm;
  p->k2ox = p->k2 * m.toxe / m.toxm;

  const double t3v = m.type * p->vth0 - p->vfb - p->phi;
  p->vtfbphi1 = (nType ? 2.0 : 2.5) * t3v;
  if (p->vtfbphi1 < 0.0) p->vtfbphi1 = 0.0;
  p->vtfbphi2 = 4.0 * t3v;
  if (p->vtfbphi2 < 0.0) p->vtfbphi2 = 0.0;

  const double lt0 = std::sqrt(kB4EpsSi / (m.epsrox * kB4Eps0) * m.toxe * p->Xdep0);
  p->theta0vb0 = shortChannelFactor(p->dsub * p->leff / lt0);
  p->thetaRout = p->pdiblc1 * shortChannelFactor(p->drout * p->leff / lt0) + p->pdiblc2;

  // factor1 comes from modelTemperature, and its product with sqrtXdep0 is the same length as lt0
  // apart from rounding.
  const double ltw = m.factor1 * p->sqrtXdep0;
  const double dv = p->vbi - p->phi;
  const double t8 = p->dvt0w * shortChannelFactor(p->dvt1w * p->weff * p->leff / ltw) * dv;
  const double t9 = p->dvt0 * shortChannelFactor(p->dvt1 * p->leff / ltw) * dv;
  const double t4 = m.toxe * p->phi / (p->weff + p->w0);
  const double t0p = std::sqrt(1.0 + p->lpe0 / p->leff);
  const double t5 = p->k1ox * (t0p - 1.0) * p->sqrtPhi + (p->kt1 + p->kt1l / p->leff) * (tRatio - 1.0);
  p->vfbzb = m.type * p->vth0 - t8 - t9 + p->k3 * t4 + t5 - p->phi - p->k1 * p->sqrtPhi;
  return OK;
}
