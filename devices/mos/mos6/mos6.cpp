// Level 6 MOSFET: parameters, set-up, temperature pass and the n-th power
// drain current; every other routine is the shared MOSFET frame's.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "devices/mos/mos6/mos6defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Evaluates a MOSFET whose saturation current and saturation voltage are both powers of the gate
// drive above turn-on, with a parabola below saturation. Model cards arrive through the id table;
// set-up then fills in defaults before it sets up each instance, and the temperature pass supplies
// the per-instance values, such as tkp, tphi and tvbi, that the current equations read. MOS6load
// hands those equations to the shared loader as a callback. Parameter setting and asking use the
// same table, so a field added there is both settable and readable.
const MOSmodelField kFields[] = {
    {MOS6_MOD_VTO, &MOSmodel::vto, MOSG_VTO},             {MOS6_MOD_KV, &MOSmodel::kv, MOSG_KV},
    {MOS6_MOD_NV, &MOSmodel::nv, MOSG_NV},                {MOS6_MOD_KC, &MOSmodel::kc, MOSG_KC},
    {MOS6_MOD_NC, &MOSmodel::nc, MOSG_NC},                {MOS6_MOD_NVTH, &MOSmodel::nvth, MOSG_NVTH},
    {MOS6_MOD_PS, &MOSmodel::ps, MOSG_PS},                {MOS6_MOD_GAMMA, &MOSmodel::gamma, MOSG_GAMMA},
    {MOS6_MOD_GAMMA1, &MOSmodel::gamma1, MOSG_GAMMA1},    {MOS6_MOD_SIGMA, &MOSmodel::sigma, MOSG_SIGMA},
    {MOS6_MOD_PHI, &MOSmodel::phi, MOSG_PHI},             {MOS6_MOD_LAMBDA, &MOSmodel::lambda, MOSG_LAMBDA},
    {MOS6_MOD_LAMBDA0, &MOSmodel::lambda0, MOSG_LAMBDA0}, {MOS6_MOD_LAMBDA1, &MOSmodel::lambda1, MOSG_LAMBDA1},
    {MOS6_MOD_RD, &MOSmodel::rd, MOSG_RD},                {MOS6_MOD_RS, &MOSmodel::rs, MOSG_RS},
    {MOS6_MOD_CBD, &MOSmodel::cbd, MOSG_CBD},             {MOS6_MOD_CBS, &MOSmodel::cbs, MOSG_CBS},
    {MOS6_MOD_IS, &MOSmodel::is, MOSG_IS},                {MOS6_MOD_PB, &MOSmodel::pb, MOSG_PB},
    {MOS6_MOD_CGSO, &MOSmodel::cgso, MOSG_CGSO},          {MOS6_MOD_CGDO, &MOSmodel::cgdo, MOSG_CGDO},
    {MOS6_MOD_CGBO, &MOSmodel::cgbo, MOSG_CGBO},          {MOS6_MOD_CJ, &MOSmodel::cj, MOSG_CJ},
    {MOS6_MOD_MJ, &MOSmodel::mj, MOSG_MJ},                {MOS6_MOD_CJSW, &MOSmodel::cjsw, MOSG_CJSW},
    {MOS6_MOD_MJSW, &MOSmodel::mjsw, MOSG_MJSW},          {MOS6_MOD_JS, &MOSmodel::js, MOSG_JS},
    {MOS6_MOD_TOX, &MOSmodel::tox, MOSG_TOX},             {MOS6_MOD_LD, &MOSmodel::ld, MOSG_LD},
    {MOS6_MOD_RSH, &MOSmodel::rsh, MOSG_RSH},             {MOS6_MOD_U0, &MOSmodel::u0, MOSG_U0},
    {MOS6_MOD_FC, &MOSmodel::fc, MOSG_FC},                {MOS6_MOD_NSUB, &MOSmodel::nsub, MOSG_NSUB},
    {MOS6_MOD_NSS, &MOSmodel::nss, MOSG_NSS},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

// lambda and lambda0 have no entry because MOS6setup resolves them together. The resistances rd,
// rs and rsh, the capacitances cbd and cbs, and the process values tox, u0, nsub and nss are
// absent too, so this table supplies no value for them.
const MOSdefault kDefaults[] = {
    {&MOSmodel::ld, MOSG_LD, 0.0},           {&MOSmodel::js, MOSG_JS, 0.0},       {&MOSmodel::is, MOSG_IS, 1e-14},
    {&MOSmodel::kv, MOSG_KV, 2.0},           {&MOSmodel::nv, MOSG_NV, 0.5},       {&MOSmodel::kc, MOSG_KC, 5e-5},
    {&MOSmodel::nc, MOSG_NC, 1.0},           {&MOSmodel::nvth, MOSG_NVTH, 0.5},   {&MOSmodel::ps, MOSG_PS, 0.0},
    {&MOSmodel::cgso, MOSG_CGSO, 0.0},       {&MOSmodel::cgdo, MOSG_CGDO, 0.0},   {&MOSmodel::cgbo, MOSG_CGBO, 0.0},
    {&MOSmodel::vto, MOSG_VTO, 0.0},         {&MOSmodel::cj, MOSG_CJ, 0.0},       {&MOSmodel::cjsw, MOSG_CJSW, 0.0},
    {&MOSmodel::pb, MOSG_PB, 0.8},           {&MOSmodel::mj, MOSG_MJ, 0.5},       {&MOSmodel::mjsw, MOSG_MJSW, 0.5},
    {&MOSmodel::fc, MOSG_FC, 0.5},           {&MOSmodel::phi, MOSG_PHI, 0.6},     {&MOSmodel::lambda1, MOSG_LAMBDA1, 0.0},
    {&MOSmodel::sigma, MOSG_SIGMA, 0.0},     {&MOSmodel::gamma, MOSG_GAMMA, 0.0}, {&MOSmodel::gamma1, MOSG_GAMMA1, 0.0},
};

}  // namespace

