// Inductor parameters: set and ask routines.
#include "devices/general/ind/inddefs.h"

#include "kernel/circuit.h"

// Stores a card value in the instance and marks inductance and initial current as given. INDgetic
// relies on the second mark: without it, the stored current is replaced by the branch value from
// the right-hand side. Computed quantities such as flux have no case here and are rejected as bad
// parameters.
int INDparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<INDinstance*>(instance);
  switch (id) {
    case IND_IND:
      here->inductance = value->rValue;
      here->given |= IND_GIVEN_IND;
      return OK;
    case IND_IC:
      here->initialCurrent = value->rValue;
      here->given |= IND_GIVEN_IC;
      return OK;
    case IND_SENS:
      here->sensitivityRequest = value->iValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Flux and voltage come from the newest state vector, at q and q + 1, and read as 0 while no state
// vector exists.
int INDask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const INDinstance*>(instance);
  const double* s0 = circuit->states[0];
  const int q = here->stateOffset;
  switch (id) {
    case IND_IND: value->rValue = here->inductance; return OK;
    case IND_IC: value->rValue = here->initialCurrent; return OK;
    case IND_FLUX: value->rValue = s0 != nullptr ? s0[q] : 0.0; return OK;
    case IND_VOLT: value->rValue = s0 != nullptr ? s0[q + 1] : 0.0; return OK;
    case IND_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "INDask", ERR_NO_AC_CURRENT);
      value->rValue = DEVvalue(circuit->solution, here->branch);
      return OK;
    case IND_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "INDask", ERR_NO_AC_POWER);
      // Current is positive from L+ to L-, so 2 A at 3 V gives 6 W flowing into the inductor.
      value->rValue = DEVvalue(circuit->solution, here->branch) * (s0 != nullptr ? s0[q + 1] : 0.0);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
