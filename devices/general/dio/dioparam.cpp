// Diode parameters: instance and model set and ask routines. Temperatures are
// celsius here and kelvin in the records.
#include "devices/general/dio/diodefs.h"

#include "kernel/stamp.h"

namespace {
// Added on every set and taken off on every ask, so 27 given by the user is held as 300.15.
constexpr double kCelsiusOffset = 273.15;
}

// Stores one instance value and marks it as given. The mark matters as much as the value:
// DIOsetup, DIOtemp and DIOgetic overwrite whatever is not marked.
int DIOparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<DIOinstance*>(instance);
  switch (id) {
    case DIO_AREA:
      here->area = value->rValue;
      here->flags |= DIO_GIVEN_AREA;
      return OK;
    case DIO_IC:
      here->initialVoltage = value->rValue;
      here->flags |= DIO_GIVEN_IC;
      return OK;
    case DIO_OFF:
      // Only the lowest bit counts, and a clear bit switches the flag back off, so 1 holds the
      // diode off and 0 releases it.
      if (value->iValue & 1) {
        here->flags |= DIO_OFF_FLAG;
      } else {
        here->flags &= ~DIO_OFF_FLAG;
      }
      return OK;
    case DIO_TEMP:
      here->temperature = value->rValue + kCelsiusOffset;
      // Without this mark DIOtemp would replace the value with the circuit temperature.
      here->flags |= DIO_GIVEN_TEMP;
      return OK;
    case DIO_M:
      here->multiplier = value->rValue;
      here->flags |= DIO_GIVEN_M;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Stores one model value and its given mark, without range checks; DIOtemp later limits the
// grading coefficient, activation energy and Fc. Derived values such as the conductance change
// only when DIOtemp runs again.
int DIOmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<DIOmodel*>(model);
  const double v = value->rValue;
  switch (id) {
    case DIO_MOD_IS: m->satCur = v; m->given |= DIO_GIVEN_IS; return OK;
    // DIOtemp derives a conductance only when this mark is set and the resistance is not zero.
    case DIO_MOD_RS: m->resist = v; m->given |= DIO_GIVEN_RS; return OK;
    case DIO_MOD_N: m->emissionCoeff = v; m->given |= DIO_GIVEN_N; return OK;
    case DIO_MOD_TT: m->transitTime = v; m->given |= DIO_GIVEN_TT; return OK;
    case DIO_MOD_CJO: m->junctionCap = v; m->given |= DIO_GIVEN_CJO; return OK;
    case DIO_MOD_VJ: m->junctionPot = v; m->given |= DIO_GIVEN_VJ; return OK;
    case DIO_MOD_M: m->gradingCoeff = v; m->given |= DIO_GIVEN_MJ; return OK;
    case DIO_MOD_EG: m->activationEnergy = v; m->given |= DIO_GIVEN_EG; return OK;
    case DIO_MOD_XTI: m->satCurExp = v; m->given |= DIO_GIVEN_XTI; return OK;
    case DIO_MOD_FC: m->depletionCapCoeff = v; m->given |= DIO_GIVEN_FC; return OK;
    // DIOsetup has no default for this one: the mark itself turns on the knee calculation in
    // DIOtemp and the reverse limiting in DIOload.
    case DIO_MOD_BV: m->breakdownVoltage = v; m->given |= DIO_GIVEN_BV; return OK;
    case DIO_MOD_IBV: m->breakdownCurrent = v; m->given |= DIO_GIVEN_IBV; return OK;
    case DIO_MOD_KF: m->fNcoef = v; m->given |= DIO_GIVEN_KF; return OK;
    case DIO_MOD_AF: m->fNexp = v; m->given |= DIO_GIVEN_AF; return OK;
    case DIO_MOD_TNOM:
      m->nominalTemperature = v + kCelsiusOffset;
      m->given |= DIO_GIVEN_TNOM;
      return OK;
    case DIO_MOD_D:  // the model-type keyword: accepted, nothing to store
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Reports the values now in the record, which include defaults and limits once those passes have
// run: a grading coefficient set to 1.2 reads 0.9 after DIOtemp.
int DIOmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const DIOmodel*>(model);
  double& out = value->rValue;
  switch (id) {
    case DIO_MOD_IS: out = m->satCur; return OK;
    case DIO_MOD_RS: out = m->resist; return OK;
    case DIO_MOD_N: out = m->emissionCoeff; return OK;
    case DIO_MOD_TT: out = m->transitTime; return OK;
    case DIO_MOD_CJO: out = m->junctionCap; return OK;
    case DIO_MOD_VJ: out = m->junctionPot; return OK;
    case DIO_MOD_M: out = m->gradingCoeff; return OK;
    case DIO_MOD_EG: out = m->activationEnergy; return OK;
    case DIO_MOD_XTI: out = m->satCurExp; return OK;
    case DIO_MOD_FC: out = m->depletionCapCoeff; return OK;
    case DIO_MOD_BV: out = m->breakdownVoltage; return OK;
    case DIO_MOD_IBV: out = m->breakdownCurrent; return OK;
    case DIO_MOD_KF: out = m->fNcoef; return OK;
    case DIO_MOD_AF: out = m->fNexp; return OK;
    // Can be asked but not set: DIOtemp derives it from the resistance, before any scaling by area
    // or multiplier.
    case DIO_MOD_COND: out = m->conductance; return OK;
    case DIO_MOD_TNOM: out = m->nominalTemperature - kCelsiusOffset; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Reads given values from the instance and operating-point values from the state vector that
// DIOload writes. Results go to rValue except for the off flag, which is an integer.
int DIOask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const DIOinstance*>(instance);
  // Operating-point values live in state 0; before the first run there are
  // no state vectors and they read as 0.
  const double* state = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto entry = [state](int k) { return state != nullptr ? state[k] : 0.0; };
  double& out = value->rValue;
  switch (id) {
    case DIO_AREA: out = here->area; return OK;
    case DIO_IC: out = here->initialVoltage; return OK;
    case DIO_OFF: value->iValue = (here->flags & DIO_OFF_FLAG) ? 1 : 0; return OK;
    case DIO_TEMP: out = here->temperature - kCelsiusOffset; return OK;
    // Kept in the instance, not in the state vector, so it holds the value from the last load that
    // computed charges.
    case DIO_CAP: out = here->capacitance; return OK;
    case DIO_M: out = here->multiplier; return OK;
    // In a transient this includes the charging current, which DIOload adds before storing.
    case DIO_CURRENT: out = entry(DIO_STATE_CD); return OK;
    case DIO_VOLTAGE: out = entry(DIO_STATE_VD); return OK;
    case DIO_CHARGE: out = entry(DIO_STATE_QCAP); return OK;
    // After a small-signal load this entry holds the capacitance instead of a current.
    case DIO_CAPCURRENT: out = entry(DIO_STATE_CQCAP); return OK;
    case DIO_CONDUCT: out = entry(DIO_STATE_GD); return OK;
    case DIO_POWER:
      if ((circuit->analysisKind & KIND_AC)) return DEVrefuseInAc(value, "DIOask", ERR_NO_AC_POWER);
      // The voltage is taken from the internal node, so the dissipation in the series resistance
      // is not included.
      out = entry(DIO_STATE_VD) * entry(DIO_STATE_CD);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
