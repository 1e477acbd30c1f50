// Level 3 MOSFET: parameters, set-up, temperature pass and the drain-current
// equations; every other routine is the shared MOSFET frame's.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "devices/mos/common/mosdual.h"
#include "devices/mos/mos3/mos3defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

constexpr double kPi = 3.141592653589793;

const MOSmodelField kFields[] = {
    {MOS3_MOD_VTO, &MOSmodel::vto, MOSG_VTO},       {MOS3_MOD_KP, &MOSmodel::kp, MOSG_KP},
    {MOS3_MOD_GAMMA, &MOSmodel::gamma, MOSG_GAMMA}, {MOS3_MOD_PHI, &MOSmodel::phi, MOSG_PHI},
    {MOS3_MOD_RD, &MOSmodel::rd, MOSG_RD},          {MOS3_MOD_RS, &MOSmodel::rs, MOSG_RS},
    {MOS3_MOD_CBD, &MOSmodel::cbd, MOSG_CBD},       {MOS3_MOD_CBS, &MOSmodel::cbs, MOSG_CBS},
    {MOS3_MOD_IS, &MOSmodel::is, MOSG_IS},          {MOS3_MOD_PB, &MOSmodel::pb, MOSG_PB},
    {MOS3_MOD_CGSO, &MOSmodel::cgso, MOSG_CGSO},    {MOS3_MOD_CGDO, &MOSmodel::cgdo, MOSG_CGDO},
    {MOS3_MOD_CGBO, &MOSmodel::cgbo, MOSG_CGBO},    {MOS3_MOD_RSH, &MOSmodel::rsh, MOSG_RSH},
    {MOS3_MOD_CJ, &MOSmodel::cj, MOSG_CJ},          {MOS3_MOD_MJ, &MOSmodel::mj, MOSG_MJ},
    {MOS3_MOD_CJSW, &MOSmodel::cjsw, MOSG_CJSW},    {MOS3_MOD_MJSW, &MOSmodel::mjsw, MOSG_MJSW},
    {MOS3_MOD_JS, &MOSmodel::js, MOSG_JS},          {MOS3_MOD_TOX, &MOSmodel::tox, MOSG_TOX},
    {MOS3_MOD_LD, &MOSmodel::ld, MOSG_LD},          {MOS3_MOD_U0, &MOSmodel::u0, MOSG_U0},
    {MOS3_MOD_FC, &MOSmodel::fc, MOSG_FC},          {MOS3_MOD_NSUB, &MOSmodel::nsub, MOSG_NSUB},
    {MOS3_MOD_NSS, &MOSmodel::nss, MOSG_NSS},       {MOS3_MOD_ETA, &MOSmodel::eta, MOSG_ETA},
    {MOS3_MOD_NFS, &MOSmodel::nfs, MOSG_NFS},       {MOS3_MOD_THETA, &MOSmodel::theta, MOSG_THETA},
    {MOS3_MOD_VMAX, &MOSmodel::vmax, MOSG_VMAX},    {MOS3_MOD_KAPPA, &MOSmodel::kappa, MOSG_KAPPA},
    {MOS3_MOD_XJ, &MOSmodel::xj, MOSG_XJ},          {MOS3_MOD_KF, &MOSmodel::kf, MOSG_KF},
    {MOS3_MOD_AF, &MOSmodel::af, MOSG_AF},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

const MOSdefault kDefaults[] = {
    {&MOSmodel::ld, MOSG_LD, 0.0},       {&MOSmodel::js, MOSG_JS, 0.0},       {&MOSmodel::is, MOSG_IS, 1e-14},
    {&MOSmodel::rd, MOSG_RD, 0.0},       {&MOSmodel::rs, MOSG_RS, 0.0},       {&MOSmodel::rsh, MOSG_RSH, 0.0},
    {&MOSmodel::kp, MOSG_KP, 2e-5},      {&MOSmodel::cgso, MOSG_CGSO, 0.0},   {&MOSmodel::cgdo, MOSG_CGDO, 0.0},
    {&MOSmodel::cgbo, MOSG_CGBO, 0.0},   {&MOSmodel::vto, MOSG_VTO, 0.0},     {&MOSmodel::cbd, MOSG_CBD, 0.0},
    {&MOSmodel::cbs, MOSG_CBS, 0.0},     {&MOSmodel::cj, MOSG_CJ, 0.0},       {&MOSmodel::cjsw, MOSG_CJSW, 0.0},
    {&MOSmodel::pb, MOSG_PB, 0.8},       {&MOSmodel::mj, MOSG_MJ, 0.5},       {&MOSmodel::mjsw, MOSG_MJSW, 0.33},
    {&MOSmodel::fc, MOSG_FC, 0.5},       {&MOSmodel::phi, MOSG_PHI, 0.6},     {&MOSmodel::gamma, MOSG_GAMMA, 0.0},
    {&MOSmodel::delta, MOSG_DELTA, 0.0}, {&MOSmodel::vmax, MOSG_VMAX, 0.0},   {&MOSmodel::xj, MOSG_XJ, 0.0},
    {&MOSmodel::nfs, MOSG_NFS, 0.0},     {&MOSmodel::eta, MOSG_ETA, 0.0},     {&MOSmodel::theta, MOSG_THETA, 0.0},
    {&MOSmodel::kappa, MOSG_KAPPA, 0.2}, {&MOSmodel::tox, MOSG_TOX, 1e-7},    {&MOSmodel::kf, MOSG_KF, 0.0},
    {&MOSmodel::af, MOSG_AF, 1.0},
};

}  // namespace

