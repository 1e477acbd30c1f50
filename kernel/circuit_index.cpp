// Name indexes of an engine circuit (models by type and name, instances by
// model and name), kept beside the circuit's lists.
#include "kernel/circuit_index.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/pointer_map.h"

namespace {

// A name's place in the address order (names are compared by pointer).
std::uintptr_t key_of(const char* name) { return reinterpret_cast<std::uintptr_t>(name); }

// The map covers the list from `head` to its end. Records put at the head
// since (a circuit being read adds one per card) are only noted: `seen` is
// the newest record noted, and `largest` holds, for each 64 kB stretch of
// addresses that holds a name of the list from `seen` on, the largest such
// name address in it. A name above the largest of its stretch (or in a
// stretch of none) is in no record, which answers the look-up for a new
// name without touching the map: names are stored one after another in
// blocks, so each card's name lies above the ones before it in its block,
// wherever the block itself lies. Other look-ups first enter the noted
// records in the map.
constexpr unsigned kStretchBits = 16;

template <typename Record>
struct NameIndex {
  Record* head = nullptr;  // list head the map was built for
  PointerMap<char, Record> byName;
  Record* seen = nullptr;
  std::unordered_map<std::uintptr_t, std::uintptr_t> largest;  // stretch -> largest name address in it
  // The stretch last looked at and its entry in `largest` (null: none).
  // One card's name mostly lies in the stretch of the one before, so the
  // look-up and the note of a card each find it without hashing.
  std::uintptr_t lastStretch = 0;
  std::uintptr_t* lastTop = nullptr;

  // Forgets everything: the next look-up reads the list again.
  void reset() {
    byName.clear();
    head = nullptr;
    seen = nullptr;
    largest.clear();
    lastTop = nullptr;
  }

  // The largest name address noted in `stretch`, or null when none is.
  std::uintptr_t* top_of(std::uintptr_t stretch) {
    if (lastTop != nullptr && lastStretch == stretch) return lastTop;
    const auto it = largest.find(stretch);
    if (it == largest.end()) return nullptr;
    lastStretch = stretch;
    return lastTop = &it->second;
  }

  // Notes a record's name among the addresses in use; throws std::bad_alloc.
  void note_name(const char* name) {
    const std::uintptr_t stretch = key_of(name) >> kStretchBits;
    std::uintptr_t* top = top_of(stretch);
    if (top == nullptr) {
      top = &largest[stretch];
      lastStretch = stretch;
      lastTop = top;
    }
    *top = std::max(*top, key_of(name));
  }

  // True when no record of the list from `seen` on can be named by this
  // very pointer.
  bool above_all(const char* name) {
    const std::uintptr_t* top = top_of(key_of(name) >> kStretchBits);
    return top == nullptr || key_of(name) > *top;
  }
};

}  // namespace

struct CircuitIndex {
  NameIndex<ModelRecord> models[kMaxDeviceTypes];
  std::unordered_map<ModelRecord*, NameIndex<InstanceRecord>> instances;
  // The models last asked for and their indexes (null: none), replaced in
  // turn: a card's instance is looked up and then added under the same
  // model, and a netlist's cards mostly take turns among a few models.
  static constexpr int kRecent = 4;
  ModelRecord* recentModels[kRecent] = {};
  NameIndex<InstanceRecord>* recentIndexes[kRecent] = {};
  int nextRecent = 0;

  // The index of `model`'s instances, made when it has none; throws
  // std::bad_alloc.
  NameIndex<InstanceRecord>& instances_of(ModelRecord* model) {
    for (int k = 0; k < kRecent; ++k) {
      if (recentIndexes[k] != nullptr && recentModels[k] == model) return *recentIndexes[k];
    }
    NameIndex<InstanceRecord>* found = &instances[model];
    recentModels[nextRecent] = model;
    recentIndexes[nextRecent] = found;
    nextRecent = (nextRecent + 1) % kRecent;
    return *found;
  }

  // Forgets the recent models (an index has gone).
  void forget_recent() {
    for (auto*& index : recentIndexes) index = nullptr;
  }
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

// Brings the map up to the list starting at head. Records noted since the
// map was built are entered, the oldest first so that the newest record of
// a name holds it (as a walk from the head finds it); a list changed
// otherwise is read again whole, keeping the first record of each name.
template <typename Record>
void refresh(NameIndex<Record>& idx, Record* head) {
  if (idx.head == head) return;
  if (idx.seen == head) {  // the map's list is the end of the noted one
    // Kept from call to call: a circuit being read comes here every few
    // cards, with a record or two to enter each time.
    thread_local std::vector<Record*> added;
    added.clear();
    Record* r = head;
    for (; r != nullptr && r != idx.head; r = next_of(r)) added.push_back(r);
    if (r == idx.head) {
      for (auto a = added.rbegin(); a != added.rend(); ++a) {
        if ((*a)->name && !idx.byName.assign((*a)->name, *a)) throw std::bad_alloc();
      }
      idx.head = head;
      return;
    }
  }
  idx.reset();
  for (Record* r = head; r; r = next_of(r)) {
    if (r->name && !idx.byName.emplace(r->name, r)) throw std::bad_alloc();  // keeps the first
    if (r->name) idx.note_name(r->name);
  }
  idx.head = head;
  idx.seen = head;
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
  if (idx.seen == head && head != nullptr && idx.above_all(name)) return nullptr;
  refresh(idx, head);
  return idx.byName.find(name);
}

// The new head is noted; the map takes it at the next look-up that needs
// the map. A head that does not continue the noted list sends the next
// look-up to read the list again.
template <typename Record>
void add_head(NameIndex<Record>& idx, Record* added) {
  if (idx.seen != next_of(added)) {
    idx.reset();
    refresh(idx, added);
    return;
  }
  if (added->name) idx.note_name(added->name);
  idx.seen = added;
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
      circuit, [&](CircuitIndex& idx) { return lookup(idx.instances_of(model), head, name); },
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
        add_head(idx.instances_of(instance->model), instance);
        return 0;
      },
      [] { return 0; });
}

void CKTindexDropModel(EngineCircuit* circuit, ModelRecord* model) {
  if (circuit->index == nullptr) return;
  circuit->index->instances.erase(model);
  circuit->index->forget_recent();
  const int type = model->deviceIndex;
  if (type >= 0 && type < kMaxDeviceTypes) {
    // Rebuilt from the list at the next use.
    circuit->index->models[type].reset();
  }
}

void CKTindexClear(EngineCircuit* circuit) {
  delete circuit->index;
  circuit->index = nullptr;
}
