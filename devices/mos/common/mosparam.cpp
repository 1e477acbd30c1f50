// MOSFET parameters shared by the classic levels: instance parameters set and
// asked by canonical id, and the model-field maps each level's tables use.
// Temperatures are degrees Celsius here and kelvin in the records.
#include "devices/mos/common/mosdefs.h"

#include <cstring>

#include "kernel/circuit.h"
#include "kernel/stamp.h"

// Translates parameter ids, stores instance values with a mark that they were given, and answers
// questions from the records, the state vector and the solution. Setting and asking expect the
// canonical ids that MOScanonicalId returns, with -1 for an id these levels don't take. The given
// marks link this code to set-up and temperature processing, which fill in just the values left
// unmarked. An operating-point question reads what the load last left in the instance and in
// states[0], so its answer belongs to the latest evaluation.
int MOScanonicalId(int id) {
  // These ids move as one block: 22 becomes 203 and 64 becomes 245.
  if (id >= 22 && id <= 64) return id + 181;
  switch (id) {
    case 77: return MOS_TEMP;
    case 78: return MOS_RS_ID;
    case 79: return MOS_RD_ID;
    case MOS_TEMP: return -1;  // 20 is no parameter of these levels
    // Ids up to 19 pass through unchanged; 21, 65 to 76 and anything from 80 up give -1.
    default: return id <= 19 ? id : -1;
  }
}

namespace {

// The mark, not the value, tells later steps that the user set the field, so an explicit 0 is kept
// and not replaced by a default.
void setGiven(MOSinstance* here, double* field, unsigned mark, const ParamValue* value) {
  *field = value->rValue;
  here->flags |= mark;
}

}  // namespace

