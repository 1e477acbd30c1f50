// BSIM3 temperature pass: model-level junction values at the circuit
// temperature, and one size-dependent parameter set per distinct instance
// geometry (binning, the temperature-adjusted mobility and saturation
// velocity, the parameter check, then every value derived from the doping).
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

constexpr double kVtPerK = 8.617087e-5;    // Boltzmann constant over charge
constexpr double kEpsRatio = 3.000000289592089;  // silicon over oxide permittivity
// This is about exp(-34), the value that e * (1 + 2e) reaches at the cut-off in the rolloff lambda
// of derive, so the curve has no visible step there.
constexpr double kMinExpProduct = 1.7139084310000058e-15;

// Effective sizes, binning and the values of step 4.5; false after a fatal
// effective-size message.
bool sizeAndBin(const BSIM3model* m, const BSIM3instance* h, BSIM3sizeDependParam* p, double tRatio) {
  const double Ldrn = p->Length, Wdrn = p->Width;
  const double tl = std::pow(Ldrn, m->lln), tw = std::pow(Wdrn, m->lwn);
  // Size corrections follow inverse powers of the drawn length and width, plus a cross term. With
  // ll, lw and lwl at their default of 0, dl is simply lint.
  p->dl = m->lint + m->ll / tl + m->lw / tw + m->lwl / (tl * tw);
  p->dlc = m->dlc + m->llc / tl + m->lwc / tw + m->lwlc / (tl * tw);
  const double ul = std::pow(Ldrn, m->wln), uw = std::pow(Wdrn, m->wwn);
  p->dw = m->wint + m->wl / ul + m->ww / uw + m->wwl / (ul * uw);
  p->dwc = m->dwc + m->wlc / ul + m->wwc / uw + m->wwlc / (ul * uw);

  // The correction applies at both ends of the channel. A length of 1e-6 with dl = 5e-8 leaves
  // leff = 9e-7.
  p->leff = h->l - 2.0 * p->dl;
  // The four size checks come before the binning because the code below divides by leff, weff and
  // leffCV, and derive also divides by weffCV.
  if (p->leff <= 0.0) {
    BSIMengineMessage(MSG_FATAL, "BSIM3: MOSFET model %s, instance %s: Effective channel length <= 0", m->name,
                      h->name);
    return false;
  }
  p->weff = h->w - 2.0 * p->dw;
  if (p->weff <= 0.0) {
    BSIMengineMessage(MSG_FATAL, "BSIM3: mosfet %s, model %s: Effective channel width <= 0", h->name, m->name);
    return false;
  }
  p->leffCV = h->l - 2.0 * p->dlc;
  if (p->leffCV <= 0.0) {
    BSIMengineMessage(MSG_FATAL, "BSIM3: mosfet %s, model %s: Effective channel length for C-V <= 0", h->name,
                      m->name);
    return false;
  }
  p->weffCV = h->w - 2.0 * p->dwc;
  if (p->weffCV <= 0.0) {
    BSIMengineMessage(MSG_FATAL, "BSIM3: mosfet %s, model %s: Effective channel width for C-V <= 0", h->name,
                      m->name);
    return false;
  }

  double invL, invW, invLW;
  // binunit 1 expresses the inverse sizes per micrometre, other values per metre. For leff = 5e-7,
  // invL is 2 in the first case and 2e6 in the second, so the binning coefficients must be given
  // to match.
  if (m->binunit == 1) {
    invL = 1.0e-6 / p->leff;
    invW = 1.0e-6 / p->weff;
    invLW = 1.0e-12 / (p->leff * p->weff);
  } else {
    invL = 1.0 / p->leff;
    invW = 1.0 / p->weff;
    invLW = 1.0 / (p->leff * p->weff);
  }
// A binned value is its base plus length, width and product terms. With leff = weff = 5e-7 and
// binunit 1 it is base + 2 l + 2 w + 4 p. Coefficients of zero leave the base unchanged.
#define B3_BIN(name) p->name = m->name + m->l##name * invL + m->w##name * invW + m->p##name * invLW;
  B3_BINNED(B3_BIN)
#undef B3_BIN

  p->abulkCVfactor = 1.0 + std::pow(m->clc / p->leffCV, m->cle);
  // The temperature shifts work on the binned copies in p, so they must follow the binning, and
  // they vanish at tRatio = 1. The model's own values stay untouched for the next geometry.
  p->ua += p->ua1 * (tRatio - 1.0);
  p->ub += p->ub1 * (tRatio - 1.0);
  p->uc += p->uc1 * (tRatio - 1.0);
  // A mobility above 1 is taken as square centimetres per volt-second and converted to square
  // metres: 670 becomes 0.067. This must happen before u0temp is formed.
  if (p->u0 > 1.0) p->u0 /= 1.0e4;
  p->u0temp = p->u0 * std::pow(tRatio, p->ute);
  p->vsattemp = p->vsat - p->at * (tRatio - 1.0);
  // The width enters in micrometres, raised to wr. With weff = 2e-6 and wr = 1 the resistance term
  // is divided by 2.
  p->rds0 = (p->rdsw + p->prt * (tRatio - 1.0)) / std::pow(p->weff * 1e6, p->wr);
  return true;
}

