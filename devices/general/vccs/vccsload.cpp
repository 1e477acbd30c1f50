// VCCS set-up, load for every analysis and destroy.
#include "devices/general/vccs/vccsdefs.h"

int VCCSsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* /*circuit*/, int* /*stateCount*/) {
  return DEVforEach<VCCSinstance>(models, [&](VCCSinstance* here) -> int {
    const int p = here->terminals[0], n = here->terminals[1], cp = here->terminals[2], cn = here->terminals[3];
    if (const int rc = DEVelement(matrix, &here->posContPos, p, cp)) return rc;
    if (const int rc = DEVelement(matrix, &here->posContNeg, p, cn)) return rc;
    if (const int rc = DEVelement(matrix, &here->negContPos, n, cp)) return rc;
    return DEVelement(matrix, &here->negContNeg, n, cn);
  });
}

//            VC+     VC-
//     V+  [ +gain   -gain ]
//     V-  [ -gain   +gain ]
// A source whose controlling terminals are one node senses a voltage that is
// always 0, and one whose output terminals are one node drives nothing: its
// stamps would only cancel, leaving their rounding in the elements they
// share with other devices.
int VCCSload(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<VCCSinstance>(models, [](VCCSinstance* here) -> int {
    if (here->terminals[0] == here->terminals[1] || here->terminals[2] == here->terminals[3]) return OK;
    *here->posContPos += here->gain;
    *here->negContNeg += here->gain;
    *here->posContNeg -= here->gain;
    *here->negContPos -= here->gain;
    return OK;
  });
}

int VCCSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return VCCSload(models, circuit);
}

void VCCSdestroy(ModelRecord** models) { DEVdestroyList(models); }
