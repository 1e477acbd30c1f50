// Behavioural source evaluation and loads: the expression's value and exact
// partial derivatives stamped as a linearised source (DC and transient), the
// small-signal copy kept for AC, the pole-zero stamps and the convergence
// test.
//
// Stamps of the voltage form (branch k, variables y_j with columns c_j,
// value F, derivatives d_j, r = F - sum d_j y_j):
//
//            src+  src-   k    c_j
//     src+ [              +1       ]
//     src- [              -1       ]
//     k    [  +1   -1         -d_j ]      rhs[k] = r
//
// and of the current form (the current F flows from src+ through the
// source to src-):
//
//            c_j
//     src+ [ +d_j ]   rhs[src+] -= r
//     src- [ -d_j ]   rhs[src-] += r
//
// with, when another device reads its current, the row k: +1 at (k,k) and
// -d_j at (k,c_j), rhs[k] = r, so that the branch current equals F.
#include "devices/general/asrc/asrcdefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/parsetree.h"
#include "kernel/stamp.h"

namespace {

// The special signals an expression may read, by exact name.
struct Special {
  const char* name;
  double (*value)(const EngineCircuit* circuit);
};
const Special kSpecials[] = {
    {"time", [](const EngineCircuit* c) { return c->time; }},
    {"freq", [](const EngineCircuit* c) { return c->omega; }},
    {"frequency", [](const EngineCircuit* c) { return c->omega; }},
    {"temp", [](const EngineCircuit* c) { return c->temperature; }},
};

double specialValue(const EngineCircuit* circuit, const char* name) {
  if (name == nullptr) return 0.0;
  for (const Special& s : kSpecials) {
    if (std::strcmp(s.name, name) == 0) return s.value(circuit);
  }
  return 0.0;
}

// Scratch shared by every behavioural source: the variable values and the
// derivatives. They only grow, so evaluating allocates nothing once the
// largest expression has been seen. The engine runs one analysis at a time
// on one thread.
std::vector<double> gValues;
std::vector<double> gDerivatives;

// Evaluates the expression at the solution `vector`: *value, and the
// derivatives in gDerivatives (variable values in gValues). 7 when the
// expression cannot be evaluated there.
[[nodiscard]] int evaluate(const EngineCircuit* circuit, const ASRCinstance* here, const double* vector,
                           double* value) {
  ParseTree* tree = here->tree;
  if (tree == nullptr || here->slotCount != tree->numVars) return ERR_BAD_PARAM;
  const auto n = static_cast<std::size_t>(tree->numVars);
  if (gValues.size() < n) {
    gValues.resize(n);
    gDerivatives.resize(n);
  }
  for (std::size_t k = 0; k < n; ++k) {
    gValues[k] = tree->varTypes[k] == TREE_VAR_SPECIAL ? specialValue(circuit, tree->vars[k].name)
                                                       : DEVvalue(vector, here->slots[k].column);
  }
  if (TREEeval(tree, circuit->gmin, value, gValues.data(), gDerivatives.data()) != 0) return ERR_BAD_PARAM;
  return OK;
}

// The matrix stamps of an instance with the derivatives `d` (no right-hand side).
void stampMatrix(const ASRCinstance* here, const double* d) {
  const bool withBranchRow = here->form == ASRC_FORM_VOLTAGE || here->branchBranch != nullptr;
  if (here->form == ASRC_FORM_VOLTAGE) {
    *here->unit[0] += 1.0;
    *here->unit[3] += 1.0;
    *here->unit[1] -= 1.0;
    *here->unit[2] -= 1.0;
  } else if (here->branchBranch != nullptr) {
    *here->branchBranch += 1.0;
  }
  for (int k = 0; k < here->slotCount; ++k) {
    const ASRCvariableSlots& s = here->slots[k];
    if (here->tree->varTypes[k] == TREE_VAR_SPECIAL) continue;
    if (withBranchRow && s.branchRow != nullptr) *s.branchRow -= d[k];
    if (here->form == ASRC_FORM_CURRENT) {
      *s.posRow += d[k];
      *s.negRow -= d[k];
    }
  }
}

// r = F - sum of d_j y_j over the node and current variables.
double constantPart(const ASRCinstance* here, double value) {
  double r = value;
  for (int k = 0; k < here->slotCount; ++k) {
    if (here->tree->varTypes[k] == TREE_VAR_SPECIAL) continue;
    r -= gValues[static_cast<std::size_t>(k)] * gDerivatives[static_cast<std::size_t>(k)];
  }
  return r;
}

}  // namespace

int ASRCload(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<ASRCinstance>(models, [circuit](ASRCinstance* here) -> int {
    double value = 0.0;
    if (const int rc = evaluate(circuit, here, circuit->solution, &value)) return rc;
    here->lastValue = value;
    if (circuit->mode & INIT_SMALLSIG) {
      std::copy(gDerivatives.begin(), gDerivatives.begin() + here->slotCount, here->smallSignal);
      here->smallSignal[here->slotCount] = value;
    }
    stampMatrix(here, gDerivatives.data());
    const double r = constantPart(here, value);
    if (here->form == ASRC_FORM_VOLTAGE) {
      circuit->rhs[here->branch] += r;
    } else {
      circuit->rhs[here->terminals[0]] -= r;
      circuit->rhs[here->terminals[1]] += r;
      if (here->branchBranch != nullptr) circuit->rhs[here->branch] += r;
    }
    return OK;
  });
}

int ASRCacLoad(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<ASRCinstance>(models, [](ASRCinstance* here) -> int {
    if (here->smallSignal == nullptr) return ERR_BAD_PARAM;
    stampMatrix(here, here->smallSignal);
    return OK;
  });
}

int ASRCpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return DEVforEach<ASRCinstance>(models, [circuit](ASRCinstance* here) -> int {
    double value = 0.0;
    if (const int rc = evaluate(circuit, here, circuit->solution, &value)) return rc;
    stampMatrix(here, gDerivatives.data());
    return OK;
  });
}

int ASRCconvTest(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* m = models; m != nullptr; m = m->nextModel) {
    for (InstanceRecord* in = m->instances; in != nullptr; in = in->nextInstance) {
      auto* here = static_cast<ASRCinstance*>(in);
      // The new iterate is still in the right-hand side vector here.
      double value = 0.0;
      if (const int rc = evaluate(circuit, here, circuit->rhs, &value)) return rc;
      const double floor = here->form == ASRC_FORM_VOLTAGE ? circuit->vntol : circuit->abstol;
      const double tol = circuit->reltol * std::max(std::fabs(here->lastValue), std::fabs(value)) + floor;
      if (std::fabs(here->lastValue - value) > tol) {
        ++circuit->nonConvergence;
        circuit->troubleInstance = here;
        return OK;
      }
    }
  }
  return OK;
}
