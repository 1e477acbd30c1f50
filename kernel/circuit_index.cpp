// Name indexes of an engine circuit (models by type and name, instances by
// model and name), kept beside the circuit's lists.
#include "kernel/circuit_index.h"

#include <new>
#include <unordered_map>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/pointer_map.h"

namespace {

template <typename Record>
struct NameIndex {
  Record* head = nullptr;  // list head the map was built for
  PointerMap<char, Record> byName;
};

}  // namespace

struct CircuitIndex {
  NameIndex<ModelRecord> models[kMaxDeviceTypes];
  std::unordered_map<ModelRecord*, NameIndex<InstanceRecord>> instances;
};

namespace {

// The circuit's index, made on first use; null when memory runs out (the
// callers then walk the lists).
CircuitIndex* index_of(EngineCircuit* circuit) {
  if (circuit->index == nullptr) circuit->index = new (std::nothrow) CircuitIndex;
  return circuit->index;
}

ModelRecord* next_of(ModelRecord* m) { return m->nextModel; }
InstanceRecord* next_of(InstanceRecord* i) { return i->nextInstance; }

// Brings the map up to the list starting at head: rebuilt from the list when
// the head is not the one it was built for.
template <typename Record>
void refresh(NameIndex<Record>& idx, Record* head) {
  if (idx.head == head) return;
  idx.byName.clear();
  idx.head = nullptr;
  for (Record* r = head; r; r = next_of(r)) {
    if (r->name && !idx.byName.emplace(r->name, r)) throw std::bad_alloc();  // keeps the first
  }
  idx.head = head;
}

template <typename Record>
Record* walk(Record* head, const char* name) {
  for (Record* r = head; r; r = next_of(r)) {
    if (r->name == name) return r;
  }
  return nullptr;
}

template <typename Record>
Record* lookup(NameIndex<Record>& idx, Record* head, const char* name) {
  if (!name) return walk(head, name);  // unnamed records are not indexed
  refresh(idx, head);
  return idx.byName.find(name);
}

// The new head replaces any record of the same name: it is now the first
// that a walk meets.
template <typename Record>
void add_head(NameIndex<Record>& idx, Record* added) {
  if (idx.head != next_of(added)) {
    refresh(idx, added);
    return;
  }
  if (added->name && !idx.byName.assign(added->name, added)) throw std::bad_alloc();
  idx.head = added;
}

// Runs f on the index; on exhausted memory the index is dropped and the
// fallback runs instead.
template <typename F, typename G>
auto guarded(EngineCircuit* circuit, F f, G fallback) {
  CircuitIndex* idx = index_of(circuit);
  if (idx == nullptr) return fallback();
  try {
    return f(*idx);
  } catch (const std::bad_alloc&) {
    CKTindexClear(circuit);
    return fallback();
  }
}

}  // namespace

ModelRecord* CKTindexFindModel(EngineCircuit* circuit, int type, const char* name) {
  if (type < 0 || type >= kMaxDeviceTypes) return nullptr;
  ModelRecord* head = circuit->models[type];
  return guarded(
      circuit, [&](CircuitIndex& idx) { return lookup(idx.models[type], head, name); },
      [&] { return walk(head, name); });
}

InstanceRecord* CKTindexFindInstance(EngineCircuit* circuit, ModelRecord* model, const char* name) {
  InstanceRecord* head = model->instances;
  return guarded(
      circuit, [&](CircuitIndex& idx) { return lookup(idx.instances[model], head, name); },
      [&] { return walk(head, name); });
}

void CKTindexAddModel(EngineCircuit* circuit, ModelRecord* model) {
  const int type = model->deviceIndex;
  if (type < 0 || type >= kMaxDeviceTypes) return;
  guarded(
      circuit,
      [&](CircuitIndex& idx) {
        add_head(idx.models[type], model);
        return 0;
      },
      [] { return 0; });
}

void CKTindexAddInstance(EngineCircuit* circuit, InstanceRecord* instance) {
  guarded(
      circuit,
      [&](CircuitIndex& idx) {
        add_head(idx.instances[instance->model], instance);
        return 0;
      },
      [] { return 0; });
}

void CKTindexDropModel(EngineCircuit* circuit, ModelRecord* model) {
  if (circuit->index == nullptr) return;
  circuit->index->instances.erase(model);
  const int type = model->deviceIndex;
  if (type >= 0 && type < kMaxDeviceTypes) {
    // Rebuilt from the list at the next use.
    circuit->index->models[type].byName.clear();
    circuit->index->models[type].head = nullptr;
  }
}

void CKTindexClear(EngineCircuit* circuit) {
  delete circuit->index;
  circuit->index = nullptr;
}
