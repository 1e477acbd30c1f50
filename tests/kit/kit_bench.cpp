// KitBench: small circuits of kit devices on the stand-in front end.
#include "tests/kit/kit.h"

#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"

namespace kit {

// Assembles a circuit record by record: the constructor puts the kit's device list in place of the
// one it found, node() and the add functions grow a single circuit, and prepare() makes it ready
// to solve. Devices belong in before prepare(), because matrix elements and state slots are handed
// out there.
KitBench::KitBench() {
  savedList_ = DEVices;
  savedCount_ = DEVcount;
  (void)installDeviceList();
  (void)CKTinit(&circuit_);
  gTrap = TrapScript{};
}

KitBench::~KitBench() {
  NIfree(circuit_);
  (void)CKTdelete(circuit_);
  // Node records go only after CKTdelete, the order freeNodes() asks for. The old device list
  // returns last, so the circuit is deleted while the list naming its destroy routines is still
  // installed.
  freeNodes();
  (void)CKTsetDeviceList(savedList_, savedCount_);
  gTrap = TrapScript{};
}

int KitBench::node(const std::string& name) { return addNode(circuit_, name); }

CircuitNode* KitBench::nodeRecord(int number) { return CKTnodeByNumber(circuit_, number); }

InstanceRecord* KitBench::addInstance(int type, const std::string& name, std::initializer_list<int> terminals) {
  const DeviceDescriptor* d = deviceList()[type];
  // A reference into the circuit's table: the first instance of a type creates the model here and
  // later ones share it.
  ModelRecord*& models = circuit_->models[type];
  if (models == nullptr) {
    models = static_cast<ModelRecord*>(checked_alloc(d->modelSize));
    models->deviceIndex = type;
    models->name = store(std::string(d->name) + "_model");
  }
  auto* in = static_cast<InstanceRecord*>(checked_alloc(d->instanceSize));
  in->model = models;
  // One counter serves the unnamed instances of every type and a given name does not advance it: a
  // conductance, a source "v1" and a junction become KitG1, v1 and KitD2.
  in->name = store(name.empty() ? std::string(d->name) + std::to_string(++instanceCount_) : name);
  int i = 0;
  for (int t : terminals) in->terminals[i++] = t;
  InstanceRecord** tail = &models->instances;
  while (*tail != nullptr) tail = &(*tail)->nextInstance;
  *tail = in;
  return in;
}

KitG* KitBench::addG(int a, int b, double g) {
  auto* in = static_cast<KitG*>(addInstance(KIT_G, "", {a, b}));
  in->g = g;
  return in;
}

KitV* KitBench::addV(const std::string& name, int plus, int minus, double volts) {
  auto* in = static_cast<KitV*>(addInstance(KIT_V, name, {plus, minus}));
  in->volts = volts;
  return in;
}

KitI* KitBench::addI(int from, int to, double amps) {
  auto* in = static_cast<KitI*>(addInstance(KIT_I, "", {from, to}));
  in->amps = amps;
  return in;
}

KitD* KitBench::addD(int anode, int cathode, double is, double n) {
  auto* in = static_cast<KitD*>(addInstance(KIT_D, "", {anode, cathode}));
  in->is = is;
  in->n = n;
  return in;
}

KitTrap* KitBench::addTrap(int a, int b, double amplitude) {
  auto* in = static_cast<KitTrap*>(addInstance(KIT_TRAP, "", {a, b}));
  in->amplitude = amplitude;
  return in;
}

int KitBench::prepare() {
  if (const int rc = NIcreate(circuit_)) return rc;
  circuit_->flags |= CKTFLAG_PREPARED;
  // Set-up routines add their needs to this count, so it must start at 0; two junctions bring it
  // to 6, and each vector below then holds 6 doubles.
  circuit_->stateCount = 0;
  if (const int rc = CKTsetupPass(circuit_)) return rc;
  if (circuit_->stateCount > 0) {
    for (int i = 0; i < circuit_->maxOrder + 2 && i < kMaxStateVectors; ++i) {
      circuit_->states[i] = static_cast<double*>(checked_alloc(circuit_->stateCount * sizeof(double)));
      if (circuit_->states[i] == nullptr) return ERR_NO_MEMORY;
    }
  }
  // Comes after the set-up pass, which may add branch equations and so enlarge the system.
  if (const int rc = nireinit(circuit_)) return rc;
  return CKTtempUpdate(circuit_);
}

}  // namespace kit
