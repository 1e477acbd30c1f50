// CCVS parameters: set and ask routines.
#include "devices/general/ccvs/ccvsdefs.h"

#include "kernel/circuit.h"

// Sets and reports CCVS parameters by id. The gain and the controlling name are stored fields,
// while current, voltage and power are read from the present solution, and current and power are
// refused in AC. A new controlling name takes effect only when CCVSsetup next looks it up.
int CCVSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<CCVSinstance*>(instance);
  switch (id) {
    case CCVS_GAIN:
      here->gain = value->rValue;
      here->given |= CCVS_GIVEN_GAIN;
      return OK;
    case CCVS_CONTROL:
      here->controlName = value->sValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int CCVSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const CCVSinstance*>(instance);
  switch (id) {
    case CCVS_GAIN: value->rValue = here->gain; return OK;
    case CCVS_CONTROL: value->sValue = here->controlName; return OK;
    case CCVS_POS_NODE:
    case CCVS_NEG_NODE: {
      // The ids 3 and 4 become indexes 0 and 1, so CCVS_NEG_NODE picks H-.
      const int number = here->terminals[id - CCVS_POS_NODE];
      value->iValue = number;
      value->nValue = CKTnodeByNumber(circuit, number);
      return OK;
    }
    case CCVS_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "CCVSask", ERR_NO_AC_CURRENT);
      // The source's own branch unknown is its current, so no gain is applied here.
      value->rValue = DEVvalue(circuit->solution, here->branch);
      return OK;
    case CCVS_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "CCVSask", ERR_NO_AC_POWER);
      // 0.2 V across the output with 5 mA in the branch gives 1 mW.
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]) *
                      DEVvalue(circuit->solution, here->branch);
      return OK;
    case CCVS_VOLTS:
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