int MOS6param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return MOSparam(id, value, static_cast<MOSinstance*>(instance), true);
}

// Type, tpg and tnom are handled by hand because they need more than a plain copy: an integer
// value, a sign or a shift in temperature. Any other id is looked up in kFields, and one not found
// there gives ERR_BAD_PARAM.
int MOS6mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<MOSmodel*>(model);
  switch (id) {
    case MOS6_MOD_TPG:
      m->tpg = value->iValue;
      m->mark(MOSG_TPG);
      return OK;
    case MOS6_MOD_NMOS: MOSsetType(m, value, 1); return OK;
    case MOS6_MOD_PMOS: MOSsetType(m, value, -1); return OK;
    case MOS6_MOD_TNOM:
      // The card gives Celsius and the model keeps the shifted value; MOS6mAsk subtracts the same
      // constant, so a value set as 27 reads back as 27.
      m->tnom = value->rValue + kMosCelsius;
      m->mark(MOSG_TNOM);
      return OK;
    default:
      return MOSsetModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS6ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  // These ids are refused before the shared routine sees them, whatever it would answer.
  if (id == MOS_IC || id == MOS_SENS_L_ID || id == MOS_SENS_W_ID) return ERR_BAD_PARAM;
  return MOSask(circuit, static_cast<MOSinstance*>(instance), id, value, "MOS6ask");
}

int MOS6mAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const MOSmodel*>(model);
  switch (id) {
    case MOS6_MOD_TPG: value->iValue = m->tpg; return OK;
    case MOS6_MOD_TNOM: value->rValue = m->tnom - kMosCelsius; return OK;
    case MOS6_MOD_TYPE: MOSaskType(m, value); return OK;
    default:
      return MOSaskModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

// Completes each model before its instances. The first instance that fails ends the pass with its
// code, leaving later instances and models not set up.
int MOS6setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    MOSmodelDefaults(model, kDefaults, static_cast<int>(std::size(kDefaults)));
    // lambda only supplies the default of lambda0.
    if (!model->isGiven(MOSG_LAMBDA0)) model->lambda0 = model->isGiven(MOSG_LAMBDA) ? model->lambda : 0.0;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      MOSinstanceDefaults(here, false);
      // A number of squares not given counts as one with a sheet resistance,
      // as the temperature pass takes it.
      if (const int rc = MOSsetupInstance(matrix, circuit, model, here, stateCount, true)) return rc;
    }
  }
  return OK;
}

