// JFET parameters: instance and model set and ask routines. Temperatures are
// celsius here and kelvin in the records.
#include "devices/general/jfet/jfetdefs.h"

#include "devices/general/fet_setup.h"

#include "kernel/stamp.h"

namespace {
// Moves JFET parameters between the user's values and the instance and model records. The set
// routines store a value and, for most parameters, raise a given flag that tells a set value from
// an unset one. The ask routines read the records, and JFETask also reads the operating point that
// JFETload left in state 0. Temperatures gain this offset on the way in and lose it on the way
// out, so 27 becomes 300.15 and reads back as 27.
constexpr double kCelsiusOffset = 273.15;
}

int JFETparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<JFETinstance*>(instance);
  switch (id) {
    // Area and multiplier are stored apart and multiplied only where they are used, so setting one
    // never changes what the other reads back.
    case JFET_AREA:
      here->area = value->rValue;
      here->flags |= JFET_GIVEN_AREA;
      return OK;
    case JFET_IC_VDS:
      here->icVds = value->rValue;
      here->flags |= JFET_GIVEN_IC_VDS;
      return OK;
    case JFET_IC_VGS:
      here->icVgs = value->rValue;
      here->flags |= JFET_GIVEN_IC_VGS;
      return OK;
    case JFET_IC:
      // One value is vds; two are vds then vgs.
      if (value->v.rVec == nullptr || value->v.count < 1 || value->v.count > 2) return ERR_BAD_PARAM;
      // The length is checked before anything is written, so a bad vector leaves the instance as
      // it was. For the vector 5, -1 vds becomes 5 and vgs -1; with 5 alone, vgs and its flag keep
      // their earlier state.
      if (value->v.count == 2) {
        here->icVgs = value->v.rVec[1];
        here->flags |= JFET_GIVEN_IC_VGS;
      }
      here->icVds = value->v.rVec[0];
      here->flags |= JFET_GIVEN_IC_VDS;
      return OK;
    case JFET_OFF:
      // Only the lowest bit counts, and a value with that bit clear takes the flag away again.
      if (value->iValue & 1) {
        here->flags |= JFET_OFF_FLAG;
      } else {
        here->flags &= ~JFET_OFF_FLAG;
      }
      return OK;
    case JFET_TEMP:
      here->temperature = value->rValue + kCelsiusOffset;
      here->flags |= JFET_GIVEN_TEMP;
      return OK;
    case JFET_M:
      here->multiplier = value->rValue;
      here->flags |= JFET_GIVEN_M;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int JFETmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<JFETmodel*>(model);
  const double v = value->rValue;
  switch (id) {
    case JFET_MOD_VTO: m->vto = v; m->given |= JFET_GIVEN_VTO; return OK;
    case JFET_MOD_BETA: m->beta = v; m->given |= JFET_GIVEN_BETA; return OK;
    case JFET_MOD_LAMBDA: m->lambda = v; m->given |= JFET_GIVEN_LAMBDA; return OK;
    case JFET_MOD_RD: m->rd = v; m->given |= JFET_GIVEN_RD; return OK;
    case JFET_MOD_RS: m->rs = v; m->given |= JFET_GIVEN_RS; return OK;
    case JFET_MOD_CGS: m->cgs = v; m->given |= JFET_GIVEN_CGS; return OK;
    case JFET_MOD_CGD: m->cgd = v; m->given |= JFET_GIVEN_CGD; return OK;
    case JFET_MOD_PB: m->pb = v; m->given |= JFET_GIVEN_PB; return OK;
    case JFET_MOD_IS: m->is = v; m->given |= JFET_GIVEN_IS; return OK;
    case JFET_MOD_FC: m->fc = v; m->given |= JFET_GIVEN_FC; return OK;
    case JFET_MOD_KF: m->kf = v; m->given |= JFET_GIVEN_KF; return OK;
    case JFET_MOD_AF: m->af = v; m->given |= JFET_GIVEN_AF; return OK;
    case JFET_MOD_B: m->b = v; m->given |= JFET_GIVEN_B; return OK;
    // A zero value changes nothing: njf = 0 does not make the model p-channel. When both flags are
    // set, the later one decides. No given flag is raised for the type.
    case JFET_MOD_NJF:
      if (value->iValue) m->type = 1;
      return OK;
    case JFET_MOD_PJF:
      if (value->iValue) m->type = -1;
      return OK;
    case JFET_MOD_TNOM:
      m->tnom = v + kCelsiusOffset;
      m->given |= JFET_GIVEN_TNOM;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Answers the model values as they stand in the record, so the two conductances are per unit area,
// before JFETload scales them by area and multiplier.
int JFETmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const JFETmodel*>(model);
  double& out = value->rValue;
  switch (id) {
    case JFET_MOD_VTO: out = m->vto; return OK;
    case JFET_MOD_BETA: out = m->beta; return OK;
    case JFET_MOD_LAMBDA: out = m->lambda; return OK;
    case JFET_MOD_RD: out = m->rd; return OK;
    case JFET_MOD_RS: out = m->rs; return OK;
    case JFET_MOD_CGS: out = m->cgs; return OK;
    case JFET_MOD_CGD: out = m->cgd; return OK;
    case JFET_MOD_PB: out = m->pb; return OK;
    case JFET_MOD_IS: out = m->is; return OK;
    case JFET_MOD_FC: out = m->fc; return OK;
    case JFET_MOD_B: out = m->b; return OK;
    case JFET_MOD_TNOM: out = m->tnom - kCelsiusOffset; return OK;
    case JFET_MOD_DRAIN_CONDUCT: out = m->drainConductance; return OK;
    case JFET_MOD_SOURCE_CONDUCT: out = m->sourceConductance; return OK;
    // Every type other than 1 answers "pjf".
    case JFET_MOD_TYPE: value->sValue = m->type == 1 ? "njf" : "pjf"; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int JFETask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const JFETinstance*>(instance);
  // Operating-point values live in state 0; before the first run there are
  // no state vectors and they read as 0.
  const double* state = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto entry = [state](int k) { return state != nullptr ? state[k] : 0.0; };
  double& out = value->rValue;
  // The ids from JFET_VGS to JFET_CQGD run in step with the state entries, so the difference is
  // the index: JFET_GM is 311, and 311 - 306 = 5 is JFET_STATE_GM. Inserting an id or an entry on
  // one side only would shift the answers. The values come out in channel orientation, with no
  // sign change for a p-channel device.
  if (id >= JFET_VGS && id <= JFET_CQGD) {
    out = entry(id - JFET_VGS);
    return OK;
  }
  // Gives both the node number and the node itself, and returns OK so that each case can return it
  // directly.
  const auto node = [&](int number) {
    value->iValue = number;
    value->nValue = CKTnodeByNumber(circuit, number);
    return OK;
  };
  switch (id) {
    case JFET_AREA: out = here->area; return OK;
    case JFET_IC_VDS: out = here->icVds; return OK;
    case JFET_IC_VGS: out = here->icVgs; return OK;
    case JFET_OFF: value->iValue = (here->flags & JFET_OFF_FLAG) ? 1 : 0; return OK;
    case JFET_TEMP: out = here->temperature - kCelsiusOffset; return OK;
    case JFET_M: out = here->multiplier; return OK;
    case JFET_DRAIN_NODE: return node(here->terminals[0]);
    case JFET_GATE_NODE: return node(here->terminals[1]);
    case JFET_SOURCE_NODE: return node(here->terminals[2]);
    // With no drain resistance D' is the drain itself, so this answers the same node as
    // JFET_DRAIN_NODE; the source side works alike.
    case JFET_DRAIN_PRIME_NODE: return node(here->drainPrime);
    case JFET_SOURCE_PRIME_NODE: return node(here->sourcePrime);
    // Neither has a state entry of its own; both are derived from the stored drain and gate
    // currents, which read as 0 before the first run.
    case JFET_CS:
    case JFET_POWER:
      return FETaskCurrentOrPower(circuit, here, entry(JFET_STATE_CD), entry(JFET_STATE_CG), id == JFET_POWER,
                                  "JFETask", value);
    default:
      return ERR_BAD_PARAM;
  }
}
