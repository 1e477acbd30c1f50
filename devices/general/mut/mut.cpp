// Mutual inductor: parameters, set-up (finds the two inductors, computes M,
// makes the coupling elements), small-signal and pole-zero stamps, destroy.
#include "devices/general/mut/mutdefs.h"

#include <cmath>

#include "kernel/circuit.h"
#include "kernel/simulator.h"

// Couples two inductors that are known at first only by name. MUTparam stores the names and the
// coefficient, MUTsetup turns them into instance pointers, a mutual inductance and two matrix
// elements, and the AC and pole-zero loads then write through those elements. Set-up must
// therefore come before either load, and the inductors must already hold their inductance and
// branch numbers when it runs.
int MUTparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<MUTinstance*>(instance);
  switch (id) {
    // Setting and asking MUT_M are not symmetric. With k = 0.5, 1 mH and 4 mH, M is 0.5 *
    // sqrt(4e-6) = 1e-3 H; writing that answer back would set k to 0.001.
    case MUT_M:
    case MUT_COEFF:
      here->coefficient = value->rValue;
      here->given |= MUT_GIVEN_COEFF;
      return OK;
    // The pointer is kept, not the text, so the string must outlive the instance.
    case MUT_IND1:
      here->inductor1Name = value->sValue;
      return OK;
    case MUT_IND2:
      here->inductor2Name = value->sValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int MUTask(EngineCircuit* /*circuit*/, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const MUTinstance*>(instance);
  switch (id) {
    // Computed by MUTsetup: a new coefficient shows here only after set-up has run again.
    case MUT_M: value->rValue = here->mutualInductance; return OK;
    case MUT_IND1: value->sValue = here->inductor1Name; return OK;
    case MUT_IND2: value->sValue = here->inductor2Name; return OK;
    case MUT_COEFF: value->rValue = here->coefficient; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

namespace {

// The inductor instance of that name; the fatal error and 14 when there is none.
int findInductor(EngineCircuit* circuit, const MUTinstance* coupling, const char* name, INDinstance** found) {
  int type = CKTdeviceIndex("Inductor");
  InstanceRecord* instance = nullptr;
  // Starting from "no device" lets a skipped lookup end in the same fatal message as a failed one.
  int rc = ERR_NO_DEVICE;
  if (type >= 0 && name != nullptr) rc = CKTfindInstance(circuit, &type, &instance, name, nullptr, nullptr);
  if (rc == ERR_NO_DEVICE || rc == ERR_NO_MODEL) {
    DEVmessage(MSG_FATAL, "%s: coupling to non-existant inductor %s.", coupling->name, name);
    return ERR_NOT_FOUND;
  }
  // Other errors go up unchanged. The caller's pointer is written only on success.
  if (rc != OK) return rc;
  *found = static_cast<INDinstance*>(instance);
  return OK;
}

}  // namespace

int MUTsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* /*stateCount*/) {
  return DEVforEach<MUTinstance>(models, [&](MUTinstance* here) -> int {
    if (const int rc = findInductor(circuit, here, here->inductor1Name, &here->inductor1)) return rc;
    if (const int rc = findInductor(circuit, here, here->inductor2Name, &here->inductor2)) return rc;
    const double product = here->inductor1->inductance * here->inductor2->inductance;
    // Tested first because the square root of a negative product is NaN, which would spread
    // through the matrix. The elements are still made below, since the loads write through them
    // without a test.
    if (product < 0.0) {
      // No real mutual inductance couples inductances of opposite sign.
      DEVmessage(MSG_WARNING, "%s: inductances of opposite sign, coupling ignored", here->name);
      here->mutualInductance = 0.0;
    } else {
      here->mutualInductance = here->coefficient * std::sqrt(product);
    }
    // The coupling acts both ways, so each inductor's branch row gets an element in the other's
    // branch column.
    const int b1 = here->inductor1->branch, b2 = here->inductor2->branch;
    if (const int rc = DEVelement(matrix, &here->branch12, b1, b2)) return rc;
    return DEVelement(matrix, &here->branch21, b2, b1);
  });
}

int MUTacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MUTinstance>(models, [&](MUTinstance* here) -> int {
    // Index 1 is the imaginary part. The branch equation v1 - jwL1 i1 - jwM i2 = 0 puts -wM there:
    // 1000 rad/s and 1 mH subtract 1.
    const double x = circuit->omega * here->mutualInductance;
    here->branch12[1] -= x;
    here->branch21[1] -= x;
    return OK;
  });
}

int MUTpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* s) {
  return DEVforEach<MUTinstance>(models, [&](MUTinstance* here) -> int {
    // The same term with a general s in place of jw: -M s has a real part too, and for a purely
    // imaginary s it equals the AC stamp.
    const double m = here->mutualInductance;
    here->branch12[0] -= m * s->real();
    here->branch12[1] -= m * s->imag();
    here->branch21[0] -= m * s->real();
    here->branch21[1] -= m * s->imag();
    return OK;
  });
}

void MUTdestroy(ModelRecord** models) { DEVdestroyList(models); }