int MOS3param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return MOSparam(MOScanonicalId(id), value, static_cast<MOSinstance*>(instance), true);
}

int MOS3mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<MOSmodel*>(model);
  switch (id) {
    case MOS3_MOD_TPG:
      m->tpg = value->iValue;
      m->mark(MOSG_TPG);
      return OK;
    case MOS3_MOD_NMOS: MOSsetType(m, value, 1); return OK;
    case MOS3_MOD_PMOS: MOSsetType(m, value, -1); return OK;
    case MOS3_MOD_TNOM:
      m->tnom = value->rValue + kMosCelsius;
      m->mark(MOSG_TNOM);
      return OK;
    case MOS3_MOD_DELTA:
      m->delta = value->rValue;
      m->mark(MOSG_DELTA);
      return OK;
    default:
      return MOSsetModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS3ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const int canonical = MOScanonicalId(id);
  if (canonical == MOS_SENS_L_ID || canonical == MOS_SENS_W_ID) return ERR_BAD_PARAM;
  auto* here = static_cast<MOSinstance*>(instance);
  if (canonical == MOS_GM || canonical == MOS_GDS || canonical == MOS_GMBS) {
    MOSsmallSignalAsked(circuit, here, MOS3evaluate);
  }
  return MOSask(circuit, here, canonical, value, "MOS3ask.c");
}

int MOS3mAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const MOSmodel*>(model);
  switch (id) {
    case MOS3_MOD_TPG: value->iValue = m->tpg; return OK;
    // "delta" answers the narrow-width factor derived from it, "input_delta" the value given.
    case MOS3_MOD_DELTA: value->rValue = m->narrowFactor; return OK;
    case MOS3_MOD_INPUT_DELTA: value->rValue = m->delta; return OK;
    case MOS3_MOD_XD: value->rValue = m->xd; return OK;
    case MOS3_MOD_ALPHA: value->rValue = m->alpha; return OK;
    case MOS3_MOD_TNOM: value->rValue = m->tnom - kMosCelsius; return OK;
    case MOS3_MOD_TYPE: MOSaskType(m, value); return OK;
    default:
      return MOSaskModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS3setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  return MOSsetupLevel(matrix, models, circuit, stateCount, kDefaults, static_cast<int>(std::size(kDefaults)), true);
}

