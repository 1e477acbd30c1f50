// Level 2 MOSFET: parameters, set-up, temperature pass and the drain-current
// equations; every other routine is the shared MOSFET frame's.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "devices/mos/common/mosdual.h"
#include "devices/mos/mos2/mos2defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

constexpr double kPi = 3.141592653589793;

const MOSmodelField kFields[] = {
    {MOS2_MOD_VTO, &MOSmodel::vto, MOSG_VTO},          {MOS2_MOD_KP, &MOSmodel::kp, MOSG_KP},
    {MOS2_MOD_GAMMA, &MOSmodel::gamma, MOSG_GAMMA},    {MOS2_MOD_PHI, &MOSmodel::phi, MOSG_PHI},
    {MOS2_MOD_LAMBDA, &MOSmodel::lambda, MOSG_LAMBDA}, {MOS2_MOD_RD, &MOSmodel::rd, MOSG_RD},
    {MOS2_MOD_RS, &MOSmodel::rs, MOSG_RS},             {MOS2_MOD_CBD, &MOSmodel::cbd, MOSG_CBD},
    {MOS2_MOD_CBS, &MOSmodel::cbs, MOSG_CBS},          {MOS2_MOD_IS, &MOSmodel::is, MOSG_IS},
    {MOS2_MOD_PB, &MOSmodel::pb, MOSG_PB},             {MOS2_MOD_CGSO, &MOSmodel::cgso, MOSG_CGSO},
    {MOS2_MOD_CGDO, &MOSmodel::cgdo, MOSG_CGDO},       {MOS2_MOD_CGBO, &MOSmodel::cgbo, MOSG_CGBO},
    {MOS2_MOD_CJ, &MOSmodel::cj, MOSG_CJ},             {MOS2_MOD_MJ, &MOSmodel::mj, MOSG_MJ},
    {MOS2_MOD_CJSW, &MOSmodel::cjsw, MOSG_CJSW},       {MOS2_MOD_MJSW, &MOSmodel::mjsw, MOSG_MJSW},
    {MOS2_MOD_JS, &MOSmodel::js, MOSG_JS},             {MOS2_MOD_TOX, &MOSmodel::tox, MOSG_TOX},
    {MOS2_MOD_LD, &MOSmodel::ld, MOSG_LD},             {MOS2_MOD_RSH, &MOSmodel::rsh, MOSG_RSH},
    {MOS2_MOD_U0, &MOSmodel::u0, MOSG_U0},             {MOS2_MOD_FC, &MOSmodel::fc, MOSG_FC},
    {MOS2_MOD_NSUB, &MOSmodel::nsub, MOSG_NSUB},       {MOS2_MOD_NSS, &MOSmodel::nss, MOSG_NSS},
    {MOS2_MOD_NFS, &MOSmodel::nfs, MOSG_NFS},          {MOS2_MOD_DELTA, &MOSmodel::delta, MOSG_DELTA},
    {MOS2_MOD_UEXP, &MOSmodel::uexp, MOSG_UEXP},       {MOS2_MOD_VMAX, &MOSmodel::vmax, MOSG_VMAX},
    {MOS2_MOD_XJ, &MOSmodel::xj, MOSG_XJ},             {MOS2_MOD_NEFF, &MOSmodel::neff, MOSG_NEFF},
    {MOS2_MOD_UCRIT, &MOSmodel::ucrit, MOSG_UCRIT},    {MOS2_MOD_KF, &MOSmodel::kf, MOSG_KF},
    {MOS2_MOD_AF, &MOSmodel::af, MOSG_AF},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

const MOSdefault kDefaults[] = {
    {&MOSmodel::ld, MOSG_LD, 0.0},         {&MOSmodel::js, MOSG_JS, 0.0},         {&MOSmodel::is, MOSG_IS, 1e-14},
    {&MOSmodel::rd, MOSG_RD, 0.0},         {&MOSmodel::rs, MOSG_RS, 0.0},         {&MOSmodel::rsh, MOSG_RSH, 0.0},
    {&MOSmodel::cgso, MOSG_CGSO, 0.0},     {&MOSmodel::cgdo, MOSG_CGDO, 0.0},     {&MOSmodel::cgbo, MOSG_CGBO, 0.0},
    {&MOSmodel::vto, MOSG_VTO, 0.0},       {&MOSmodel::pb, MOSG_PB, 0.8},         {&MOSmodel::cbd, MOSG_CBD, 0.0},
    {&MOSmodel::cbs, MOSG_CBS, 0.0},       {&MOSmodel::cjsw, MOSG_CJSW, 0.0},     {&MOSmodel::mj, MOSG_MJ, 0.5},
    {&MOSmodel::mjsw, MOSG_MJSW, 0.33},    {&MOSmodel::fc, MOSG_FC, 0.5},         {&MOSmodel::phi, MOSG_PHI, 0.6},
    {&MOSmodel::lambda, MOSG_LAMBDA, 0.0}, {&MOSmodel::gamma, MOSG_GAMMA, 0.0},   {&MOSmodel::delta, MOSG_DELTA, 0.0},
    {&MOSmodel::uexp, MOSG_UEXP, 0.0},     {&MOSmodel::ucrit, MOSG_UCRIT, 1e4},   {&MOSmodel::vmax, MOSG_VMAX, 0.0},
    {&MOSmodel::xj, MOSG_XJ, 0.0},         {&MOSmodel::neff, MOSG_NEFF, 1.0},     {&MOSmodel::nfs, MOSG_NFS, 0.0},
    {&MOSmodel::kf, MOSG_KF, 0.0},         {&MOSmodel::af, MOSG_AF, 1.0},
};

}  // namespace

