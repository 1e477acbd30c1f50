// Stamping and walking helpers shared by the device modules: the walk over
// every instance of a type, the destroy routine every type uses, element
// slots of two-terminal and branch stamps, node voltages from a vector, and
// the instance warnings. Header only; values in the units of the caller.
//
// Two-terminal conductance stamp between nodes a and b:
//
//            a     b
//       a [ +g    -g ]
//       b [ -g    +g ]
//
// Branch stamp of a voltage-defined element with branch equation k
// (V(a) - V(b) = value, its current flowing from a through the element to b):
//
//            a    b    k
//       a [            +1 ]
//       b [            -1 ]
//       k [ +1   -1       ]        rhs[k] = value
#pragma once

#include <cmath>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"

// Calls fn(instance) for every instance of every model of a type, models and
// instances in list order; stops at the first non-zero code and returns it.
template <class Instance, class Fn>
[[nodiscard]] int DEVforEach(ModelRecord* models, Fn&& fn) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      if (const int rc = fn(static_cast<Instance*>(in))) return rc;
    }
  }
  return OK;
}

// The destroy routine of every device type: frees each instance and model
// with checked_free and empties the list. `freeInstance` (may be null) frees
// what an instance owns before the record goes.
inline void DEVdestroyList(ModelRecord** list, void (*freeInstance)(InstanceRecord*) = nullptr) {
  if (list == nullptr) return;
  for (ModelRecord* m = *list; m != nullptr;) {
    for (InstanceRecord* in = m->instances; in != nullptr;) {
      InstanceRecord* following = in->nextInstance;
      if (freeInstance != nullptr) freeInstance(in);
      checked_free(in);
      in = following;
    }
    ModelRecord* following = m->nextModel;
    checked_free(m);
    m = following;
  }
  *list = nullptr;
}

// Makes the element slot (row, column) into *slot; 8 when it cannot be made.
[[nodiscard]] inline int DEVelement(SparseMatrix* matrix, double** slot, int row, int column) {
  *slot = MATelement(matrix, row, column);
  return *slot != nullptr ? int{OK} : int{ERR_NO_MEMORY};
}

// Slots of a two-terminal stamp in the order (a,a), (b,b), (a,b), (b,a).
struct DEVquad {
  double* aa;
  double* bb;
  double* ab;
  double* ba;
};

// A conductance from a node to itself carries no current: its four stamps
// would land on one element and only cancel, leaving their rounding there
// (a resistor's 1 S beside a node's millisiemens). Its slots are then the
// ground's, whose contents are discarded.
[[nodiscard]] inline int DEVmakeQuad(SparseMatrix* matrix, DEVquad* q, int a, int b) {
  if (a == b) {
    if (const int rc = DEVelement(matrix, &q->aa, 0, 0)) return rc;
    q->bb = q->ab = q->ba = q->aa;
    return OK;
  }
  if (const int rc = DEVelement(matrix, &q->aa, a, a)) return rc;
  if (const int rc = DEVelement(matrix, &q->bb, b, b)) return rc;
  if (const int rc = DEVelement(matrix, &q->ab, a, b)) return rc;
  return DEVelement(matrix, &q->ba, b, a);
}

// Adds g to the diagonal slots and subtracts it from the off-diagonal ones;
// `part` 0 writes the real parts, 1 the imaginary parts.
inline void DEVstampQuad(const DEVquad& q, double g, int part = 0) {
  q.aa[part] += g;
  q.bb[part] += g;
  q.ab[part] -= g;
  q.ba[part] -= g;
}

// The same with a complex value (real and imaginary parts).
inline void DEVstampQuadComplex(const DEVquad& q, double re, double im) {
  DEVstampQuad(q, re, 0);
  DEVstampQuad(q, im, 1);
}

// The four unit slots of a branch stamp: (a,k), (b,k), (k,a), (k,b).
struct DEVbranch {
  double* ak;
  double* bk;
  double* ka;
  double* kb;
};

// Makes the slots in the order (a,k), (b,k), (k,b), (k,a).
[[nodiscard]] inline int DEVmakeBranch(SparseMatrix* matrix, DEVbranch* s, int a, int b, int k) {
  if (const int rc = DEVelement(matrix, &s->ak, a, k)) return rc;
  if (const int rc = DEVelement(matrix, &s->bk, b, k)) return rc;
  if (const int rc = DEVelement(matrix, &s->kb, k, b)) return rc;
  return DEVelement(matrix, &s->ka, k, a);
}

