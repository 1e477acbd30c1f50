// The stand-in symbol table of the test benches: stored texts, the plain
// nodes a bench makes, and the node records bound to engine-made names
// (internal nodes and branches). The bench frees the nodes after the circuit.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"

namespace kit {

struct NameStore {
  // One stable copy per distinct text, compared by pointer as unique names are.
  const char* store(const std::string& text) {
    auto& slot = texts[text];
    if (!slot) slot = std::make_unique<std::string>(text);
    return slot->c_str();
  }

  // What the front end's newUid does: "prefix#name" (or the name), and for a
  // signal the node record already bound to that name, else the offered one.
  int newUid(const char** result, const char* prefix, const char* name, int kind, CircuitNode** node) {
    const std::string full = prefix ? std::string(prefix) + "#" + name : std::string(name);
    *result = store(full);
    if (kind == UID_SIGNAL && node != nullptr) {
      auto [it, isNew] = boundNodes.try_emplace(full, *node);
      *node = it->second;
    }
    return OK;
  }

  // A new voltage node of the circuit; its equation number, -1 on failure.
  int addNode(EngineCircuit* circuit, const std::string& name) {
    CircuitNode* n = nullptr;
    if (CKTaddNode(circuit, &n, store(name)) != OK) return -1;
    plainNodes.push_back(n);
    return n->number;
  }

  // Frees every node record held here; call after the circuit is deleted.
  void freeNodes() {
    for (CircuitNode* n : plainNodes) checked_free(n);
    for (auto& [name, n] : boundNodes) checked_free(n);
    plainNodes.clear();
    boundNodes.clear();
  }

  std::map<std::string, std::unique_ptr<std::string>> texts;
  std::map<std::string, CircuitNode*> boundNodes;
  std::vector<CircuitNode*> plainNodes;
};

}  // namespace kit