int MOS3temp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    if (!model->isGiven(MOSG_TNOM)) model->tnom = circuit->nominalTemperature;
    const MOSnominal nominal = MOSnominalTerms(model->tnom);
    MOSlimitFc(model);
    // An oxide thickness of 0 leaves no oxide capacitance: the electrical
    // parameters stay as given (or defaulted), as at level 1.
    model->cox = model->tox > 0 ? kMosEpsOx / model->tox : 0.0;
    if (!model->isGiven(MOSG_U0)) model->u0 = 600;
    if (!model->isGiven(MOSG_KP) && model->cox > 0) model->kp = model->u0 * model->cox * 1e-4;
    if (model->isGiven(MOSG_NSUB) && model->cox > 0) {
      if (const int rc = MOSdopingDefaults(model, nominal, "%s: Nsub < Ni ")) return rc;
      model->alpha = 2 * kMosEpsSi / (kMosCharge * model->nsub * 1e6);
      model->xd = std::sqrt(model->alpha);
    }
    model->narrowFactor = model->cox > 0 ? model->delta * 0.5 * kPi * kMosEpsSi / model->cox : 0.0;
    // The junction charge above fc pb(T) continues the depletion charge below
    // it, whose potential is pb(T): its coefficients take pb(T) too. With the
    // model's pb they would meet it with a jump in charge and capacitance at
    // any temperature but tnom, and a junction biased near fc pb(T) (a node
    // pushed past the supply) could then find no consistent charge.
    const MOStempRules rules{model->kp, false, true};
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      MOSseriesConductances(model, here, false);
      MOSinstanceTemp(circuit, model, here, nominal, rules);
      if (const int rc = MOScheckLength(model, here, here->name)) return rc;
    }
  }
  return OK;
}