// +1 at (a,k) and (k,a), -1 at (b,k) and (k,b) (real parts).
inline void DEVstampBranch(const DEVbranch& s) {
  *s.ak += 1.0;
  *s.ka += 1.0;
  *s.bk -= 1.0;
  *s.kb -= 1.0;
}

// Makes the instance's branch-current equation "<name>#branch" when *branch
// is 0 and keeps its number there; CKTaddCurrentEq's code on failure.
[[nodiscard]] inline int DEVmakeBranchEquation(EngineCircuit* circuit, const InstanceRecord* instance,
                                               int* branch) {
  if (*branch != 0) return OK;
  CircuitNode* node = nullptr;
  if (const int rc = CKTaddCurrentEq(circuit, &node, instance->name, "branch")) return rc;
  if (node == nullptr) return ERR_NO_MEMORY;
  *branch = node->number;
  return OK;
}

// Removes a branch equation made by DEVmakeBranchEquation and clears the number.
inline void DEVremoveBranchEquation(EngineCircuit* circuit, int* branch) {
  if (*branch == 0) return;
  (void)CKTunlinkNode(circuit, *branch);
  *branch = 0;
}

// Entry of a solution vector, 0 when the circuit has no such vector yet.
inline double DEVvalue(const double* vector, int equation) {
  return vector != nullptr ? vector[equation] : 0.0;
}

// V(a) - V(b) in the circuit's present solution.
inline double DEVvoltage(const EngineCircuit* circuit, int a, int b) {
  return DEVvalue(circuit->solution, a) - DEVvalue(circuit->solution, b);
}

// An engine message naming one or two records ("%s" in the format).
inline void DEVmessage(int kind, const char* format, const char* first, const char* second = nullptr) {
  const char* names[2] = {first, second};
  (void)CKTprintMessage(kind, format, names);
}

// Answer of an ask routine for a current or power in the AC kind: value 0,
// the routine's name left for the error text, and the code (111 or 112).
[[nodiscard]] inline int DEVrefuseInAc(ParamValue* value, const char* routine, int code) {
  value->rValue = 0.0;
  engineErrorRoutine = routine;
  return code;
}

// A real list answered by an ask routine: a new checked_alloc array holding a
// copy of the values (owned by the caller). 8 when it cannot be allocated.
[[nodiscard]] inline int DEVaskList(ParamValue* value, const double* values, int count) {
  value->v.count = 0;
  value->v.rVec = nullptr;
  if (count <= 0) return OK;
  auto* copy = static_cast<double*>(checked_alloc(sizeof(double) * static_cast<std::size_t>(count)));
  if (copy == nullptr) return ERR_NO_MEMORY;
  for (int i = 0; i < count; ++i) copy[i] = values[i];
  value->v.count = count;
  value->v.rVec = copy;
  return OK;
}

// The last error of a findBranch routine that found its device but could not
// make the branch equation (out of memory): findBranch answers only an
// equation number, 0 for "not mine", so the error travels here to the
// controlled device's set-up.
inline int gDEVfindBranchError = OK;

// findBranch's answer for an instance of the name: its branch equation, made
// now when it does not exist yet; 0 (with the error kept) when it cannot be made.
inline int DEVbranchOnRequest(EngineCircuit* circuit, const InstanceRecord* instance, int* branch) {
  if (const int rc = DEVmakeBranchEquation(circuit, instance, branch)) {
    gDEVfindBranchError = rc;
    return 0;
  }
  return *branch;
}

// The controlling branch of a current-controlled device: CKTbranchEquation
// for the name; when no device answers, the fatal error "%s: unknown
// controlling source %s" and 7, or the error of a branch that could not be
// made.
[[nodiscard]] inline int DEVcontrollingBranch(EngineCircuit* circuit, const InstanceRecord* instance,
                                              const char* controlName, int* branch) {
  gDEVfindBranchError = OK;
  *branch = controlName != nullptr ? CKTbranchEquation(circuit, controlName) : 0;
  if (*branch != 0) return OK;
  if (gDEVfindBranchError != OK) {
    const int rc = gDEVfindBranchError;
    gDEVfindBranchError = OK;
    return rc;
  }
  DEVmessage(MSG_FATAL, "%s: unknown controlling source %s", instance->name, controlName);
  return ERR_BAD_PARAM;
}
