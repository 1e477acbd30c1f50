// VCCS parameters: set and ask routines.
#include "devices/general/vccs/vccsdefs.h"

#include "kernel/circuit.h"

// Sets the gain of a voltage-controlled current source and answers queries about it. The source
// has no current unknown of its own, so current and power are worked out from the node voltages at
// the time of asking.
int VCCSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<VCCSinstance*>(instance);
  if (id != VCCS_GAIN) return ERR_BAD_PARAM;  // "ic" included: it has no meaning here
  here->gain = value->rValue;
  here->given |= VCCS_GIVEN_GAIN;
  return OK;
}

int VCCSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const VCCSinstance*>(instance);
  const double control = DEVvoltage(circuit, here->terminals[2], here->terminals[3]);
  switch (id) {
    case VCCS_GAIN: value->rValue = here->gain; return OK;
    case VCCS_POS_NODE:
    case VCCS_NEG_NODE:
    case VCCS_CONT_P_NODE:
    case VCCS_CONT_N_NODE: {
      // Relies on the four node ids being consecutive and in terminal order: VCCS_CONT_P_NODE is
      // 5, and 5 - 3 = 2 picks VC+.
      const int number = here->terminals[id - VCCS_POS_NODE];
      value->iValue = number;
      value->nValue = CKTnodeByNumber(circuit, number);
      return OK;
    }
    case VCCS_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VCCSask", ERR_NO_AC_CURRENT);
      value->rValue = control * here->gain;
      return OK;
    case VCCS_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VCCSask", ERR_NO_AC_POWER);
      // Positive when the source absorbs power: a gain of 0.01 with 2 V of control and 5 V across
      // the output gives 0.02 A and 0.1 W.
      value->rValue = control * here->gain * DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    case VCCS_VOLTS:
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