// Level 6 has no kp in its tables, so kc and its given flag are what the shared pass receives.
int MOS6temp(ModelRecord* models, EngineCircuit* circuit) {
  return MOSsimpleTemp(models, circuit, &MOSmodel::kc, MOSG_KC, 0.5, true);
}

void MOS6evaluate(const EngineCircuit* /*circuit*/, const MOSmodel* model, const MOSinstance* here,
                  const MOSbias& bias, MOSchannel* out) {
  *out = MOSchannel{};
  // In reverse mode the drain acts as the source, so bulk and gate voltages are taken from it and
  // vds is multiplied by mode.
  const double vbx = bias.mode > 0 ? bias.vbs : bias.vbd;
  const double vgx = bias.mode > 0 ? bias.vgs : bias.vgd;
  const double vdx = bias.mode * bias.vds;
  const double phi = here->tphi;
  // sqrt(phi - vbx), continued as its tangent for a forward-biased bulk and
  // held at 0 beyond; dsarg is minus its slope.
  double sarg = 0.0;
  double dsarg = 0.0;
  if (vbx <= 0) {
    sarg = std::sqrt(phi - vbx);
    dsarg = sarg > 0 ? 1 / (sarg + sarg) : 0.0;
  } else {
    const double sphi = std::sqrt(phi);
    // The tangent reaches 0 at vbx = 2 phi, for instance 1.2 V with phi = 0.6. From there dsarg is
    // 0 as well, keeping gmbs consistent with the flat root.
    sarg = std::max(sphi - vbx / (sphi + sphi), 0.0);
    dsarg = sarg > 0 ? 1 / (sphi + sphi) : 0.0;
  }
  const double von = model->type * here->tvbi + model->gamma * sarg - model->gamma1 * vbx - model->sigma * vdx;
  out->von = von;
  const double vgon = vgx - von;
  // At or below turn-on there is no weak-inversion current: out keeps its reset values apart from
  // von. The return also keeps the logarithm and the divisions by vgon below within their domain.
  if (vgon <= 0) return;
  // The derivative of -von with respect to vbx.
  const double bf = model->gamma * dsarg + model->gamma1;
  // ld comes off both ends of the channel, so the drawn length must exceed 2 ld for a positive
  // factor.
  const double betac = here->tkp * here->w / (here->l - 2 * model->ld);
  const double lvgon = std::log(vgon);
  // The exponential of a scaled logarithm is a power: with kv = 2, nv = 0.5 and vgon = 0.25, vdsat
  // is 2 * 0.5 = 1 V.
  const double vdsat = model->kv * std::exp(model->nv * lvgon);
  const double idsat = betac * std::exp(model->nc * lvgon);
  const double lam = model->lambda0 - model->lambda1 * vbx;
  double cdrain = idsat * (1 + lam * vdx);
  double gm = cdrain * model->nc / vgon;
  // Raising vdx lowers von by sigma per volt, so part of gm reappears here beside the
  // channel-length term.
  double gds = gm * model->sigma + idsat * lam;
  double gmbs = gm * bf - idsat * model->lambda1 * vdx;
  // Below saturation the current is scaled by (2 - r) r, which reaches 1 with zero slope at r = 1,
  // so current and conductances join smoothly. At r = 0.5 the factor is 0.75.
  if (vdx < vdsat) {
    const double r = vdx / vdsat;
    const double sdvd = (2 - r) * r;
    // Slope of r with gate voltage: more drive raises vdsat and so lowers r.
    const double dr = -r * model->nv / vgon;
    // Must be taken before cdrain is scaled, since the product rule needs the unscaled current.
    const double k = (2 - 2 * r) * cdrain;
    cdrain *= sdvd;
    gm = gm * sdvd + k * dr;
    gds = gds * sdvd + k * (dr * model->sigma + 1 / vdsat);
    gmbs = gmbs * sdvd + k * dr * bf;
  }
  out->vdsat = vdsat;
  out->cdrain = cdrain;
  out->gm = gm;
  out->gds = gds;
  out->gmbs = gmbs;
}

int MOS6load(ModelRecord* models, EngineCircuit* circuit) { return MOSload(models, circuit, MOS6evaluate); }