int MOS2param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return MOSparam(MOScanonicalId(id), value, static_cast<MOSinstance*>(instance), false);
}

int MOS2mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<MOSmodel*>(model);
  switch (id) {
    case MOS2_MOD_TPG:
      m->tpg = value->iValue;
      m->mark(MOSG_TPG);
      return OK;
    case MOS2_MOD_NMOS: MOSsetType(m, value, 1); return OK;
    case MOS2_MOD_PMOS: MOSsetType(m, value, -1); return OK;
    case MOS2_MOD_TNOM:
      m->tnom = value->rValue + kMosCelsius;
      m->mark(MOSG_TNOM);
      return OK;
    default:
      return MOSsetModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS2ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const int canonical = MOScanonicalId(id);
  if (canonical == MOS_IC || canonical == MOS_SENS_L_ID || canonical == MOS_SENS_W_ID) return ERR_BAD_PARAM;
  auto* here = static_cast<MOSinstance*>(instance);
  if (canonical == MOS_GM || canonical == MOS_GDS || canonical == MOS_GMBS) {
    MOSsmallSignalAsked(circuit, here, MOS2evaluate);
  }
  return MOSask(circuit, here, canonical, value, "MOS2ask.c");
}

int MOS2mAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const MOSmodel*>(model);
  switch (id) {
    case MOS2_MOD_TPG: value->iValue = m->tpg; return OK;
    case MOS2_MOD_TNOM: value->rValue = m->tnom - kMosCelsius; return OK;
    case MOS2_MOD_TYPE: MOSaskType(m, value); return OK;
    default:
      return MOSaskModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS2setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  return MOSsetupLevel(matrix, models, circuit, stateCount, kDefaults, static_cast<int>(std::size(kDefaults)), false);
}

int MOS2temp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    if (!model->isGiven(MOSG_TNOM)) model->tnom = circuit->nominalTemperature;
    const MOSnominal nominal = MOSnominalTerms(model->tnom);
    MOSlimitFc(model);
    if (!model->isGiven(MOSG_TOX)) model->tox = 1e-7;
    // An oxide thickness of 0 leaves no oxide capacitance (and no division
    // by it): the model then keeps the level 1 default transconductance.
    model->cox = model->tox > 0 ? kMosEpsOx / model->tox : 0.0;
    if (!model->isGiven(MOSG_U0)) model->u0 = 600;
    if (!model->isGiven(MOSG_KP)) model->kp = model->cox > 0 ? model->u0 * 1e-4 * model->cox : 2e-5;
    if (model->isGiven(MOSG_NSUB) && model->cox > 0) {
      if (const int rc = MOSdopingDefaults(model, nominal, "%s: Nsub < Ni")) return rc;
      model->xd = std::sqrt(2 * kMosEpsSi / (kMosCharge * model->nsub * 1e6));
    }
    if (!model->isGiven(MOSG_CJ)) {
      model->cj = model->isGiven(MOSG_NSUB) && model->nsub > 0 && model->pb > 0
                      ? std::sqrt(kMosEpsSi * kMosCharge * model->nsub * 1e6 / (2 * model->pb))
                      : 0.0;
    }
    const MOStempRules rules{model->kp, true, true};
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      here->mode = 1;
      here->von = 0.0;
      MOSinstanceTemp(circuit, model, here, nominal, rules);
      MOSseriesConductances(model, here, false);
      if (const int rc = MOScheckLength(model, here, here->name)) return rc;
    }
  }
  return OK;
}

