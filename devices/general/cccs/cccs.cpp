// CCCS parameters, set-up (controlling branch lookup), load for every
// analysis and destroy.
#include "devices/general/cccs/cccsdefs.h"

#include "kernel/circuit.h"

// Makes a source whose output current is a gain times another device's branch current. CCCSparam
// records the controlling device's name, CCCSsetup turns it into a branch number and obtains two
// matrix elements in that branch's column, and CCCSload adds the gain to them. Setup must
// therefore run before any load, which writes through those pointers unchecked. CCCSask works the
// output current out from the solution, as the source has no branch of its own.
int CCCSparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<CCCSinstance*>(instance);
  switch (id) {
    case CCCS_GAIN:
      here->gain = value->rValue;
      here->given |= CCCS_GIVEN_GAIN;
      return OK;
    case CCCS_CONTROL:
      // Only the pointer is kept, so the text must outlive its use by CCCSsetup and CCCSask.
      here->controlName = value->sValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int CCCSask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const CCCSinstance*>(instance);
  // With a gain of 5 and 2 mA in the controlling branch this is 10 mA; at 3 V across the output
  // the power case reports 30 mW.
  const double current = here->gain * DEVvalue(circuit->solution, here->controlBranch);
  switch (id) {
    case CCCS_GAIN: value->rValue = here->gain; return OK;
    case CCCS_CONTROL: value->sValue = here->controlName; return OK;
    case CCCS_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "CCCSask", ERR_NO_AC_CURRENT);
      value->rValue = current;
      return OK;
    case CCCS_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "CCCSask", ERR_NO_AC_POWER);
      value->rValue = current * DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    case CCCS_VOLTS:
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int CCCSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<CCCSinstance>(models, [&](CCCSinstance* here) -> int {
    // The lookup comes first because controlBranch is the column of both elements below. A nonzero
    // code ends the set-up of this instance.
    if (const int rc = DEVcontrollingBranch(circuit, here, here->controlName, &here->controlBranch)) return rc;
    if (const int rc = DEVelement(matrix, &here->posControl, here->terminals[0], here->controlBranch)) return rc;
    return DEVelement(matrix, &here->negControl, here->terminals[1], here->controlBranch);
  });
}

int CCCSload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  // The gain enters row F+ with a plus sign and row F- with a minus, so the current leaves one
  // node and enters the other. Adding, not assigning, keeps what other devices put in the same
  // elements.
  return DEVforEach<CCCSinstance>(models, [](CCCSinstance* here) -> int {
    // Output terminals on one node: the two stamps would only cancel.
    if (here->terminals[0] == here->terminals[1]) return OK;
    *here->posControl += here->gain;
    *here->negControl -= here->gain;
    return OK;
  });
}

// The gain does not depend on s, so the ordinary stamp serves here too.
int CCCSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return CCCSload(models, circuit);
}

void CCCSdestroy(ModelRecord** models) { DEVdestroyList(models); }
