// Level 1 MOSFET: parameters, set-up, temperature pass and the square-law
// drain current; every other routine is the shared MOSFET frame's.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "devices/mos/mos1/mos1defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Connects the level 1 square-law transistor to the shared MOSFET frame, mostly by handing tables
// and callbacks to shared routines. kFields ties each parameter id to a model field and its given
// flag, and serves both MOS1mParam and MOS1mAsk, so one row makes a parameter settable and
// readable. The current itself is computed in MOS1evaluate, which MOS1load passes to MOSload. That
// function takes tphi, tvbi and tkp from the instance rather than phi, vto and kp from the model,
// while gamma, lambda and ld come straight from the model.
const MOSmodelField kFields[] = {
    {MOS1_MOD_VTO, &MOSmodel::vto, MOSG_VTO},       {MOS1_MOD_KP, &MOSmodel::kp, MOSG_KP},
    {MOS1_MOD_GAMMA, &MOSmodel::gamma, MOSG_GAMMA}, {MOS1_MOD_PHI, &MOSmodel::phi, MOSG_PHI},
    {MOS1_MOD_LAMBDA, &MOSmodel::lambda, MOSG_LAMBDA}, {MOS1_MOD_RD, &MOSmodel::rd, MOSG_RD},
    {MOS1_MOD_RS, &MOSmodel::rs, MOSG_RS},          {MOS1_MOD_CBD, &MOSmodel::cbd, MOSG_CBD},
    {MOS1_MOD_CBS, &MOSmodel::cbs, MOSG_CBS},       {MOS1_MOD_IS, &MOSmodel::is, MOSG_IS},
    {MOS1_MOD_PB, &MOSmodel::pb, MOSG_PB},          {MOS1_MOD_CGSO, &MOSmodel::cgso, MOSG_CGSO},
    {MOS1_MOD_CGDO, &MOSmodel::cgdo, MOSG_CGDO},    {MOS1_MOD_CGBO, &MOSmodel::cgbo, MOSG_CGBO},
    {MOS1_MOD_CJ, &MOSmodel::cj, MOSG_CJ},          {MOS1_MOD_MJ, &MOSmodel::mj, MOSG_MJ},
    {MOS1_MOD_CJSW, &MOSmodel::cjsw, MOSG_CJSW},    {MOS1_MOD_MJSW, &MOSmodel::mjsw, MOSG_MJSW},
    {MOS1_MOD_JS, &MOSmodel::js, MOSG_JS},          {MOS1_MOD_TOX, &MOSmodel::tox, MOSG_TOX},
    {MOS1_MOD_LD, &MOSmodel::ld, MOSG_LD},          {MOS1_MOD_RSH, &MOSmodel::rsh, MOSG_RSH},
    {MOS1_MOD_U0, &MOSmodel::u0, MOSG_U0},          {MOS1_MOD_FC, &MOSmodel::fc, MOSG_FC},
    {MOS1_MOD_NSUB, &MOSmodel::nsub, MOSG_NSUB},    {MOS1_MOD_NSS, &MOSmodel::nss, MOSG_NSS},
    {MOS1_MOD_KF, &MOSmodel::kf, MOSG_KF},          {MOS1_MOD_AF, &MOSmodel::af, MOSG_AF},
};
constexpr int kFieldCount = static_cast<int>(std::size(kFields));

// Handed to MOSsetupLevel by MOS1setup. Fields without a row, such as rd, rs, tox and nsub, get no
// value from this table.
const MOSdefault kDefaults[] = {
    {&MOSmodel::ld, MOSG_LD, 0.0},     {&MOSmodel::js, MOSG_JS, 0.0},       {&MOSmodel::is, MOSG_IS, 1e-14},
    {&MOSmodel::kp, MOSG_KP, 2e-5},    {&MOSmodel::cgso, MOSG_CGSO, 0.0},   {&MOSmodel::cgdo, MOSG_CGDO, 0.0},
    {&MOSmodel::cgbo, MOSG_CGBO, 0.0}, {&MOSmodel::vto, MOSG_VTO, 0.0},     {&MOSmodel::cj, MOSG_CJ, 0.0},
    {&MOSmodel::cjsw, MOSG_CJSW, 0.0}, {&MOSmodel::pb, MOSG_PB, 0.8},       {&MOSmodel::mj, MOSG_MJ, 0.5},
    {&MOSmodel::mjsw, MOSG_MJSW, 0.5}, {&MOSmodel::fc, MOSG_FC, 0.5},       {&MOSmodel::phi, MOSG_PHI, 0.6},
    {&MOSmodel::lambda, MOSG_LAMBDA, 0.0}, {&MOSmodel::gamma, MOSG_GAMMA, 0.0}, {&MOSmodel::kf, MOSG_KF, 0.0},
    {&MOSmodel::af, MOSG_AF, 1.0},
};

}  // namespace

int MOS1param(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return MOSparam(id, value, static_cast<MOSinstance*>(instance), false);
}