namespace {

// The smallest positive root of x^4 + a1 x^3 + b1 x^2 + c1 x + d1 whose
// polynomial value is within 1e-6 of 0, by Ferrari's resolvent cubic; -1
// when there is none.
double smallestQuarticRoot(double a1, double b1, double c1, double d1) {
  const double a = -b1;
  const double b = a1 * c1 - 4 * d1;
  const double c = -d1 * (a1 * a1 - 4 * b1) - c1 * c1;
  const double r = -a * a / 3 + b;
  const double s = 2 * a * a * a / 27 - a * b / 3 + c;
  const double p = s * s / 4 + r * r * r / 27;
  const double p2 = std::sqrt(std::fabs(p));
  double y3 = 0.0;
  if (p < 0) {
    const double ro = std::exp(std::log(std::sqrt(s * s / 4 - p)) / 3);
    // p < 0 makes p2 positive, so s = 0 is the limit -2 p2 / s -> -infinity.
    const double fi = s != 0 ? std::atan(-2 * p2 / s) : -kPi / 2;
    y3 = 2 * ro * std::cos(fi / 3) - a / 3;
  } else {
    y3 = std::exp(std::log(std::fabs(-s / 2 + p2)) / 3) + std::exp(std::log(std::fabs(-s / 2 - p2)) / 3) - a / 3;
  }
  const double a3 = std::sqrt(a1 * a1 / 4 - b1 + y3);
  const double b3 = std::sqrt(y3 * y3 / 4 - d1);
  const double sig1[4] = {1, -1, 1, -1};
  const double sig2[4] = {1, 1, -1, -1};
  double best = -1.0;
  for (int i = 0; i < 4; ++i) {
    const double a4 = a1 / 2 + sig1[i] * a3;
    const double b4 = y3 / 2 + sig2[i] * b3;
    const double delta4 = a4 * a4 / 4 - b4;
    if (!(delta4 >= 0)) continue;
    const double sd = std::sqrt(delta4);
    for (const double x : {-a4 / 2 + sd, -a4 / 2 - sd}) {
      if (!(x > 0)) continue;
      const double poly = (((x + a1) * x + b1) * x + c1) * x + d1;
      if (std::fabs(poly) > 1e-6) continue;
      if (best < 0 || x < best) best = x;
    }
  }
  return best;
}

// The drain current, computed once on values that carry their slopes in the
// device's own vgs, vds and vbs (the exact derivatives of the current, for
// the Newton matrix), beside the model's own conductances: approximate
// derivatives in places (up to 60 % off in the linear region), but the
// small-signal values the model defines. Those are formed from the values
// of the same intermediate quantities, with the few slopes of their own the
// model's formulas take (second derivatives of the depletion terms, the
// mobility's and the saturation voltage's approximate slopes). Without ms
// (model slopes) the exact slopes stand in for them, and nothing of the
// model's own is computed.
//
// Without weak inversion the current is zero up to the turn-on voltage and
// takes its strong-inversion value above it, which is not zero there under
// a forward-biased bulk: the threshold's depletion term is linearised in vbs
// there while the saturation voltage's is not, so that the saturation
// voltage at turn-on, and the current with it, is positive (0.8 uA for a
// 7 um / 6 um device at 125 C and vbs = 0.3 V). A circuit that holds the
// device at its turn-on voltage (a follower whose source rides the
// threshold as its drain moves it) then has no solution of its equations
// at any time step: conducting, the current pushes the source past the
// threshold; blocking, nothing holds it there. Across a band of
// `rampWidth` (the circuit's voltage tolerance) centred on the turn-on
// voltage the current therefore rises along a straight line from zero to
// its value at the band's upper edge: the model's current everywhere
// outside a band narrower than the tolerance the node voltages are solved
// to, and in it the current between its two sides that the circuit needs.
template <bool ms>
void channel(const MOSmodel* model, const MOSinstance* here, const MOSbias& bias, double rampWidth,
             MOSchannel* out) {
  using mosdual::Dv;
  using mosdual::larger;
  using mosdual::smaller;
  const Dv lvbs{bias.mode > 0 ? bias.vbs : bias.vbd, 0, 0, 1};
  Dv lvgs{bias.mode > 0 ? bias.vgs : bias.vgd, 1, 0, 0};
  const Dv lvds{bias.mode * bias.vds, 0, 1, 0};
  const double vt = bias.vt;
  const double phi = here->tphi;
  const Dv phiMinVbs = phi - lvbs;
  const double leff = here->l - 2 * model->ld;
  const double w = here->w;
  const double oxideCap = model->cox * leff * w;
  const double beta = here->tkp * w / leff;
  const double gamma = model->gamma;
  const double xd = model->xd;
  const double xj = model->xj;

  // Depletion at the source and at the drain (linearised for a
  // forward-biased junction), with the slopes in vbs the threshold's
  // weak-inversion factor is made of.
  const double sqphi = std::sqrt(phi);
  const double sqphi3 = phi * sqphi;
  Dv sarg, dsrgdb;
  double d2sdb2 = 0.0;
  if (lvbs.v > 0) {
    sarg = sqphi / (1 + 0.5 * lvbs / phi);
    dsrgdb = -0.5 * sarg * sarg / sqphi3;
    if (ms) d2sdb2 = -dsrgdb.v * sarg.v / sqphi3;
  } else {
    sarg = sqrt(phiMinVbs);
    dsrgdb = -0.5 / sarg;
    if (ms) d2sdb2 = 0.5 * dsrgdb.v / phiMinVbs.v;
  }
  Dv barg, dbrgdb;
  double d2bdb2 = 0.0;
  if (lvbs.v - lvds.v > 0) {
    barg = sqphi / (1 + 0.5 * (lvbs - lvds) / phi);
    dbrgdb = -0.5 * barg * barg / sqphi3;
    if (ms) d2bdb2 = -dbrgdb.v * barg.v / sqphi3;
  } else {
    barg = sqrt(phiMinVbs + lvds);
    dbrgdb = -0.5 / barg;
    if (ms) d2bdb2 = 0.5 * dbrgdb.v / (phiMinVbs.v + lvds.v);
  }

  // Narrow-channel threshold term (none without an oxide capacitance).
  const double factor = oxideCap > 0 ? 0.125 * model->delta * 2 * kPi * kMosEpsSi / oxideCap * leff : 0.0;
  const double eta = 1 + factor;
  const Dv vbin = model->type * here->tvbi + factor * phiMinVbs;

  // Short-channel reduction of the body factor.
  Dv gammad = gamma, dgdvbs;
  double dgdvds = 0.0, dgddb2 = 0.0;
  if ((gamma > 0 || model->nsub > 0) && xj > 0) {
    const Dv argxs = 1 + 2 * xd * sarg / xj;
    const Dv argxd = 1 + 2 * xd * barg / xj;
    const Dv args = sqrt(argxs);
    const Dv argd = sqrt(argxd);
    gammad = gamma * (1 - 0.5 * xj / leff * (args - 1) - 0.5 * xj / leff * (argd - 1));
    dgdvbs = -gamma * (0.5 / leff * xd * dsrgdb / args + 0.5 / leff * xd * dbrgdb / argd);
    if (ms) {
      const double dasdb2 = -xd * (d2sdb2 + dsrgdb.v * dsrgdb.v * xd / (xj * argxs.v)) / (leff * args.v);
      const double daddb2 = -xd * (d2bdb2 + dbrgdb.v * dbrgdb.v * xd / (xj * argxd.v)) / (leff * argd.v);
      dgddb2 = -0.5 * gamma * (dasdb2 + daddb2);
      dgdvds = 0.5 * gamma * xd * dbrgdb.v / (leff * argd.v);
    }
  }

  // Threshold and turn-on voltage.
  Dv von = vbin + gammad * sarg;
  const bool weak = model->nfs != 0 && oxideCap != 0;
  Dv xn = 1.0;
  Dv onShare = 1.0;  // the share of the conducting side's current, on the ramp across the turn-on voltage
  bool onRamp = false;
  if (!weak) {
    out->ramp = rampWidth;
    const double half = 0.5 * rampWidth;
    if (lvgs.v <= von.v - half) {
      out->von = von.v;
      return;
    }
    if (lvgs.v < von.v + half) {
      onShare = (lvgs - von + half) / rampWidth;
      lvgs = von + half;
      onRamp = true;
    }
  } else {
    const Dv cdonco = -(gammad * dsrgdb + dgdvbs * sarg) + factor;
    xn = 1 + kMosCharge * model->nfs * 1e4 / oxideCap * w * leff + cdonco;
    von = von + vt * xn;
  }
  out->von = von.v;
  const Dv vgst = lvgs - von;
  const Dv sarg3 = sarg * sarg * sarg;
  const double sbiarg = std::sqrt(here->tpb);
  const Dv body = barg * barg * barg - sarg3;
  // The model's slopes of the body term and of the turn-on voltage.
  double gdbdv = 0.0, dodvbs = 0.0, dxndvb = 0.0, dxndvd = 0.0, dodvds = 0.0;
  if (ms) {
    gdbdv = 2 * gammad.v * (barg.v * barg.v * dbrgdb.v - sarg.v * sarg.v * dsrgdb.v);
    dodvbs = -factor + dgdvbs.v * sarg.v + gammad.v * dsrgdb.v;
  }
  if (ms && weak) {
    dxndvb = 2 * dgdvbs.v * dsrgdb.v + gammad.v * d2sdb2 + dgddb2 * sarg.v;
    dodvbs += vt * dxndvb;
    dxndvd = dgdvds * dsrgdb.v;
    dodvds = dgdvds * sarg.v + vt * dgdvds * dsrgdb.v;
  }

  // Mobility degradation by the gate field.
  Dv ufact = 1.0;
  double dudvgs = 0.0, dudvbs = 0.0;
  if (oxideCap > 0) {
    const double critical = model->ucrit * 100 * kMosEpsSi / model->cox;
    if (vgst.v > critical) {
      ufact = exp(model->uexp * log(critical / vgst));
      if (ms) {
        dudvgs = -ufact.v * model->uexp / vgst.v;
        dudvbs = model->uexp * ufact.v * dodvbs / vgst.v;
      }
    }
  }
  const Dv ueff = model->u0 * 1e-4 * ufact;

  // Saturation voltage.
  const Dv gammd = gammad / eta;
  const Dv vgsx = weak ? larger(lvgs, von) : lvgs;
  const Dv vodsat = (vgsx - vbin) / eta;
  Dv vdsat = 0.0;
  double dsdvgs = 0.0, dsdvbs = 0.0;
  if (gammd.v <= 0) {
    vdsat = larger(vodsat, 0.0);
    dsdvgs = 1;
  } else {
    const Dv argv = vodsat + phiMinVbs;
    if (argv.v > 0) {
      const Dv sqa = sqrt(1 + 4 * argv / (gammd * gammd));
      vdsat = larger(gammd * gammd * (1 - sqa) / 2 + vodsat, 0.0);
      if (ms) {
        dsdvgs = (1 - 1 / sqa.v) / eta;
        dsdvbs =
            (gammd.v * (1 - sqa.v) + 2 * argv.v / (gammd.v * sqa.v)) / eta * dgdvbs.v + 1 / sqa.v + factor * dsdvgs;
      }
    }
  }

  // Velocity saturation: the smallest positive root of the quartic, whose
  // slopes follow from the quartic's own: P(x) = 0 gives dx = -dP / P'(x).
  if (model->vmax > 0) {
    const Dv vq = vodsat + phiMinVbs;
    const Dv& vp = phiMinVbs;
    const Dv xv = model->vmax * leff / ueff;
    const Dv a1 = gammd / 0.75;
    const Dv b1 = -2 * (vq + xv);
    const Dv c1 = -2 * gammd * xv;
    const Dv d1 = 2 * vq * (vp + xv) - vp * vp - 4.0 / 3.0 * gammd * sarg3;
    const double x = smallestQuarticRoot(a1.v, b1.v, c1.v, d1.v);
    if (x > 0) {
      const double slope = ((4 * x + 3 * a1.v) * x + 2 * b1.v) * x + c1.v;
      Dv root{x};
      if (slope != 0) {
        const Dv p = ((a1 * x + b1) * x + c1) * x + d1;  // its value is the root's residual
        root = Dv{x, -p.g / slope, -p.d / slope, -p.b / slope};
      }
      vdsat = root * root - phiMinVbs;
    }
  }
  out->vdsat = vdsat.v;

  // Channel-length modulation.
  Dv bsarg = barg, bodys = body, xlamda = model->lambda;
  double dbsrdb = dbrgdb.v, gdbdvs = gdbdv;
  double dldvgs = 0.0, dldvds = 0.0, dldvbs = 0.0;
  if (lvds.v != 0) {
    if (lvbs.v - vdsat.v <= 0) {
      bsarg = sqrt(vdsat + phiMinVbs);
      dbsrdb = -0.5 / bsarg.v;
    } else {
      bsarg = sqphi / (1 + 0.5 * (lvbs - vdsat) / phi);
      dbsrdb = -0.5 * bsarg.v * bsarg.v / sqphi3;
    }
    bodys = bsarg * bsarg * bsarg - sarg3;
    if (ms) gdbdvs = 2 * gammad.v * (bsarg.v * bsarg.v * dbsrdb - sarg.v * sarg.v * dsrgdb.v);
    const bool fromDoping = model->nsub != 0 && !(model->lambda > 0);
    double dldsat = 0.0;
    if (model->vmax <= 0) {
      if (fromDoping) {
        const Dv argv = (lvds - vdsat) / 4;
        const Dv sargv = sqrt(1 + argv * argv);
        xlamda = xd / (leff * lvds) * sqrt(argv + sargv);
        dldsat = lvds.v * xlamda.v / (8 * sargv.v);
      }
    } else {
      // The model's slopes of the saturation voltage under velocity
      // saturation, from its defining function.
      const double argv0 = vodsat.v - vdsat.v;
      const double vqchan = argv0 - gammad.v * bsarg.v;
      const double dqdsat = -1 + gammad.v * dbsrdb;
      const double vl = model->vmax * leff;
      const double dfunds = vl * dqdsat - ueff.v * vqchan;
      const double dfundg = (vl - ueff.v * vdsat.v) / eta;
      const double dfundb = -vl * (1 + dqdsat - factor / eta) + ueff.v * (gdbdvs - dgdvbs.v * bodys.v / 1.5) / eta;
      // A flat function leaves the saturation voltage's slopes as they were.
      if (ms && dfunds != 0) {
        dsdvgs = -dfundg / dfunds;
        dsdvbs = -dfundb / dfunds;
      }
      if (fromDoping) {
        const double xdv = xd / std::sqrt(model->neff);
        const Dv xlv = model->vmax * xdv / (2 * ueff);
        const Dv argv = larger(lvds - vdsat, 0.0);
        const Dv xls = sqrt(xlv * xlv + argv);
        xlamda = xdv / (leff * lvds) * (xls - xlv);
        dldsat = xdv / (2 * xls.v) / leff;
      }
    }
    if (fromDoping) {
      dldvgs = dldsat * dsdvgs;
      dldvds = -xlamda.v + dldsat;
      dldvbs = dldsat * dsdvbs;
    }
  }

  // Punch-through: the channel never shortens below the depletion width.
  double xwb = xd * sbiarg;
  const double xld = leff - xwb;
  Dv clfact = 1 - xlamda * lvds;
  dldvds = -xlamda.v - dldvds;
  const Dv xleff = leff * clfact;
  if (model->nsub == 0) xwb = 2.5e-7;
  if (xleff.v < xwb) {
    const Dv deltal = xlamda * lvds * leff;
    clfact = xwb / (1 + (deltal - xld) / xwb) / leff;
    const double shortened = xwb / (1 + (deltal.v - xld) / xwb);
    const double dfact = shortened * shortened / (xwb * xwb);
    dldvgs *= dfact;
    dldvds *= dfact;
    dldvbs *= dfact;
  }

  const Dv beta1 = beta * ufact / clfact;
  const double b1v = beta1.v, cl = clfact.v, uf = ufact.v;
  if (lvds.v <= 1e-10) {
    // No current: the model's conductance is the linear region's slope at
    // vds = 0, and it stands in the Newton matrix too.
    if (lvgs.v > von.v) {
      out->gds = b1v * (lvgs.v - vbin.v - gammad.v * sarg.v);
    } else if (weak) {
      out->gds = b1v * (von.v - vbin.v - gammad.v * sarg.v) * std::exp(1 / (vt * xn.v) * (lvgs.v - von.v));
    }
    out->gds *= onShare.v;
    out->jgds = out->gds;
    return;
  }
  Dv cdrain;
  if (lvgs.v > von.v) {
    if (lvds.v <= vdsat.v) {
      cdrain = beta1 * ((lvgs - vbin - eta * lvds / 2) * lvds - gammad * body / 1.5);
      const double cd = cdrain.v;
      if (ms) {
        out->gm = cd * (dudvgs / uf - dldvgs / cl) + b1v * lvds.v;
        out->gds =
            cd * (-dldvds / cl) + b1v * (lvgs.v - vbin.v - eta * lvds.v - gammad.v * barg.v - dgdvds * body.v / 1.5);
        out->gmbs = cd * (dudvbs / uf - dldvbs / cl) - b1v * (gdbdv + dgdvbs.v * body.v / 1.5 - factor * lvds.v);
      }
    } else {
      cdrain = beta1 * ((lvgs - vbin - eta * vdsat / 2) * vdsat - gammad * bodys / 1.5);
      const double cd = cdrain.v;
      if (ms) {
        const double drive = b1v * (lvgs.v - vbin.v - eta * vdsat.v - gammad.v * bsarg.v);
        out->gm = cd * (dudvgs / uf - dldvgs / cl) + b1v * vdsat.v + drive * dsdvgs;
        out->gds = -cd * dldvds / cl - b1v * dgdvds * bodys.v / 1.5;
        out->gmbs = cd * (dudvbs / uf - dldvbs / cl) - b1v * (gdbdvs + dgdvbs.v * bodys.v / 1.5 - factor * vdsat.v) +
                    drive * dsdvbs;
      }
    }
  } else {
    // Weak inversion: below the turn-on voltage the current falls
    // exponentially from its value at von. Without a saturation voltage
    // there is no channel to carry it, and the current is zero.
    if (vdsat.v <= 0) return;
    const bool beyond = lvds.v > vdsat.v;
    const Dv vdson = smaller(vdsat, lvds);
    const Dv& bodyAt = beyond ? bodys : body;
    const Dv cdson = beta1 * ((von - vbin - eta * vdson * 0.5) * vdson - gammad * bodyAt / 1.5);
    const Dv expg = exp((lvgs - von) / (vt * xn));
    cdrain = cdson * expg;
    if (ms) {
      const double argg = 1 / (vt * xn.v);
      const double bargAt = beyond ? bsarg.v : barg.v;
      const double gdbdvAt = beyond ? gdbdvs : gdbdv;
      const double didvds = b1v * (von.v - vbin.v - eta * vdson.v - gammad.v * bargAt);
      double gdson = -cdson.v * dldvds / cl - b1v * dgdvds * bodyAt.v / 1.5;
      if (lvds.v < vdsat.v) gdson += didvds;
      double gbson =
          -cdson.v * dldvbs / cl + b1v * (dodvbs * vdson.v + factor * vdson.v - dgdvbs.v * bodyAt.v / 1.5 - gdbdvAt);
      if (beyond) gbson += didvds * dsdvbs;
      const double cd = cdrain.v;
      double gm = cd * argg;
      if (beyond) gm += didvds * dsdvgs * expg.v;
      const double tmp = cd * argg * (lvgs.v - von.v) / xn.v;
      out->gm = gm;
      out->gds = gdson * expg.v - gm * dodvds - tmp * dxndvd;
      out->gmbs = gbson * expg.v - gm * dodvbs - tmp * dxndvb;
    }
  }
  if (onRamp) {
    out->jump = cdrain.v;
    if (ms) {
      out->gm = out->gm * onShare.v + cdrain.v * onShare.g;
      out->gds = out->gds * onShare.v + cdrain.v * onShare.d;
      out->gmbs = out->gmbs * onShare.v + cdrain.v * onShare.b;
    }
    cdrain = cdrain * onShare;
  }
  out->cdrain = cdrain.v;
  out->jgm = cdrain.g;
  out->jgds = cdrain.d;
  out->jgmbs = cdrain.b;
  if (!ms) {
    out->gm = cdrain.g;
    out->gds = cdrain.d;
    out->gmbs = cdrain.b;
  }
}

}  // namespace

void MOS2evaluate(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here, const MOSbias& bias,
                  MOSchannel* out) {
  *out = MOSchannel{};
  const double rampWidth = circuit != nullptr && circuit->vntol > 0 ? circuit->vntol : 1e-6;
  if (bias.modelSlopes) {
    channel<true>(model, here, bias, rampWidth, out);
  } else {
    channel<false>(model, here, bias, rampWidth, out);
  }
}

int MOS2load(ModelRecord* models, EngineCircuit* circuit) { return MOSload(models, circuit, MOS2evaluate, true); }
