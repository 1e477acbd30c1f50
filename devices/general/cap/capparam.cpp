// Capacitor parameters: instance and model set and ask routines.
#include "devices/general/cap/capdefs.h"

#include "kernel/circuit.h"

// Stores and reports capacitor parameters by id. A setter that writes a field also marks its given
// bit, which CAPsetup, CAPtemp and CAPgetic test before they put a default or derived value there.
// The ask routines copy fields back, except that current and power depend on the analysis and go
// through askCurrentOrPower. The static casts check nothing, so the caller must pass records of
// this device.
int CAPparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<CAPinstance*>(instance);
  switch (id) {
    case CAP_CAP:
      // The value as set is kept apart because CAPtemp applies the multiplier to it. With 1e-6 F
      // and m = 3 the effective value becomes 3e-6 F, and a second pass gives 3e-6 again, not
      // 9e-6.
      here->givenCapacitance = value->rValue;
      here->capacitance = value->rValue;
      here->given |= CAP_GIVEN_CAP;
      return OK;
    case CAP_IC:
      here->initialVoltage = value->rValue;
      here->given |= CAP_GIVEN_IC;
      return OK;
    case CAP_WIDTH:
      here->width = value->rValue;
      here->given |= CAP_GIVEN_WIDTH;
      return OK;
    case CAP_LENGTH:
      here->length = value->rValue;
      here->given |= CAP_GIVEN_LENGTH;
      return OK;
    case CAP_M:
      here->multiplier = value->rValue;
      here->given |= CAP_GIVEN_M;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int CAPmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<CAPmodel*>(model);
  switch (id) {
    case CAP_MOD_CJ:
      m->cj = value->rValue;
      m->given |= CAP_GIVEN_CJ;
      return OK;
    case CAP_MOD_CJSW:
      m->cjsw = value->rValue;
      m->given |= CAP_GIVEN_CJSW;
      return OK;
    case CAP_MOD_DEFWIDTH:
      m->defaultWidth = value->rValue;
      m->given |= CAP_GIVEN_DEFWIDTH;
      return OK;
    case CAP_MOD_NARROW:
      m->narrowing = value->rValue;
      m->given |= CAP_GIVEN_NARROW;
      return OK;
    // Nothing is stored and no bit is marked, so CAPmAsk has no case for this id and returns
    // ERR_BAD_PARAM.
    case CAP_MOD_C:
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

namespace {

// Current (state entry 1) or power of a capacitor by the analysis kind: 0 in
// the DC kinds and during the transient's operating point.
int askCurrentOrPower(const EngineCircuit* circuit, const CAPinstance* here, int id, ParamValue* value) {
  const int kind = circuit->analysisKind;
  if (kind & KIND_AC) return DEVrefuseInAc(value, "CAPask", id == CAP_CURRENT ? ERR_NO_AC_CURRENT : ERR_NO_AC_POWER);
  if (kind & (KIND_OP | KIND_DCSWEEP)) {
    value->rValue = 0.0;
    return OK;
  }
  if (!(kind & KIND_TRAN)) return OK;  // no analysis yet: the value is left as it is
  // During the transient's operating point CAPload writes the charge and returns before the
  // current entry, so that entry holds nothing to report. The null test must also come before the
  // indexing below.
  if ((circuit->mode & RUN_TRANOP) || circuit->states[0] == nullptr) {
    value->rValue = 0.0;
    return OK;
  }
  // Entry 0 of the pair is the charge, entry 1 the current: with stateOffset 4 this reads entry 5.
  // Power is that current times V(C+) - V(C-), so 2 mA at 5 V gives 10 mW.
  const double current = circuit->states[0][here->stateOffset + 1];
  value->rValue = id == CAP_CURRENT ? current
                                    : current * DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
  return OK;
}

}  // namespace

int CAPask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const CAPinstance*>(instance);
  switch (id) {
    // This is the value in effect, not the one set: 1e-6 F with m = 3 reads back as 3e-6 after
    // CAPtemp.
    case CAP_CAP: value->rValue = here->capacitance; return OK;
    case CAP_IC: value->rValue = here->initialVoltage; return OK;
    case CAP_WIDTH: value->rValue = here->width; return OK;
    case CAP_LENGTH: value->rValue = here->length; return OK;
    case CAP_M: value->rValue = here->multiplier; return OK;
    case CAP_CURRENT:
    case CAP_POWER:
      return askCurrentOrPower(circuit, here, id, value);
    default:
      return ERR_BAD_PARAM;
  }
}

int CAPmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const CAPmodel*>(model);
  switch (id) {
    case CAP_MOD_CJ: value->rValue = m->cj; return OK;
    case CAP_MOD_CJSW: value->rValue = m->cjsw; return OK;
    case CAP_MOD_DEFWIDTH: value->rValue = m->defaultWidth; return OK;
    case CAP_MOD_NARROW: value->rValue = m->narrowing; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