int MOS1mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<MOSmodel*>(model);
  switch (id) {
    case MOS1_MOD_TPG:
      m->tpg = value->iValue;
      m->mark(MOSG_TPG);
      return OK;
    case MOS1_MOD_NMOS: MOSsetType(m, value, 1); return OK;
    case MOS1_MOD_PMOS: MOSsetType(m, value, -1); return OK;
    case MOS1_MOD_TNOM:
      // Stored with the Celsius offset added; MOS1mAsk subtracts it again, so a value reads back
      // as it was set.
      m->tnom = value->rValue + kMosCelsius;
      m->mark(MOSG_TNOM);
      return OK;
    default:
      return MOSsetModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS1ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  // The three-value "ic" can be set, not asked; 20 is this level's temperature.
  if (id == MOS_IC || id == MOS_SENS_L_ID || id == MOS_SENS_W_ID) return ERR_BAD_PARAM;
  return MOSask(circuit, static_cast<MOSinstance*>(instance), id, value, "MOS1ask");
}

int MOS1mAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const MOSmodel*>(model);
  switch (id) {
    case MOS1_MOD_TPG:
      value->iValue = m->tpg;
      return OK;
    case MOS1_MOD_TNOM:
      value->rValue = m->tnom - kMosCelsius;
      return OK;
    // The type is read through this id but set through MOS1_MOD_NMOS or MOS1_MOD_PMOS, which have
    // no case here.
    case MOS1_MOD_TYPE:
      MOSaskType(m, value);
      return OK;
    default:
      return MOSaskModelField(m, kFields, kFieldCount, id, value) ? int{OK} : int{ERR_BAD_PARAM};
  }
}

int MOS1setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  return MOSsetupLevel(matrix, models, circuit, stateCount, kDefaults, static_cast<int>(std::size(kDefaults)), false);
}

int MOS1temp(ModelRecord* models, EngineCircuit* circuit) {
  return MOSsimpleTemp(models, circuit, &MOSmodel::kp, MOSG_KP, 1.0, false);
}

void MOS1evaluate(const EngineCircuit* /*circuit*/, const MOSmodel* model, const MOSinstance* here,
                  const MOSbias& bias, MOSchannel* out) {
  // In reverse mode drain and source swap roles: bulk and gate voltages are measured from the
  // drain, and a mode of -1 turns a negative vds into a positive vdx.
  const double vbx = bias.mode > 0 ? bias.vbs : bias.vbd;
  const double vgx = bias.mode > 0 ? bias.vgs : bias.vgd;
  const double vdx = bias.mode * bias.vds;
  const double phi = here->tphi;
  // sarg = sqrt(phi - vbx), continued as its tangent for a forward-biased
  // bulk; dsarg is minus its slope, which the body factor takes.
  double sarg = 0.0;
  double dsarg = 0.0;
  if (vbx <= 0) {
    sarg = std::sqrt(phi - vbx);
    dsarg = sarg > 0 ? 1 / (sarg + sarg) : 0.0;
  } else {
    const double sphi = std::sqrt(phi);
    // The tangent reaches zero at vbx = 2 * phi (1.2 V for phi = 0.6) and is held there; dsarg
    // then becomes 0 too, so the bulk no longer moves the threshold.
    sarg = std::max(sphi - vbx / (sphi + sphi), 0.0);
    dsarg = sarg > 0 ? 1 / (sphi + sphi) : 0.0;
  }
  const double von = model->type * here->tvbi + model->gamma * sarg;
  const double vgst = vgx - von;
  *out = MOSchannel{};
  // Stored before the cut-off return, so a device that is off still reports its threshold and a
  // vdsat of 0.
  out->von = von;
  out->vdsat = std::max(vgst, 0.0);
  if (vgst <= 0) return;
  const double bf = model->gamma * dsarg;
  // ld comes off both ends of the channel: l = 6 um with ld = 0.5 um leaves 5 um. The difference
  // must stay above zero.
  const double beta = here->tkp * here->w / (here->l - 2 * model->ld);
  const double betap = beta * (1 + model->lambda * vdx);
  // Saturation. With beta = 1e-4, lambda = 0.02, vgst = 1 and vdx = 2, betap is 1.04e-4, cdrain
  // 5.2e-5, gm 1.04e-4 and gds 1e-6. At vgst = vdx both branches give the same current and slopes.
  if (vgst <= vdx) {
    out->cdrain = 0.5 * betap * vgst * vgst;
    out->gm = betap * vgst;
    out->gds = 0.5 * model->lambda * beta * vgst * vgst;
  } else {
    out->cdrain = betap * vdx * (vgst - 0.5 * vdx);
    out->gm = betap * vdx;
    // Product rule: vdx acts on the channel term and, through lambda, on betap. At vdx = 0 the
    // current is zero but gds is still betap * vgst.
    out->gds = betap * (vgst - vdx) + model->lambda * beta * vdx * (vgst - 0.5 * vdx);
  }
  // Raising vbx lowers von by gamma * dsarg per volt, which acts like the same rise in gate
  // voltage.
  out->gmbs = out->gm * bf;
}

int MOS1load(ModelRecord* models, EngineCircuit* circuit) { return MOSload(models, circuit, MOS1evaluate); }