namespace {

// The drain current, computed once on values that carry their slopes in the
// device's own vgs, vds and vbs (the exact derivatives of the current, for
// the Newton matrix), beside the model's own conductances: the small-signal
// values the model defines, whose weak-inversion and saturation slopes only
// approximate the current's derivatives. Those are formed from the values
// of the same intermediate quantities, step by step as the model chains
// them. Without ms (model slopes) the exact slopes stand in for them, and
// nothing of the model's own is computed.
template <bool ms>
void channel(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
             MOSchannel* out) {
  using mosdual::Dv;
  using mosdual::larger;
  using mosdual::smaller;
  const Dv vb{bias.mode > 0 ? bias.vbs : bias.vbd, 0, 0, 1};
  const Dv vg{bias.mode > 0 ? bias.vgs : bias.vgd, 1, 0, 0};
  const Dv vdsm{bias.mode * bias.vds, 0, 1, 0};
  const double vt = bias.vt;
  const double leff = here->l - 2 * model->ld;
  const double oxideCap = model->cox * leff * here->w;
  const double beta = here->tkp * here->w / leff;
  const double phi = here->tphi;
  const double w = here->w;
  const double narrow = model->narrowFactor;

  // Static feedback: the drain lowers the threshold.
  const double eta = model->cox > 0 ? model->eta * 8.15e-22 / (model->cox * leff * leff * leff) : 0.0;

  // Square root of the surface potential at the source, linearised for a
  // forward-biased bulk.
  Dv phibs, sqphbs;
  double dsqdvb = 0.0;
  if (vb.v <= 0) {
    phibs = phi - vb;
    sqphbs = sqrt(phibs);
    dsqdvb = -0.5 / sqphbs.v;
  } else {
    const double sqphis = std::sqrt(phi);
    const double sqphs3 = phi * sqphis;
    sqphbs = sqphis / (1 + vb / (phi + phi));
    phibs = sqphbs * sqphbs;
    dsqdvb = -phibs.v / (sqphs3 + sqphs3);
  }

  // Short-channel reduction of the body effect from the junction depth.
  Dv fshort = 1.0;
  double dfsdvb = 0.0;
  if (model->xj != 0 && model->xd != 0) {
    const Dv wps = model->xd * sqphbs;
    const double xjonxl = model->xj / leff;
    const double djonxj = model->ld / model->xj;
    const Dv wponxj = wps / model->xj;
    const Dv wconxj = 0.0631353 + 0.8013292 * wponxj - 0.01110777 * wponxj * wponxj;
    const Dv arga = wconxj + djonxj;
    const Dv argc = wponxj / (1 + wponxj);
    const Dv argb = sqrt(1 - argc * argc);
    fshort = 1 - xjonxl * (arga * argb - djonxj);
    if (ms) {
      const double dwpdvb = model->xd * dsqdvb;
      const double dadvb = (0.8013292 - 0.01110777 * (wponxj.v + wponxj.v)) * dwpdvb / model->xj;
      const double dbdvb = -argc.v * argc.v * (1 - argc.v) * dwpdvb / (argb.v * wps.v);
      dfsdvb = -xjonxl * (dadvb * argb.v + arga.v * dbdvb);
    }
  }

  // Body effect with the narrow-width term.
  const Dv gammas = model->gamma * fshort;
  const Dv fbodys = 0.5 * gammas / (sqphbs + sqphbs);
  const Dv fbody = fbodys + narrow / w;
  const Dv qbonco = gammas * sqphbs + narrow * phibs / w;
  double onfbdy = 0.0, dfbdvb = 0.0, dqbdvb = 0.0;
  if (ms) {
    onfbdy = 1 / (1 + fbody.v);
    dfbdvb = -fbodys.v * dsqdvb / sqphbs.v + fbodys.v * dfsdvb / fshort.v;
    dqbdvb = gammas.v * dsqdvb + model->gamma * dfsdvb * sqphbs.v - narrow / w;
  }
  const Dv vbix = here->tvbi * model->type - eta * vdsm;
  const Dv vth = vbix + qbonco;
  const double dvtdvd = -eta;
  const double dvtdvb = dqbdvb;

  // Turn-on voltage: above threshold by n vt with weak inversion.
  Dv von = vth, xn = 1.0;
  double dxndvb = 0.0, dvodvd = 0.0, dvodvb = 0.0;
  const bool weak = model->nfs != 0 && oxideCap != 0;
  if (weak) {
    const double csonco = kMosCharge * model->nfs * 1e4 * leff * w / oxideCap;
    xn = 1 + csonco + qbonco / (phibs + phibs);
    von = vth + vt * xn;
    if (ms) {
      dxndvb = dqbdvb / (phibs.v + phibs.v) - qbonco.v * dsqdvb / (phibs.v * sqphbs.v);
      dvodvd = dvtdvd;
      dvodvb = dvtdvb + vt * dxndvb;
    }
  } else if (vg.v <= von.v) {
    out->von = von.v;
    return;
  }
  out->von = von.v;

  const Dv vgsx = larger(vg, von);

  // Mobility modulation by the gate field.
  const Dv onfg = 1 + model->theta * (vgsx - vth);
  const Dv fgate = 1 / onfg;
  const Dv us = here->tu0 * 1e-4 * fgate;
  const double dfgdvg = -model->theta * fgate.v * fgate.v;
  const double dfgdvd = -dfgdvg * dvtdvd;
  const double dfgdvb = -dfgdvg * dvtdvb;

  // Saturation voltage, with velocity saturation when vmax is positive.
  Dv vdsat = (vgsx - vth) / (1 + fbody);
  Dv onvdsc = 0.0;
  double dvsdvg = 0.0, dvsdvd = 0.0, dvsdvb = 0.0;
  if (model->vmax <= 0) {
    if (ms) {
      dvsdvg = onfbdy;
      dvsdvd = -dvsdvg * dvtdvd;
      dvsdvb = -dvsdvg * dvtdvb - vdsat.v * dfbdvb * onfbdy;
    }
  } else {
    const Dv vdsc = leff * model->vmax / us;
    onvdsc = 1 / vdsc;
    const Dv arga = vdsat;
    const Dv argb = sqrt(arga * arga + vdsc * vdsc);
    vdsat = arga + vdsc - argb;
    if (ms) {
      const double dvsdga = (1 - arga.v / argb.v) * onfbdy;
      dvsdvg = dvsdga - (1 - vdsc.v / argb.v) * vdsc.v * dfgdvg * onfg.v;
      dvsdvd = -dvsdvg * dvtdvd;
      dvsdvb = -dvsdvg * dvtdvb - arga.v * dvsdga * dfbdvb;
    }
  }
  out->vdsat = vdsat.v;

  const Dv vdsx = smaller(vdsm, vdsat);
  if (vdsx.v == 0) {
    // No current: the model's conductance is the linear region's slope at
    // vds = 0, and it stands in the Newton matrix too.
    out->gds = beta * fgate.v * (vgsx.v - vth.v);
    if (weak && vg.v < von.v) out->gds *= std::exp((vg.v - von.v) / (vt * xn.v));
    out->jgds = out->gds;
    return;
  }

  // Current below saturation, reduced by velocity saturation.
  const Dv cdnorm = (vgsx - vth - 0.5 * (1 + fbody) * vdsx) * vdsx;
  Dv idrain = beta * fgate * cdnorm;
  double gm = 0.0, gds = 0.0, gmbs = 0.0;
  if (ms) {
    const double dcodvb = -dvtdvb - 0.5 * dfbdvb * vdsx.v;
    const double cd1 = beta * cdnorm.v;
    const double betaf = beta * fgate.v;
    gm = betaf * vdsx.v + dfgdvg * cd1;
    gds = betaf * (vgsx.v - vth.v - (1 + fbody.v + dvtdvd) * vdsx.v) + dfgdvd * cd1;
    gmbs = betaf * (dcodvb * vdsx.v);
  }
  Dv fdrain = 1.0;
  double dfddvg = 0.0, dfddvd = 0.0, dfddvb = 0.0;
  if (model->vmax > 0) {
    const double idrainBefore = idrain.v;
    fdrain = 1 / (1 + vdsx * onvdsc);
    idrain = fdrain * idrain;
    if (ms) {
      const double fd2 = fdrain.v * fdrain.v;
      const double arga = fd2 * vdsx.v * onvdsc.v * onfg.v;
      dfddvg = -dfgdvg * arga;
      dfddvd = -dfgdvd * arga - fd2 * onvdsc.v;
      dfddvb = -dfgdvb * arga;
      gm = fdrain.v * gm + dfddvg * idrainBefore;
      gds = fdrain.v * gds + dfddvd * idrainBefore;
      gmbs = fdrain.v * gmbs + dfddvb * idrainBefore;
    }
  }

  // Saturation: the current at vdsat, raised by the shortening of the
  // channel. With velocity saturation and no depletion factor there is no
  // shortening, and the model's slopes stay as they are.
  double gds0 = 0.0;
  if (vdsm.v > vdsat.v) {
    Dv delxl = 0.0;
    double dldvd = 0.0, ddldvg = 0.0, ddldvd = 0.0, ddldvb = 0.0;
    if (model->vmax <= 0) {
      const Dv arg = model->kappa * (vdsm - vdsat) * model->alpha;
      if (arg.v > 0) delxl = sqrt(arg);
      if (ms) {
        dldvd = delxl.v > 0 ? 0.5 * delxl.v / (vdsm.v - vdsat.v) : 0.0;
        ddldvd = -dldvd;
      }
    } else if (model->alpha != 0) {
      const Dv& cdsat = idrain;
      const Dv gdsat = larger(1e-12, cdsat * (1 - fdrain) * onvdsc);
      const bool badmos3 = (circuit->optionFlags & OPTFLAG_BADMOS3) != 0;
      const Dv emax = badmos3 ? cdsat / (leff * gdsat) : model->kappa * cdsat / (leff * gdsat);
      const Dv arga = 0.5 * emax * model->alpha;
      const double argc = model->kappa * model->alpha;
      const Dv argb = sqrt(arga * arga + argc * (vdsm - vdsat));
      delxl = argb - arga;
      if (ms) {
        const double gdoncd = gdsat.v / cdsat.v;
        const double gdonfd = gdsat.v / (1 - fdrain.v);
        const double gdonfg = gdsat.v * onfg.v;
        const double dgdvg = gdoncd * gm - gdonfd * dfddvg + gdonfg * dfgdvg;
        const double dgdvd = gdoncd * gds - gdonfd * dfddvd + gdonfg * dfgdvd;
        const double dgdvb = gdoncd * gmbs - gdonfd * dfddvb + gdonfg * dfgdvb;
        const double emoncd = emax.v / cdsat.v;
        const double emongd = emax.v / gdsat.v;
        const double demdvg = emoncd * gm - emongd * dgdvg;
        const double demdvd = emoncd * gds - emongd * dgdvd;
        const double demdvb = emoncd * gmbs - emongd * dgdvb;
        dldvd = argc / (argb.v + argb.v);
        const double dldem = 0.5 * (arga.v / argb.v - 1) * model->alpha;
        ddldvg = dldem * demdvg;
        ddldvd = dldem * demdvd - dldvd;
        ddldvb = dldem * demdvb;
      }
    }
    // Punch-through: the shortening never reaches the whole channel.
    if (delxl.v > 0.5 * leff) {
      delxl = leff - leff * leff / (4 * delxl);
      const double a = 4 * (leff - delxl.v) * (leff - delxl.v) / (leff * leff);
      ddldvg *= a;
      ddldvd *= a;
      ddldvb *= a;
      dldvd *= a;
    }
    idrain = idrain / (1 - delxl / leff);
    if (ms && (model->vmax <= 0 || model->alpha != 0)) {
      const double xlfact = 1 / (1 - delxl.v / leff);
      const double diddl = idrain.v / (leff - delxl.v);
      gm = gm * xlfact + diddl * ddldvg;
      gds0 = gds * xlfact + diddl * ddldvd;
      gmbs = gmbs * xlfact + diddl * ddldvb;
      gm += gds0 * dvsdvg;
      gmbs += gds0 * dvsdvb;
      gds = gds0 * dvsdvd + diddl * dldvd;
    }
  }

  // Weak inversion below the turn-on voltage.
  if (vg.v < von.v) {
    const Dv wfact = exp((vg - von) / (vt * xn));
    idrain = idrain * wfact;
    if (ms) {
      const double onxn = 1 / xn.v;
      const double ondvt = onxn / vt;
      const double gms = gm * wfact.v;
      const double gmw = idrain.v * ondvt;
      const bool beyond = vdsm.v > vdsat.v;
      gm = gmw;
      if (beyond) gm += gds0 * dvsdvg * wfact.v;
      gds = gds * wfact.v + (gms - gmw) * dvodvd;
      gmbs = gmbs * wfact.v + (gms - gmw) * dvodvb - gmw * (vg.v - von.v) * onxn * dxndvb;
    }
  }
  out->cdrain = idrain.v;
  if (!ms) {
    gm = idrain.g;
    gds = idrain.d;
    gmbs = idrain.b;
  }
  out->gm = gm;
  out->gds = gds;
  out->gmbs = gmbs;
  if (bias.vds == 0) {
    // At vds = 0 the model's slope of the linear region stands.
    out->jgm = gm;
    out->jgds = gds;
    out->jgmbs = gmbs;
    return;
  }
  out->jgm = idrain.g;
  out->jgds = idrain.d;
  out->jgmbs = idrain.b;
}

}  // namespace

void MOS3evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out) {
  *out = MOSchannel{};
  if (bias.modelSlopes) {
    channel<true>(circuit, model, here, bias, out);
  } else {
    channel<false>(circuit, model, here, bias, out);
  }
}

int MOS3load(ModelRecord* models, EngineCircuit* circuit) { return MOSload(models, circuit, MOS3evaluate, true); }
