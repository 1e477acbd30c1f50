// Transfer function: unit excitations of the input and of the output solved
// with the operating point's factors.
//
// A unit current from node a to node b is entry a -= 1, entry b += 1 of the
// right-hand side (the current source's own load convention); a unit voltage
// in a voltage source is entry (branch) += 1.
#include "kernel/tfan.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/answer_check.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/newton.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/simulator.h"

namespace {

// The instance named `name` among all models of the type, or null.
InstanceRecord* findSource(EngineCircuit* circuit, const char* typeName, const char* name) {
  int type = CKTdeviceIndex(typeName);
  if (type < 0 || name == nullptr) return nullptr;
  InstanceRecord* instance = nullptr;
  if (CKTfindInstance(circuit, &type, &instance, name, nullptr, nullptr) != OK) return nullptr;
  return instance;
}

void clearRhs(EngineCircuit* circuit) {
  const int size = MATsize(circuit->matrix);
  for (int i = 0; i <= size; ++i) circuit->rhs[i] = 0.0;
}

// Impedance seen through a voltage source whose branch carries `current`
// for a unit voltage: the source drives the circuit, so the current into its
// positive terminal is negative.
double impedanceFromBranch(double current) { return std::fabs(current) < 1e-20 ? 1e20 : -1.0 / current; }

}  // namespace

int TFanal(EngineCircuit* circuit, int /*restart*/) {
  auto* job = static_cast<TFjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot || !gFrontEnd->output_add_point)
    return ERR_UNSUPPORTED;

  const bool nodePair = (job->flags & TF_OUT_NODES) != 0;
  int p = 0;
  int n = 0;
  if (nodePair) {
    CircuitNode* node = nullptr;
    if (int rc = CKTfindNode(circuit, &node, job->outPosName); rc != OK) return rc;
    p = node->number;
    if (int rc = CKTfindNode(circuit, &node, job->outNegName); rc != OK) return rc;
    n = node->number;
  }

  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;
  PostStatusText("Running: TF", job);

  InstanceRecord* input = findSource(circuit, "Isource", job->inSourceName);
  if (input) {
    job->flags = (job->flags | TF_IN_CURRENT) & ~TF_IN_VOLTAGE;
  } else if ((input = findSource(circuit, "Vsource", job->inSourceName)) != nullptr) {
    job->flags = (job->flags | TF_IN_VOLTAGE) & ~TF_IN_CURRENT;
  } else {
    const char* names[] = {job->inSourceName ? job->inSourceName : ""};
    CKTprintMessage(MSG_WARNING, "Transfer function source %s not in circuit", names);
    job->flags &= ~TF_IN_VOLTAGE;
    return ERR_NOT_FOUND;
  }
  const bool currentInput = (job->flags & TF_IN_CURRENT) != 0;

  // Input excitation.
  clearRhs(circuit);
  int inBranch = 0;
  if (currentInput) {
    circuit->rhs[input->terminals[0]] -= 1.0;
    circuit->rhs[input->terminals[1]] += 1.0;
  } else {
    inBranch = CKTbranchEquation(circuit, job->inSourceName);
    circuit->rhs[inBranch] += 1.0;
  }
  if (rc = NIsolveExcitation(circuit, circuit->matrix, circuit->rhs); rc != OK) return rc;
  circuit->rhs[0] = 0.0;

  const char* names[3] = {};
  if (rc = gFrontEnd->newUid(circuit, &names[0], nullptr, "Transfer_function", UID_OTHER, nullptr); rc != OK)
    return rc;
  if (rc = gFrontEnd->newUid(circuit, &names[1], job->inSourceName, "Input_impedance", UID_OTHER, nullptr);
      rc != OK)
    return rc;
  if (nodePair) {
    const std::string text = std::string("output_impedance_at_") + (job->outputName ? job->outputName : "");
    rc = gFrontEnd->newUid(circuit, &names[2], nullptr, text.c_str(), UID_OTHER, nullptr);
  } else {
    rc = gFrontEnd->newUid(circuit, &names[2], job->outSourceName, "Output_impedance", UID_OTHER, nullptr);
  }
  if (rc != OK) return rc;
  if (rc = gFrontEnd->output_begin_plot(circuit, job, job->name, nullptr, 0, 3, names, PARAM_REAL, &job->plot);
      rc != OK)
    return rc;

  double values[3];
  int outBranch = 0;
  if (nodePair) {
    values[0] = circuit->rhs[p] - circuit->rhs[n];
  } else {
    outBranch = CKTbranchEquation(circuit, job->outSourceName);
    values[0] = circuit->rhs[outBranch];
  }
  values[1] = currentInput ? circuit->rhs[input->terminals[1]] - circuit->rhs[input->terminals[0]]
                           : impedanceFromBranch(circuit->rhs[inBranch]);

  if (!nodePair && job->outSourceName == job->inSourceName) {
    values[2] = values[1];
  } else {
    // Output excitation.
    clearRhs(circuit);
    if (nodePair) {
      circuit->rhs[p] -= 1.0;
      circuit->rhs[n] += 1.0;
    } else {
      circuit->rhs[outBranch] += 1.0;
    }
    if (rc = NIsolveExcitation(circuit, circuit->matrix, circuit->rhs); rc != OK) return rc;
    circuit->rhs[0] = 0.0;
    values[2] = nodePair ? circuit->rhs[n] - circuit->rhs[p] : impedanceFromBranch(circuit->rhs[outBranch]);
  }

  ParamValue reference;
  reference.rValue = 0.0;
  ParamValue point;
  point.v.count = 3;
  point.v.rVec = values;
  if (rc = gFrontEnd->output_add_point(job->plot, &reference, &point); rc != OK) return rc;
  CKTendPlot(job->plot);
  return OK;
}