// Expects a canonical id. An id without a case here gives ERR_BAD_PARAM and leaves the instance as
// it was.
int MOSparam(int id, const ParamValue* value, MOSinstance* here, bool sensFlags) {
  switch (id) {
    case MOS_W: setGiven(here, &here->w, MOS_GIVEN_W, value); return OK;
    case MOS_L: setGiven(here, &here->l, MOS_GIVEN_L, value); return OK;
    case MOS_AS: setGiven(here, &here->as, MOS_GIVEN_AS, value); return OK;
    case MOS_AD: setGiven(here, &here->ad, MOS_GIVEN_AD, value); return OK;
    case MOS_PS: setGiven(here, &here->ps, MOS_GIVEN_PS, value); return OK;
    case MOS_PD: setGiven(here, &here->pd, MOS_GIVEN_PD, value); return OK;
    case MOS_NRS: setGiven(here, &here->nrs, MOS_GIVEN_NRS, value); return OK;
    case MOS_NRD: setGiven(here, &here->nrd, MOS_GIVEN_NRD, value); return OK;
    case MOS_OFF_ID:
      // Only the lowest bit counts, and an even value clears the flag again.
      if (value->iValue & 1) {
        here->flags |= MOS_OFF;
      } else {
        here->flags &= ~MOS_OFF;
      }
      return OK;
    case MOS_IC: {
      const int n = value->v.count;
      // The count is checked before anything is written, so a refused list changes nothing. The
      // order is vds, vgs, vbs, and a short list is allowed: two values set icvds and icvgs and
      // leave icvbs unmarked, for MOSgetic to fill from the solution.
      if (n < 1 || n > 3 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
      here->icvds = value->v.rVec[0];
      here->flags |= MOS_GIVEN_ICVDS;
      if (n >= 2) {
        here->icvgs = value->v.rVec[1];
        here->flags |= MOS_GIVEN_ICVGS;
      }
      if (n >= 3) {
        here->icvbs = value->v.rVec[2];
        here->flags |= MOS_GIVEN_ICVBS;
      }
      return OK;
    }
    case MOS_IC_VBS: setGiven(here, &here->icvbs, MOS_GIVEN_ICVBS, value); return OK;
    case MOS_IC_VDS: setGiven(here, &here->icvds, MOS_GIVEN_ICVDS, value); return OK;
    case MOS_IC_VGS: setGiven(here, &here->icvgs, MOS_GIVEN_ICVGS, value); return OK;
    case MOS_SENS_W_ID:
    case MOS_SENS_L_ID:
      // The caller decides through sensFlags whether its level accepts the two sensitivity ids at
      // all.
      if (!sensFlags) return ERR_BAD_PARAM;
      // Stored for the sensitivity analysis; nothing here reads them.
      if (value->iValue != 0) here->flags |= id == MOS_SENS_W_ID ? MOS_SENS_W : MOS_SENS_L;
      return OK;
    case MOS_TEMP:
      // Kept in kelvin from here on. The mark stops MOSinstanceTemp from replacing it with the
      // circuit's temperature.
      here->temp = value->rValue + kMosCelsius;
      here->flags |= MOS_GIVEN_TEMP;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

namespace {

// Fills the integer, real and node members alike, so the caller can read whichever form it wants.
int nodeAnswer(EngineCircuit* circuit, ParamValue* value, int number) {
  value->iValue = number;
  value->rValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
  return OK;
}

int real(ParamValue* value, double v) {
  value->rValue = v;
  return OK;
}

}  // namespace

// Answers the values that MOSparam can set. A false return leaves the answer untouched, and MOSask
// relies on it to go on to its own list of ids.
bool MOSaskInstanceValue(const MOSinstance* here, int id, ParamValue* value) {
  switch (id) {
    case MOS_W: real(value, here->w); return true;
    case MOS_L: real(value, here->l); return true;
    case MOS_AS: real(value, here->as); return true;
    case MOS_AD: real(value, here->ad); return true;
    case MOS_PS: real(value, here->ps); return true;
    case MOS_PD: real(value, here->pd); return true;
    case MOS_NRS: real(value, here->nrs); return true;
    case MOS_NRD: real(value, here->nrd); return true;
    case MOS_OFF_ID:
      // The integer has to be set first, because the next line copies it into the real member.
      value->iValue = (here->flags & MOS_OFF) ? 1 : 0;
      real(value, value->iValue);
      return true;
    case MOS_IC_VBS: real(value, here->icvbs); return true;
    case MOS_IC_VDS: real(value, here->icvds); return true;
    case MOS_IC_VGS: real(value, here->icvgs); return true;
    case MOS_TEMP: real(value, here->temp - kMosCelsius); return true;
    default: return false;
  }
}

// Tries the state range first, then the derived currents and power, then the instance values and
// last the remaining fields.
int MOSask(EngineCircuit* circuit, MOSinstance* here, int id, ParamValue* value, const char* routine) {
  const auto* model = static_cast<const MOSmodel*>(here->model);
  // The state vector may not exist yet. The offset is added only to a real pointer, and state
  // quantities then read as 0.
  const double* s0 = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto state = [s0](int k) { return s0 != nullptr ? s0[k] : 0.0; };
  // The id's distance from MOS_STATE_FIRST is the state slot, so the ids in this range must keep
  // the order of the slots.
  if (id >= MOS_STATE_FIRST && id <= MOS_STATE_LAST) return real(value, state(id - MOS_STATE_FIRST));

  if (id >= MOS_CB && id <= MOS_POWER) {
    // These quantities are refused in an AC analysis, with an error code of its own for power.
    if (circuit->analysisKind & KIND_AC) {
      return DEVrefuseInAc(value, routine, id == MOS_POWER ? ERR_NO_AC_POWER : ERR_NO_AC_CURRENT);
    }
    const int kind = circuit->analysisKind;
    const bool tranOp = (kind & KIND_TRAN) && (circuit->mode & RUN_TRANOP);
    const bool tranPoint = (kind & KIND_TRAN) && !(circuit->mode & RUN_TRANOP);
    const double iqg = state(MOS_CQGB) + state(MOS_CQGD) + state(MOS_CQGS);
    const double ib = here->cbd + here->cbs - state(MOS_CQGB);
    const double ig = (kind & (KIND_OP | KIND_DCSWEEP)) || tranOp ? 0.0 : iqg;
    // The source current is what makes the terminal currents sum to zero, with the gate's charging
    // current counted at a transient time point alone. With cd = 1 mA, ib = 0 and iqg = 0.1 mA it
    // is -1.1 mA there and -1 mA elsewhere.
    const double is = -here->cd - ib - (tranPoint ? iqg : 0.0);
    switch (id) {
      case MOS_CB: return real(value, ib);
      case MOS_CG: return real(value, ig);
      case MOS_CS: return real(value, is);
      default: {
        // The currents are kept in the n-channel sense; the node voltages are
        // the circuit's, so the channel type turns the product into the
        // power the device takes.
        const double igp = tranPoint ? iqg : 0.0;
        // Each terminal's current times its node voltage, the terminals being drain, gate, source
        // and bulk in that order. As the four currents sum to zero, a voltage common to all nodes
        // drops out of the result.
        const double p = here->cd * DEVvalue(circuit->solution, here->terminals[0]) +
                         ib * DEVvalue(circuit->solution, here->terminals[3]) +
                         igp * DEVvalue(circuit->solution, here->terminals[1]) +
                         (-here->cd - ib - igp) * DEVvalue(circuit->solution, here->terminals[2]);
        return real(value, model->type * p);
      }
    }
  }

  if (MOSaskInstanceValue(here, id, value)) return OK;
  switch (id) {
    case MOS_IC: {
      // The same order in which MOSparam takes the list.
      const double ics[3] = {here->icvds, here->icvgs, here->icvbs};
      return DEVaskList(value, ics, 3);
    }
    case MOS_DNODE: return nodeAnswer(circuit, value, here->terminals[0]);
    case MOS_GNODE: return nodeAnswer(circuit, value, here->terminals[1]);
    case MOS_SNODE: return nodeAnswer(circuit, value, here->terminals[2]);
    case MOS_BNODE: return nodeAnswer(circuit, value, here->terminals[3]);
    case MOS_DNODEPRIME: return nodeAnswer(circuit, value, here->dNodePrime);
    case MOS_SNODEPRIME: return nodeAnswer(circuit, value, here->sNodePrime);
    case MOS_SOURCECONDUCT: return real(value, here->sourceConductance);
    case MOS_DRAINCONDUCT: return real(value, here->drainConductance);
    case MOS_VON: return real(value, here->von);
    case MOS_VDSAT: return real(value, here->vdsat);
    case MOS_SOURCEVCRIT: return real(value, here->sourceVcrit);
    case MOS_DRAINVCRIT: return real(value, here->drainVcrit);
    case MOS_CD: return real(value, here->cd);
    case MOS_CBS_ID: return real(value, here->cbs);
    case MOS_CBD_ID: return real(value, here->cbd);
    case MOS_GMBS: return real(value, here->gmbs);
    case MOS_GM: return real(value, here->gm);
    case MOS_GDS: return real(value, here->gds);
    case MOS_GBD: return real(value, here->gbd);
    case MOS_GBS: return real(value, here->gbs);
    case MOS_CAPBD: return real(value, here->capbd);
    case MOS_CAPBS: return real(value, here->capbs);
    case MOS_CAPZEROBIASBD: return real(value, here->Cbd);
    case MOS_CAPZEROBIASBDSW: return real(value, here->Cbdsw);
    case MOS_CAPZEROBIASBS: return real(value, here->Cbs);
    case MOS_CAPZEROBIASBSSW: return real(value, here->Cbssw);
    case MOS_RS_ID:
      // Without an internal node there is no series resistor, so the answer is 0; the test for
      // zero conductance also keeps the division defined. A conductance of 0.02 reads back as 50
      // ohms.
      return real(value, here->sNodePrime == here->terminals[2] || here->sourceConductance == 0.0
                             ? 0.0
                             : 1.0 / here->sourceConductance);
    case MOS_RD_ID:
      return real(value, here->dNodePrime == here->terminals[0] || here->drainConductance == 0.0
                             ? 0.0
                             : 1.0 / here->drainConductance);
    default:
      return ERR_BAD_PARAM;
  }
}

// Searches the level's table for the id, and the first matching entry names the field and its
// given mark. False means the table has no such id and the model is unchanged.
bool MOSsetModelField(MOSmodel* model, const MOSmodelField* map, int count, int id, const ParamValue* value) {
  for (int i = 0; i < count; ++i) {
    if (map[i].id != id) continue;
    model->*(map[i].field) = value->rValue;
    model->mark(map[i].given);
    return true;
  }
  return false;
}

// Doesn't look at the given mark, so a default or derived value is answered just like one the user
// set.
bool MOSaskModelField(const MOSmodel* model, const MOSmodelField* map, int count, int id, ParamValue* value) {
  for (int i = 0; i < count; ++i) {
    if (map[i].id != id) continue;
    value->rValue = model->*(map[i].field);
    return true;
  }
  return false;
}

void MOSsetType(MOSmodel* model, const ParamValue* value, int type) {
  // The parameter acts as a switch: zero leaves both the type and its mark alone, so
  // MOSmodelDefaults can still choose type 1.
  if (value->iValue == 0) return;
  model->type = type;
  model->mark(MOSG_TYPE);
}

// The answer points to a string literal, which lives as long as the program and must not be freed.
void MOSaskType(const MOSmodel* model, ParamValue* value) { value->sValue = model->type < 0 ? "pmos" : "nmos"; }
