// Set-up pieces shared by the junction and Schottky-gate FETs (JFET and
// MESFET): the internal drain and source nodes, the element slots, their
// release at unset-up and the initial voltages from the solution. Both
// instance records name their nodes and slots alike (terminals: drain, gate,
// source).
#pragma once

#include "kernel/stamp.h"

// Refuses a negative (or undefined) zero-bias gate capacitance with a
// message naming the model and the parameter: no junction stores a negative
// charge, and a transient with one has no stable solution to follow.
[[nodiscard]] inline int FETcheckGateCapacitances(const char* modelName, double cgs, double cgd) {
  const struct {
    const char* keyword;
    double value;
  } caps[] = {{"cgs", cgs}, {"cgd", cgd}};
  for (const auto& c : caps) {
    if (c.value >= 0.0) continue;
    DEVmessage(MSG_FATAL, "%s: gate capacitance %s must not be negative", modelName, c.keyword);
    return ERR_BAD_VALUE;
  }
  return OK;
}

// The internal node of a series resistance: the terminal itself when the
// resistance is 0, else an equation of its own made once.
template <class Instance>
[[nodiscard]] int FETinternalNode(EngineCircuit* circuit, const Instance* here, double resistance, int terminal,
                                  const char* suffix, int* node) {
  if (resistance == 0.0) {
    *node = terminal;
    return OK;
  }
  if (*node != 0 && *node != terminal) return OK;
  CircuitNode* made = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &made, here->name, suffix)) return rc;
  if (made == nullptr) return ERR_NO_MEMORY;
  *node = made->number;
  return OK;
}

// Makes the internal source and drain nodes (for rs, rd) and the fifteen
// element slots of the instance.
template <class Instance>
[[nodiscard]] int FETsetupNodesAndElements(SparseMatrix* matrix, EngineCircuit* circuit, Instance* here, double rd,
                                           double rs) {
  const int d = here->terminals[0];
  const int g = here->terminals[1];
  const int s = here->terminals[2];
  if (const int rc = FETinternalNode(circuit, here, rs, s, "sourceprime", &here->sourcePrime)) return rc;
  if (const int rc = FETinternalNode(circuit, here, rd, d, "drainprime", &here->drainPrime)) return rc;
  const int dp = here->drainPrime;
  const int sp = here->sourcePrime;
  if (const int rc = DEVelement(matrix, &here->drainDrainPrime, d, dp)) return rc;
  if (const int rc = DEVelement(matrix, &here->gateDrainPrime, g, dp)) return rc;
  if (const int rc = DEVelement(matrix, &here->gateSourcePrime, g, sp)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourceSourcePrime, s, sp)) return rc;
  if (const int rc = DEVelement(matrix, &here->drainPrimeDrain, dp, d)) return rc;
  if (const int rc = DEVelement(matrix, &here->drainPrimeGate, dp, g)) return rc;
  if (const int rc = DEVelement(matrix, &here->drainPrimeSourcePrime, dp, sp)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourcePrimeGate, sp, g)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourcePrimeSource, sp, s)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourcePrimeDrainPrime, sp, dp)) return rc;
  if (const int rc = DEVelement(matrix, &here->drainDrain, d, d)) return rc;
  if (const int rc = DEVelement(matrix, &here->gateGate, g, g)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourceSource, s, s)) return rc;
  if (const int rc = DEVelement(matrix, &here->drainPrimeDrainPrime, dp, dp)) return rc;
  if (const int rc = DEVelement(matrix, &here->sourcePrimeSourcePrime, sp, sp)) return rc;
  return OK;
}

// Releases the internal nodes the instance made.
template <class Instance>
void FETunlinkNodes(EngineCircuit* circuit, Instance* here) {
  if (here->sourcePrime != 0 && here->sourcePrime != here->terminals[2]) {
    (void)CKTunlinkNode(circuit, here->sourcePrime);
  }
  here->sourcePrime = 0;
  if (here->drainPrime != 0 && here->drainPrime != here->terminals[0]) {
    (void)CKTunlinkNode(circuit, here->drainPrime);
  }
  here->drainPrime = 0;
}

// Takes the initial vds, vgs not given on the instance from the solution.
template <class Instance>
void FETinitialVoltages(const EngineCircuit* circuit, Instance* here, bool givenVds, bool givenVgs) {
  const double vs = DEVvalue(circuit->rhs, here->terminals[2]);
  if (!givenVds) here->icVds = DEVvalue(circuit->rhs, here->terminals[0]) - vs;
  if (!givenVgs) here->icVgs = DEVvalue(circuit->rhs, here->terminals[1]) - vs;
}

// The source current ("cs", power false) or the power ("p", power true) of
// an instance at its operating point, from the gate and drain currents cg,
// cd in its state; refused in the AC kind with the asking routine's name.
template <class Instance>
[[nodiscard]] int FETaskCurrentOrPower(EngineCircuit* circuit, const Instance* here, double cd, double cg, bool power,
                                       const char* routine, ParamValue* value) {
  if (circuit->analysisKind & KIND_AC) {
    return DEVrefuseInAc(value, routine, power ? ERR_NO_AC_POWER : ERR_NO_AC_CURRENT);
  }
  if (!power) {
    value->rValue = -cd - cg;
    return OK;
  }
  const double* v = circuit->solution;
  value->rValue = cd * DEVvalue(v, here->terminals[0]) + cg * DEVvalue(v, here->terminals[1]) -
                  (cd + cg) * DEVvalue(v, here->terminals[2]);
  return OK;
}