// Step 4.7: the values derived from the doping and the body-effect coefficients.
void derive(BSIM3model* m, BSIM3sizeDependParam* p, double Vtm0, double ni, double tRatio) {
  p->cgdo = (m->cgdo + p->cf) * p->weffCV;
  p->cgso = (m->cgso + p->cf) * p->weffCV;
  p->cgbo = m->cgbo * p->leffCV;
  p->tconst = p->u0temp * p->elm / (m->cox * p->weffCV * p->leffCV * p->leffCV * p->leffCV);

  // This inverts the gamma1 formula used further down, since 1 / 5.753e-12 squared is about
  // 3.021e22. It must come first, because phi, Xdep0, vbi, cdep0, ldeb and acde all read nch.
  if (m->gamma1Given && !m->nchGiven) p->nch = 3.021e22 * (p->gamma1 * m->cox) * (p->gamma1 * m->cox);
  // With nch = 1.7e17 and a nominal temperature of 300.15 K, where ni is about 1.45e10, phi is 2 *
  // 0.025864 * 16.28 = 0.842. The roots and divisions below need phi above zero, hence nch above
  // ni.
  p->phi = 2.0 * Vtm0 * std::log(p->nch / ni);
  p->sqrtPhi = std::sqrt(p->phi);
  p->phis3 = p->sqrtPhi * p->phi;
  p->Xdep0 = std::sqrt(2.07188e-10 / (1.60219e-19 * p->nch * 1e6)) * p->sqrtPhi;
  p->sqrtXdep0 = std::sqrt(p->Xdep0);
  p->litl = std::sqrt(3.0 * p->xj * m->tox);
  p->vbi = Vtm0 * std::log(1.0e20 * p->nch / (ni * ni));
  p->cdep0 = std::sqrt(1.6597727085999998e-29 * p->nch * 1e6 / 2.0 / p->phi);
  p->ldeb = std::sqrt(1.03594e-10 * Vtm0 / (1.60219e-19 * p->nch * 1e6)) / 3.0;
  // The scaling uses the final nch: at 1.7e17 the factor is 8.5 to the power -0.25, about 0.586.
  p->acde *= std::pow(p->nch / 2.0e16, -0.25);

  // Giving either k1 or k2 selects the direct description: the other one gets a fixed value and
  // the doping-related inputs are reported as ignored. With neither, both are computed from
  // gamma1, gamma2, vbx and vbm. The messages repeat for each new geometry, because derive runs
  // once per parameter set.
  if (m->k1Given || m->k2Given) {
    if (!m->k1Given) {
      BSIMprintf("Warning: k1 should be specified with k2.\n");
      p->k1 = 0.53;
    }
    if (!m->k2Given) {
      BSIMprintf("Warning: k2 should be specified with k1.\n");
      p->k2 = -0.0186;
    }
    if (m->nsubGiven) BSIMprintf("Warning: nsub is ignored because k1 or k2 is given.\n");
    if (m->xtGiven) BSIMprintf("Warning: xt is ignored because k1 or k2 is given.\n");
    if (m->vbxGiven) BSIMprintf("Warning: vbx is ignored because k1 or k2 is given.\n");
    if (m->gamma1Given) BSIMprintf("Warning: gamma1 is ignored because k1 or k2 is given.\n");
    if (m->gamma2Given) BSIMprintf("Warning: gamma2 is ignored because k1 or k2 is given.\n");
  } else {
    if (!m->vbxGiven) p->vbx = p->phi - 7.7348e-4 * p->nch * p->xt * p->xt;
    // Body voltages given as positive numbers are turned negative, which keeps phi - vbx and phi -
    // vbm above phi for the roots below.
    if (p->vbx > 0.0) p->vbx = -p->vbx;
    if (p->vbm > 0.0) p->vbm = -p->vbm;
    if (!m->gamma1Given) p->gamma1 = 5.753e-12 * std::sqrt(p->nch) / m->cox;
    if (!m->gamma2Given) p->gamma2 = 5.753e-12 * std::sqrt(p->nsub) / m->cox;
    const double T0 = p->gamma1 - p->gamma2;
    const double T1 = std::sqrt(p->phi - p->vbx) - p->sqrtPhi;
    const double T2 = std::sqrt(p->phi * (p->phi - p->vbm)) - p->phi;
    // k2 must be known before k1, which subtracts its share at vbm. Equal gammas give T0 = 0, so
    // k2 is 0 and k1 equals gamma2.
    p->k2 = T0 * T1 / (2.0 * T2 + p->vbm);
    p->k1 = p->gamma2 - 2.0 * p->k2 * std::sqrt(p->phi - p->vbm);
  }

  // The formula divides by k2 and applies to negative values alone. With k1 = 0.53, k2 = -0.0186
  // and phi = 0.842, T0 is -14.25 and the result about -182, which the limits of -30 and -3 turn
  // into -30. The line after the branches then lowers vbsc to vbm if it lies above it.
  if (p->k2 < 0.0) {
    const double T0 = 0.5 * p->k1 / p->k2;
    p->vbsc = 0.9 * (p->phi - T0 * T0);
    if (p->vbsc > -3.0) p->vbsc = -3.0;
    else if (p->vbsc < -30.0) p->vbsc = -30.0;
  } else {
    p->vbsc = -30.0;
  }
  if (p->vbsc > p->vbm) p->vbsc = p->vbm;

  // A missing vfb is solved from a given vth0; with neither given it is -1.0. The vth0 line below
  // depends on this result, so the two cannot change places. For type 1 with k1 = 0.53 and phi =
  // 0.842 and neither given, vth0 becomes -1 + 0.842 + 0.486 = 0.328.
  if (!m->vfbGiven) {
    p->vfb = m->vth0Given ? m->type * p->vth0 - p->phi - p->k1 * p->sqrtPhi : -1.0;
  }
  if (!m->vth0Given) p->vth0 = m->type * (p->vfb + p->phi + p->k1 * p->sqrtPhi);

  p->k1ox = p->k1 * m->tox / m->toxm;
  p->k2ox = p->k2 * m->tox / m->toxm;

  const double T1 = std::sqrt(kEpsRatio * m->tox * p->Xdep0);
  double T0 = std::exp(-0.5 * p->dsub * p->leff / T1);
  p->theta0vb0 = T0 + 2.0 * T0 * T0;
  T0 = std::exp(-0.5 * p->drout * p->leff / T1);
  p->thetaRout = p->pdiblc1 * (T0 + 2.0 * T0 * T0) + p->pdiblc2;

  // factor1 comes from BSIM3temp and must be set before derive runs. The product is the same
  // characteristic length as T1 above, apart from rounding.
  const double tmp2 = m->factor1 * std::sqrt(p->Xdep0);
  const double tmp1 = p->vbi - p->phi;
  // Below -34 the exponential is replaced by a constant, so very long or wide devices keep a tiny
  // positive factor instead of an underflowing one.
  const auto rolloff = [](double arg) {
    if (arg > -34.0) {
      const double e = std::exp(arg);
      return e * (1.0 + 2.0 * e);
    }
    return kMinExpProduct;
  };
  const double Tw = p->dvt0w * rolloff(-0.5 * p->dvt1w * p->weff * p->leff / tmp2) * tmp1;
  const double Ts = p->dvt0 * rolloff(-0.5 * p->dvt1 * p->leff / tmp2) * tmp1;
  const double T4 = m->tox * p->phi / (p->weff + p->w0);
  const double T5 = p->k1ox * (std::sqrt(1.0 + p->nlx / p->leff) - 1.0) * p->sqrtPhi +
                    (p->kt1 + p->kt1l / p->leff) * (tRatio - 1.0);
  // The zero-bias flat-band voltage is the threshold voltage with the narrow-width, short-channel,
  // lateral doping and temperature shifts accounted for, less phi and the body term. It needs the
  // final vth0, k1 and k1ox.
  p->vfbzb = m->type * p->vth0 - Tw - Ts + p->k3 * T4 + T5 - p->phi - p->k1 * p->sqrtPhi;
}

