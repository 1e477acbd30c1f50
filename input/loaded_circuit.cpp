// The loaded-circuit list and the circuit being built or run.
#include "input/loaded_circuit.h"

#include <new>

#include "kernel/memory.h"

// Keeps circuit records in a singly linked list, newest at the head: new_loaded_circuit makes a
// record, add_circuit pushes it, forget_circuit unlinks and frees it.
LoadedCircuit* currentCircuit = nullptr;
LoadedCircuit* loadedCircuits = nullptr;

LoadedCircuit* new_loaded_circuit() {
  void* block = checked_alloc(sizeof(LoadedCircuit));
  if (!block) return nullptr;
  return new (block) LoadedCircuit();
}

void add_circuit(LoadedCircuit* circuit) {
  if (!circuit) return;
  circuit->next_circuit = loadedCircuits;
  loadedCircuits = circuit;
}

void forget_circuit(LoadedCircuit* circuit) {
  if (!circuit) return;
  for (LoadedCircuit** link = &loadedCircuits; *link; link = &(*link)->next_circuit) {
    if (*link == circuit) {
      *link = circuit->next_circuit;
      break;
    }
  }
  if (currentCircuit == circuit) currentCircuit = nullptr;
  // The record was built by placement new in checked_alloc memory, so it is destroyed by hand
  // before checked_free.
  circuit->~LoadedCircuit();
  checked_free(circuit);
}
