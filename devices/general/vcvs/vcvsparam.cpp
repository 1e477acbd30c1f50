// VCVS parameters: set and ask routines.
#include "devices/general/vcvs/vcvsdefs.h"

#include "kernel/circuit.h"

// Sets the gain of a voltage-controlled voltage source and answers queries about it. The output
// current is an unknown of the circuit, so current and power are read from the solution at the
// source's branch equation, which set-up must have made.
int VCVSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<VCVSinstance*>(instance);
  if (id != VCVS_GAIN) return ERR_BAD_PARAM;  // "ic" included: it has no meaning here
  here->gain = value->rValue;
  here->given |= VCVS_GIVEN_GAIN;
  return OK;
}

int VCVSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const VCVSinstance*>(instance);
  switch (id) {
    case VCVS_GAIN: value->rValue = here->gain; return OK;
    case VCVS_POS_NODE:
    case VCVS_NEG_NODE:
    case VCVS_CONT_P_NODE:
    case VCVS_CONT_N_NODE: {
      // Relies on the four node ids being consecutive and in terminal order: VCVS_CONT_N_NODE is
      // 5, and 5 - 2 = 3 picks VC-.
      const int number = here->terminals[id - VCVS_POS_NODE];
      value->iValue = number;
      value->nValue = CKTnodeByNumber(circuit, number);
      return OK;
    }
    case VCVS_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VCVSask", ERR_NO_AC_CURRENT);
      value->rValue = DEVvalue(circuit->solution, here->branch);
      return OK;
    case VCVS_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VCVSask", ERR_NO_AC_POWER);
      // The branch current counts as positive from V+ through the source to V-, so a source
      // delivering power reads negative: 5 V at -0.1 A gives -0.5 W.
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]) *
                      DEVvalue(circuit->solution, here->branch);
      return OK;
    case VCVS_VOLTS:
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
