// Kernel passes over the device list and the parameter dispatchers. Every
// pass walks the installed list from index 0 upward and calls a routine only
// for types that have it and at least one model in the circuit.
#include "kernel/descriptors.h"


#include "kernel/circuit.h"
#include "kernel/circuit_index.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/stamp.h"

namespace {

// Calls `call(descriptor, models)` for every type with the slot and models,
// stopping at (and returning) the first non-zero answer.
template <class Slot, class Call>
int firstNonZero(EngineCircuit* circuit, Slot DeviceDescriptor::*slot, Call call) {
  for (int i = 0; i < DEVcount; ++i) {
    const DeviceDescriptor* d = DEVices[i];
    if (d == nullptr || d->*slot == nullptr || circuit->models[i] == nullptr) continue;
    if (int rc = call(*d, circuit->models[i]); rc != 0) return rc;
  }
  return 0;
}

// The descriptor of a record's type, or null when the index is outside the list.
const DeviceDescriptor* typeOf(int index) {
  if (index < 0 || index >= DEVcount) return nullptr;
  return DEVices[index];
}

}  // namespace

int CKTsetupPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  const int rc = firstNonZero(circuit, &DeviceDescriptor::setup, [&](const DeviceDescriptor& d, ModelRecord* m) {
    return d.setup(circuit->matrix, m, circuit, &circuit->stateCount);
  });
  if (rc != OK || circuit->matrix == nullptr) return rc;
  // Every branch equation is a row and a column of the matrix. One whose
  // elements all fell on ground has none: the branch of a source with both
  // terminals on ground (V(0) - V(0) = value, its current in no node's
  // equation) would lie outside the system, its value dropped and the run
  // reported as a success. Its (zero) diagonal puts it in; the matrix is then
  // singular at it, as the equation says, and the run reports the singular
  // equation by name. (A voltage node that no device touches gets its
  // diagonal with the initial conditions, CKTapplyIC; the vectors have an
  // entry for every equation either way, see nireinit.)
  for (CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
    if (node->kind != NODE_CURRENT || node->number <= 0 || MAThasEquation(circuit->matrix, node->number)) continue;
    if (MATelement(circuit->matrix, node->number, node->number) == nullptr) return ERR_NO_MEMORY;
  }
  return OK;
}

int CKTunsetupPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  int first = 0;
  for (int i = 0; i < DEVcount; ++i) {
    const DeviceDescriptor* d = DEVices[i];
    if (d == nullptr || d->unsetup == nullptr || circuit->models[i] == nullptr) continue;
    const int rc = d->unsetup(circuit->models[i], circuit);
    if (first == 0) first = rc;
  }
  return first;
}

int CKTtempUpdate(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  circuit->thermalVoltage = circuit->temperature * kBoltzmannOverCharge;
  return firstNonZero(circuit, &DeviceDescriptor::temp,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.temp(m, circuit); });
}

int CKTloadPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::load, [&](const DeviceDescriptor& d, ModelRecord* m) {
    const int rc = d.load(m, circuit);
    // A device that limited a junction names its instance; the node-based
    // report would name the wrong culprit.
    if (circuit->nonConvergence != 0) circuit->troubleNode = 0;
    return rc;
  });
}

int CKTgeticPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::getic,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.getic(m, circuit); });
}

int CKTacceptAll(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::accept,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.accept(circuit, m); });
}

int CKTtruncPass(EngineCircuit* circuit, double* stepLimit) {
  if (circuit == nullptr || stepLimit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::trunc,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.trunc(m, circuit, stepLimit); });
}

int CKTconvTestPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  for (int i = 0; i < DEVcount; ++i) {
    const DeviceDescriptor* d = DEVices[i];
    if (d == nullptr || d->convTest == nullptr || circuit->models[i] == nullptr) continue;
    if (int rc = d->convTest(circuit->models[i], circuit); rc != 0) return rc;
    // The type's test found an instance whose currents moved beyond the
    // tolerances: the iterate is not converged, and the iteration goes on.
    if (circuit->nonConvergence != 0) return 1;
  }
  return 0;
}

int CKTbranchEquation(EngineCircuit* circuit, const char* deviceName) {
  if (circuit == nullptr) return 0;
  return firstNonZero(circuit, &DeviceDescriptor::findBranch, [&](const DeviceDescriptor& d, ModelRecord* m) {
    return d.findBranch(circuit, m, deviceName);
  });
}

void CKTdestroyPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return;
  CKTindexClear(circuit);
  for (int i = 0; i < DEVcount; ++i) {
    const DeviceDescriptor* d = DEVices[i];
    if (d == nullptr || circuit->models[i] == nullptr) continue;
    // A type without a destroy routine owns nothing beyond its plain records.
    if (d->destroy == nullptr) {
      DEVdestroyList(&circuit->models[i]);
      continue;
    }
    d->destroy(&circuit->models[i]);
  }
}

int CKTacLoadPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::acLoad,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.acLoad(m, circuit); });
}

int CKTpzSetupPass(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::pzSetup, [&](const DeviceDescriptor& d, ModelRecord* m) {
    return d.pzSetup(circuit->matrix, m, circuit, &circuit->stateCount);
  });
}

int CKTpzLoadPass(EngineCircuit* circuit, const std::complex<double>* s) {
  if (circuit == nullptr || s == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::pzLoad,
                      [&](const DeviceDescriptor& d, ModelRecord* m) { return d.pzLoad(m, circuit, s); });
}

int CKTnoisePass(EngineCircuit* circuit, int mode, int operation, NoiseRecord* data, double* total) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  return firstNonZero(circuit, &DeviceDescriptor::noise, [&](const DeviceDescriptor& d, ModelRecord* m) {
    return d.noise(mode, operation, m, circuit, data, total);
  });
}

// ---------------------------------------------------------------------------
// Parameter dispatchers.

int CKTsetInstParam(EngineCircuit*, InstanceRecord* instance, int id, ParamValue* value, ParamValue* select) {
  if (instance == nullptr) return ERR_NO_DEVICE;
  if (instance->model == nullptr) return ERR_NO_MODEL;
  const DeviceDescriptor* d = typeOf(instance->model->deviceIndex);
  if (d == nullptr || d->param == nullptr) return ERR_BAD_PARAM;
  return d->param(id, value, instance, select);
}

int CKTsetModelParam(EngineCircuit*, ModelRecord* model, int id, ParamValue* value) {
  if (model == nullptr) return ERR_NO_MODEL;
  const DeviceDescriptor* d = typeOf(model->deviceIndex);
  if (d == nullptr || d->mParam == nullptr) return ERR_BAD_PARAM;
  return d->mParam(id, value, model);
}

int CKTaskInst(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* select) {
  if (instance == nullptr) return ERR_NO_DEVICE;
  if (instance->model == nullptr) return ERR_NO_MODEL;
  const DeviceDescriptor* d = typeOf(instance->model->deviceIndex);
  if (d == nullptr || d->ask == nullptr) return ERR_BAD_PARAM;
  return d->ask(circuit, instance, id, value, select);
}

int CKTaskModel(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value) {
  if (model == nullptr) return ERR_NO_MODEL;
  const DeviceDescriptor* d = typeOf(model->deviceIndex);
  if (d == nullptr || d->mAsk == nullptr) return ERR_BAD_PARAM;
  return d->mAsk(circuit, model, id, value);
}