// A junction's saturation current and its linear-continuation point.
void junctionLimit(const BSIM3model* m, double area, double perimeter, double Nvtm, double* vjm, double* IsEvjm) {
  const double is = m->junctionSatCurrent(area, perimeter);
  // vjm is the voltage where the exponential is * exp(v / Nvtm) reaches ijth + is. With is =
  // 1e-14, ijth = 0.1 and Nvtm = 0.025864 it is about 0.774. Without a saturation current or with
  // ijth at zero, neither output is written.
  if (is > 0.0 && m->ijth > 0.0) {
    *vjm = Nvtm * std::log(m->ijth / is + 1.0);
    *IsEvjm = is * std::exp(*vjm / Nvtm);
  }
}

}  // namespace

void BSIM3freeSizeDependParams(BSIM3model* m) {
  for (BSIM3sizeDependParam* p = m->sizeDependParams; p != nullptr;) {
    // The link is read before the set is freed. Instances still point at the freed sets when this
    // returns, so both callers clear pParam right afterwards.
    BSIM3sizeDependParam* next = p->next;
    checked_free(p);
    p = next;
  }
  m->sizeDependParams = nullptr;
}

int BSIM3temp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM3model*>(mr);
    // The lower limit is written back into the model, so a later pass finds 0.1 and does not
    // repeat the message. It must precede the PhiB calculation below.
    if (m->pb < 0.1) {
      m->pb = 0.1;
      BSIMeprintf("Given pb is less than 0.1. Pb is set to 0.1.\n");
    }
    if (m->pbsw < 0.1) {
      m->pbsw = 0.1;
      BSIMeprintf("Given pbsw is less than 0.1. Pbsw is set to 0.1.\n");
    }
    if (m->pbswg < 0.1) {
      m->pbswg = 0.1;
      BSIMeprintf("Given pbswg is less than 0.1. Pbswg is set to 0.1.\n");
    }
    // Every pass rebuilds the sets at its own temperature.
    BSIM3freeSizeDependParams(m);
    // Clearing the pointers in a loop of their own means that an early error return leaves the
    // instances not yet reached with a null pParam rather than a freed one.
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      static_cast<BSIM3instance*>(ir)->pParam = nullptr;
    }

    const double Tnom = m->tnom, T = circuit->temperature, tRatio = T / Tnom;
    m->vcrit = 0.02586418638455146 * std::log(2266375658099.2793);
    m->factor1 = std::sqrt(kEpsRatio * m->tox);
    const double Vtm0 = kVtPerK * Tnom;
    const double Eg0 = 1.16 - 7.02e-4 * Tnom * Tnom / (Tnom + 1108.0);
    // The intrinsic density is taken at the nominal temperature, not the circuit's. At 300.15 K
    // the exponent nearly cancels and ni is about 1.45e10.
    const double ni = 1.45e10 * (Tnom / 300.15) * std::sqrt(Tnom / 300.15) * std::exp(21.5565981 - Eg0 / (2.0 * Vtm0));
    m->vtm = kVtPerK * T;
    const double Eg = 1.16 - 7.02e-4 * T * T / (T + 1108.0);
    // At equal temperatures the exponent would be zero and the factor 1, so the densities are
    // copied without a rounding error.
    if (T != Tnom) {
      const double f = std::exp((Eg0 / Vtm0 - Eg / m->vtm + m->xti * std::log(tRatio)) / m->nj);
      m->jctTempSatCurDensity = m->js * f;
      m->jctSidewallTempSatCurDensity = m->jsw * f;
    } else {
      m->jctTempSatCurDensity = m->js;
      m->jctSidewallTempSatCurDensity = m->jsw;
    }
    if (m->jctTempSatCurDensity < 0.0) m->jctTempSatCurDensity = 0.0;
    if (m->jctSidewallTempSatCurDensity < 0.0) m->jctSidewallTempSatCurDensity = 0.0;

    const double dT = T - m->tnom;
    // The capacitance varies linearly with temperature until the factor would turn negative. With
    // tc = -0.01, dT = 50 gives half the value, while dT = 150 would give -0.5, so a positive
    // capacitance is set to zero with a message.
    const auto clampCap = [](double c, double tc, double dT, double* out, const char* text) {
      if (tc * dT >= -1.0) {
        *out = c * (1.0 + tc * dT);
      } else if (c > 0.0) {
        *out = 0.0;
        BSIMeprintf("%s", text);
      }
    };
    clampCap(m->cj, m->tcj, dT, &m->unitAreaJctCap,
             "Temperature effect has caused cj to be negative. Cj is clamped to zero.\n");
    clampCap(m->cjsw, m->tcjsw, dT, &m->unitLengthSidewallJctCap,
             "Temperature effect has caused cjsw to be negative. Cjsw is clamped to zero.\n");
    clampCap(m->cjswg, m->tcjswg, dT, &m->unitLengthGateSidewallJctCap,
             "Temperature effect has caused cjswg to be negative. Cjswg is clamped to zero.\n");
    m->PhiB = m->pb - m->tvj * dT;
    if (m->PhiB < 0.01) {
      m->PhiB = 0.01;
      BSIMeprintf("Temperature effect has caused pb to be less than 0.01. Pb is clamped to 0.01.\n");
    }
    m->PhiBSW = m->pbsw - m->tpbsw * dT;
    if (m->PhiBSW <= 0.01) {
      m->PhiBSW = 0.01;
      BSIMeprintf("Temperature effect has caused pbsw to be less than 0.01. Pbsw is clamped to 0.01.\n");
    }
    m->PhiBSWG = m->pbswg - m->tpbswg * dT;
    if (m->PhiBSWG <= 0.01) {
      m->PhiBSWG = 0.01;
      BSIMeprintf("Temperature effect has caused pbswg to be less than 0.01. Pbswg is clamped to 0.01.\n");
    }

    // tail is the link that receives the next new set. It starts at the list head, which the call
    // above emptied, so sets stand in the order in which their geometries first appear.
    BSIM3sizeDependParam** tail = &m->sizeDependParams;
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      const double Length = h->l * m->lmlt + m->xl, Width = h->w * m->wmlt + m->xw;
      BSIM3sizeDependParam* found = nullptr;
      for (BSIM3sizeDependParam* p = m->sizeDependParams; p != nullptr; p = p->next) {
        // An exact comparison works because equal drawn sizes pass through the same arithmetic
        // with the same model factors and give identical results.
        if (p->Length == Length && p->Width == Width) {
          found = p;
          break;
        }
      }
      if (found != nullptr) {
        found->refCount++;
        h->pParam = found;
      } else {
        // next is not assigned here, so the search loop needs the allocation to come back zeroed
        // for the list to end at the newest set.
        auto* p = static_cast<BSIM3sizeDependParam*>(checked_alloc(sizeof(BSIM3sizeDependParam)));
        if (p == nullptr) return ERR_NO_MEMORY;
        // Joins the list at once: a failed pass leaves it there to be freed
        // with the others.
        *tail = p;
        tail = &p->next;
        p->refCount = 1;
        p->Length = Length;
        p->Width = Width;
        h->pParam = p;
        if (!sizeAndBin(m, h, p, tRatio)) {
          h->pParam = nullptr;
          return ERR_BAD_PARAM;
        }
        // The check runs between binning and derive, so it sees the binned, temperature-adjusted
        // values before the doping-derived ones exist. A verdict of 1 warns and goes on, while 2
        // ends the pass.
        const int verdict = BSIM3checkModel(m, h, circuit);
        if (verdict == 1) {
          BSIMengineMessage(MSG_WARNING, " during BSIM3V3.2 parameter checking for %s in device %s", m->name,
                            h->name);
        } else if (verdict == 2) {
          BSIMengineMessage(MSG_FATAL, " during BSIM3V3.2 parameter checking for %s in device %s", m->name,
                            h->name);
          h->pParam = nullptr;
          return ERR_BAD_PARAM;
        }
        derive(m, p, Vtm0, ni, tRatio);
      }

      const BSIM3sizeDependParam* p = h->pParam;
      // These values depend on the instance's own squares, areas and perimeters, so they are
      // computed even when the set is shared. For rsh = 10 and nrd = 2 the conductance is 0.05; a
      // zero product gives 0 instead of a division by zero.
      h->drainConductance = m->rsh * h->nrd > 0.0 ? 1.0 / (m->rsh * h->nrd) : 0.0;
      h->sourceConductance = m->rsh * h->nrs > 0.0 ? 1.0 / (m->rsh * h->nrs) : 0.0;
      h->cgso = p->cgso;
      h->cgdo = p->cgdo;
      const double Nvtm = m->vtm * m->nj;
      junctionLimit(m, h->as, h->ps, Nvtm, &h->vjsm, &h->IsEvjsm);
      junctionLimit(m, h->ad, h->pd, Nvtm, &h->vjdm, &h->IsEvjdm);
    }
  }
  return OK;
}
