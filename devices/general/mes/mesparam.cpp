// MESFET parameters: instance and model set and ask routines.
#include "devices/general/mes/mesdefs.h"

#include "devices/general/fet_setup.h"

#include "kernel/stamp.h"

// Moves parameter values between the caller's ParamValue and the MESFET records. The set routines
// store a value as it comes and mark it in the record's given mask; MESsetup later fills defaults
// where a bit is missing, so values must be set before set-up runs. The ask routines read the same
// fields back, and also results produced elsewhere: conductances and critical voltage from
// MEStemp, operating-point values from the circuit's state vector. Ids without a case end in
// ERR_BAD_PARAM with the record unchanged.
int MESparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<MESinstance*>(instance);
  switch (id) {
    // The given bit is what protects an explicit value from the default: an area of 0 stays 0,
    // while an area never set becomes 1.0 in MESsetup.
    case MES_AREA:
      here->area = value->rValue;
      here->given |= MES_GIVEN_AREA;
      return OK;
    case MES_M:
      here->m = value->rValue;
      here->given |= MES_GIVEN_M;
      return OK;
    // MESgetic passes the two IC bits on to FETinitialVoltages, so a voltage given as 0 still
    // counts as given.
    case MES_IC_VDS:
      here->icVds = value->rValue;
      here->given |= MES_GIVEN_IC_VDS;
      return OK;
    case MES_IC_VGS:
      here->icVgs = value->rValue;
      here->given |= MES_GIVEN_IC_VGS;
      return OK;
    // This one has no given bit, and MESsetup puts no default in its place.
    case MES_OFF:
      here->off = value->iValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Values are stored without a range check; MESsetup does the checking once defaults are in. A pb
// of 0.5 is accepted here with OK and then makes set-up fail with ERR_BAD_VALUE.
int MESmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<MESmodel*>(model);
  const double v = value->rValue;
  switch (id) {
    case MES_MOD_VTO: m->vto = v; m->given |= MES_GIVEN_VTO; return OK;
    case MES_MOD_ALPHA: m->alpha = v; m->given |= MES_GIVEN_ALPHA; return OK;
    case MES_MOD_BETA: m->beta = v; m->given |= MES_GIVEN_BETA; return OK;
    case MES_MOD_LAMBDA: m->lambda = v; m->given |= MES_GIVEN_LAMBDA; return OK;
    case MES_MOD_B: m->b = v; m->given |= MES_GIVEN_B; return OK;
    case MES_MOD_RD: m->rd = v; m->given |= MES_GIVEN_RD; return OK;
    case MES_MOD_RS: m->rs = v; m->given |= MES_GIVEN_RS; return OK;
    case MES_MOD_CGS: m->cgs = v; m->given |= MES_GIVEN_CGS; return OK;
    case MES_MOD_CGD: m->cgd = v; m->given |= MES_GIVEN_CGD; return OK;
    case MES_MOD_PB: m->pb = v; m->given |= MES_GIVEN_PB; return OK;
    case MES_MOD_IS: m->is = v; m->given |= MES_GIVEN_IS; return OK;
    case MES_MOD_FC: m->fc = v; m->given |= MES_GIVEN_FC; return OK;
    case MES_MOD_KF: m->kf = v; m->given |= MES_GIVEN_KF; return OK;
    case MES_MOD_AF: m->af = v; m->given |= MES_GIVEN_AF; return OK;
    // A zero flag leaves the polarity alone rather than choosing the opposite one. With both
    // keywords set nonzero the later wins: nmf then pmf gives -1. A type that is neither 1 nor -1
    // becomes 1 in MESsetup.
    case MES_MOD_NMF:
      if (value->iValue) m->type = 1;
      return OK;
    case MES_MOD_PMF:
      if (value->iValue) m->type = -1;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int MESmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const MESmodel*>(model);
  double& out = value->rValue;
  switch (id) {
    case MES_MOD_VTO: out = m->vto; return OK;
    case MES_MOD_ALPHA: out = m->alpha; return OK;
    case MES_MOD_BETA: out = m->beta; return OK;
    case MES_MOD_LAMBDA: out = m->lambda; return OK;
    case MES_MOD_B: out = m->b; return OK;
    case MES_MOD_RD: out = m->rd; return OK;
    case MES_MOD_RS: out = m->rs; return OK;
    case MES_MOD_CGS: out = m->cgs; return OK;
    case MES_MOD_CGD: out = m->cgd; return OK;
    case MES_MOD_PB: out = m->pb; return OK;
    case MES_MOD_IS: out = m->is; return OK;
    case MES_MOD_FC: out = m->fc; return OK;
    // From here to vcrit the values are derived by MEStemp, so they reflect its last pass and not
    // a parameter changed since. An rd of 4 reads as 0.25 S, and an rd of 0 reads as 0, meaning no
    // series resistance.
    case MES_MOD_DRAIN_CONDUCT: out = m->drainConductance; return OK;
    case MES_MOD_SOURCE_CONDUCT: out = m->sourceConductance; return OK;
    case MES_MOD_DEPL_CAP: out = m->depletionCap; return OK;
    case MES_MOD_VCRIT: out = m->vcrit; return OK;
    // The table marks "type" a readable flag: it answers 1 for "nmf" and
    // 0 for "pmf", with the keyword as text beside it.
    case MES_MOD_TYPE:
      value->iValue = m->type == 1 ? 1 : 0;
      value->sValue = m->type == 1 ? "nmf" : "pmf";
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int MESask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const MESinstance*>(instance);
  // Operating-point values live in state 0; before the first run there are
  // no state vectors and they read as 0.
  const double* state = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto entry = [state](int k) { return state != nullptr ? state[k] : 0.0; };
  double& out = value->rValue;
  // The ids from MES_VGS to MES_CQGD must run in the same order as the instance's state entries,
  // because the distance from MES_VGS is the index: MES_VGS + 3 reads state[3]. Inserting an id in
  // this range shifts the ones after it.
  if (id >= MES_VGS && id <= MES_CQGD) {
    out = entry(id - MES_VGS);
    return OK;
  }
  // Answers with both the node number and the node looked up from it.
  const auto node = [&](int number) {
    value->iValue = number;
    value->nValue = CKTnodeByNumber(circuit, number);
    return OK;
  };
  switch (id) {
    case MES_AREA: out = here->area; return OK;
    case MES_M: out = here->m; return OK;
    case MES_IC_VDS: out = here->icVds; return OK;
    case MES_IC_VGS: out = here->icVgs; return OK;
    case MES_OFF: value->iValue = here->off; return OK;
    case MES_DRAIN_NODE: return node(here->terminals[0]);
    case MES_GATE_NODE: return node(here->terminals[1]);
    case MES_SOURCE_NODE: return node(here->terminals[2]);
    case MES_DRAIN_PRIME_NODE: return node(here->drainPrime);
    case MES_SOURCE_PRIME_NODE: return node(here->sourcePrime);
    // Both share one helper, fed with the drain and gate currents of state 0; the last test tells
    // it which of the two was asked.
    case MES_CS:
    case MES_POWER:
      return FETaskCurrentOrPower(circuit, here, entry(MES_STATE_CD), entry(MES_STATE_CG), id == MES_POWER,
                                  "MESask", value);
    default:
      return ERR_BAD_PARAM;
  }
}
