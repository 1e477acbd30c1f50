// The engine circuit: creation with its defaults, deletion, the equation
// (node) list and the transient breakpoint list.
#include "kernel/circuit.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kernel/circuit_index.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"

namespace {

// Makes the unnamed ground node (number 0) of an empty list. The record is
// owned by the circuit until CKTgroundNode names it; from then on the symbol
// table that holds the name holds the record.
int makeGround(EngineCircuit* circuit) {
  auto* ground = static_cast<CircuitNode*>(checked_alloc(sizeof(CircuitNode)));
  if (ground == nullptr) return ERR_NO_MEMORY;
  ground->kind = NODE_VOLTAGE;
  ground->number = 0;
  ground->owned = 1;
  circuit->firstNode = ground;
  circuit->lastNode = ground;
  ++circuit->nodeListVersion;
  // An index of the list that was emptied is made again when needed.
  CKTdropNodeIndex(circuit);
  return OK;
}

// The index by number (EngineCircuit::nodeLinks). Entry n is the link that
// points at the last node carrying n, so that a node is found and unlinked
// without a walk: the link is made to point past it, and the node after it
// takes over its link. A number that two nodes carry (a node appended after
// one in the middle was unlinked takes the number of the last) sends
// look-ups and unlinking back to walking the list while it lasts.

// Look-ups by number that walk the list before the index is made: a
// circuit whose teardown removes a few branches (its sources') costs what
// it did without an index, and one with many walks a few times in all.
constexpr int kWalksBeforeIndex = 4;

// The node whose next field is this link.
CircuitNode* nodeOfLink(CircuitNode** link) {
  return reinterpret_cast<CircuitNode*>(reinterpret_cast<char*>(link) - offsetof(CircuitNode, next));
}

// Makes the index from the list (one walk); false when memory runs out (the
// callers then walk the list). The index is a cache whose loss costs only
// walks, so its blocks come from the C heap directly: running short of
// memory for it is no failure of the circuit, and nothing is reported.
bool makeNodeIndex(EngineCircuit* circuit) {
  CKTdropNodeIndex(circuit);
  // Numbers run up to the equation count, more after a node in the middle
  // was unlinked: the index grows when one lies beyond it.
  int capacity = std::max(circuit->nextEquation + 1, 16);
  auto* links = static_cast<CircuitNode***>(std::calloc(static_cast<std::size_t>(capacity), sizeof(CircuitNode**)));
  if (links == nullptr) return false;
  int duplicates = 0;
  for (CircuitNode** link = &circuit->firstNode; *link != nullptr; link = &(*link)->next) {
    const int number = (*link)->number;
    if (number < 0) {
      ++duplicates;  // not a number an equation can have: walk the list
      continue;
    }
    if (number >= capacity) {
      const int grown = std::max(number + 1, 2 * capacity);
      auto* larger = static_cast<CircuitNode***>(
          std::realloc(links, sizeof(CircuitNode**) * static_cast<std::size_t>(grown)));
      if (larger == nullptr) {
        std::free(links);
        return false;
      }
      std::fill(larger + capacity, larger + grown, nullptr);
      links = larger;
      capacity = grown;
    }
    if (links[number] != nullptr) ++duplicates;
    links[number] = link;
  }
  circuit->nodeLinks = links;
  circuit->nodeLinkCapacity = capacity;
  circuit->nodeLinkDuplicates = duplicates;
  return true;
}

// The index, made at the look-up after kWalksBeforeIndex that found none;
// null when the caller walks the list (those first look-ups, no memory,
// numbers carried twice).
CircuitNode*** nodeIndex(const EngineCircuit* constCircuit) {
  // The index is a cache of the list: making it changes nothing the callers see.
  auto* circuit = const_cast<EngineCircuit*>(constCircuit);
  if (circuit->nodeLinks == nullptr &&
      (circuit->nodeLinkMisses++ < kWalksBeforeIndex || !makeNodeIndex(circuit))) {
    return nullptr;
  }
  return circuit->nodeLinkDuplicates == 0 ? circuit->nodeLinks : nullptr;
}

// The link to the last node carrying the number through the index: null
// when no node carries it; `usable` false when the index cannot answer
// (the caller walks the list).
CircuitNode** linkByNumber(const EngineCircuit* circuit, int number, bool* usable) {
  *usable = true;
  CircuitNode*** links = nodeIndex(circuit);
  if (links == nullptr) {
    *usable = false;
    return nullptr;
  }
  if (number < 0 || number >= circuit->nodeLinkCapacity) return nullptr;
  CircuitNode** link = links[number];
  if (link == nullptr) return nullptr;
  if (*link == nullptr || (*link)->number != number) {
    // The list was changed past the index (a record's number rewritten):
    // made again from the list later.
    CKTdropNodeIndex(const_cast<EngineCircuit*>(circuit));
    *usable = false;
    return nullptr;
  }
  return link;
}

// Enters a node about to be appended (its number set) into the index; the
// index is given back when it cannot grow.
void indexAppended(EngineCircuit* circuit, CircuitNode* node) {
  if (circuit->nodeLinks == nullptr) return;
  const int number = node->number;
  if (number >= circuit->nodeLinkCapacity) {
    const int capacity = std::max(number + 1, 2 * circuit->nodeLinkCapacity);
    auto* grown = static_cast<CircuitNode***>(
        std::realloc(circuit->nodeLinks, sizeof(CircuitNode**) * static_cast<std::size_t>(capacity)));
    if (grown == nullptr) {
      CKTdropNodeIndex(circuit);
      return;
    }
    std::fill(grown + circuit->nodeLinkCapacity, grown + capacity, nullptr);
    circuit->nodeLinks = grown;
    circuit->nodeLinkCapacity = capacity;
  }
  CircuitNode** held = circuit->nodeLinks[number];
  if (held != nullptr && *held != nullptr && (*held)->number == number) ++circuit->nodeLinkDuplicates;
  circuit->nodeLinks[number] = &circuit->lastNode->next;
}

int addEquation(EngineCircuit* circuit, CircuitNode** node, const char* baseName, const char* suffix) {
  if (circuit == nullptr || node == nullptr) return ERR_BAD_VALUE;
  CircuitNode* blank = nullptr;
  if (int rc = CKTallocNode(circuit, &blank); rc != OK) return rc;
  if (gFrontEnd == nullptr || gFrontEnd->newUid == nullptr) {
    checked_free(blank);
    return ERR_UNSUPPORTED;
  }
  const char* uid = nullptr;
  CircuitNode* holder = blank;
  if (int rc = gFrontEnd->newUid(circuit, &uid, baseName, suffix, UID_SIGNAL, &holder); rc != OK) {
    checked_free(blank);
    return rc;
  }
  CircuitNode* made = blank;
  if (holder == nullptr) {
    // Nobody holds the blank record: the kernel frees it when it is unlinked.
    blank->owned = 1;
  } else if (holder != blank) {
    // The name already belongs to another record. A removed one (left by an
    // earlier unset-up) is reused, so the circuit keeps its internal-node
    // records across set-up cycles; a live one keeps the name and the blank
    // record becomes the kernel's own.
    if (holder->flags & NODEFLAG_REMOVED) {
      checked_free(blank);
      made = holder;
    } else {
      blank->owned = 1;
    }
  }
  made->name = uid;
  made->kind = NODE_VOLTAGE;
  made->flags = static_cast<uint8_t>((made->flags | NODEFLAG_ENGINE) & ~NODEFLAG_REMOVED);
  if (int rc = CKTappendNode(circuit, made); rc != OK) {
    // A record the name's entry holds stays there, marked removed, so that
    // a later attempt reuses it.
    if (made->owned) {
      checked_free(made);
    } else {
      made->flags |= NODEFLAG_REMOVED;
    }
    return rc;
  }
  *node = made;
  return OK;
}

}  // namespace

int CKTinit(EngineCircuit** circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  *circuit = nullptr;
  auto* c = static_cast<EngineCircuit*>(checked_alloc(sizeof(EngineCircuit)));
  if (c == nullptr) return ERR_NO_MEMORY;
  *circuit = c;
  c->temperature = 300.15;
  c->nominalTemperature = 300.15;
  c->order = 1;
  c->maxOrder = 2;
  c->method = METHOD_TRAPEZOIDAL;
  c->nextEquation = 1;
  c->bypass = 1;
  c->dcIterLimit = 400;
  c->dcSweepIterLimit = 50;
  c->tranIterLimit = 10;
  c->abstol = 1e-12;
  c->pivtol = 1e-13;
  c->pivrel = 1e-3;
  c->reltol = 1e-3;
  c->chgtol = 1e-14;
  c->vntol = 1e-6;
  c->gmin = 1e-12;
  c->trtol = 7;
  c->sourceFactor = 1.0;
  c->defaultL = 1e-4;
  c->defaultW = 1e-4;
  c->optionFlags = OPTFLAG_KEEPOPINFO;
  c->stats = static_cast<RunStatistics*>(checked_alloc(sizeof(RunStatistics)));
  if (c->stats == nullptr) return ERR_NO_MEMORY;
  return OK;
}

int CKTdelete(EngineCircuit* circuit) {
  if (circuit == nullptr) return OK;
  const int rc = CKTrelease(circuit);
  CKTdestroyPass(circuit);
  // A failed release leaves the matrix and the solution vectors; they die
  // with the circuit all the same.
  NIfree(circuit);
  for (double*& state : circuit->states) state = static_cast<double*>(checked_free(state));
  circuit->breakpoints = static_cast<double*>(checked_free(circuit->breakpoints));
  circuit->timePoints = static_cast<double*>(checked_free(circuit->timePoints));
  // Records the symbol table does not hold (an unnamed ground, internal
  // nodes whose unset-up did not run) die with the circuit.
  for (CircuitNode* n = circuit->firstNode; n != nullptr;) {
    CircuitNode* next = n->next;
    if (n->owned) checked_free(n);
    n = next;
  }
  CKTindexClear(circuit);
  CKTdropNodeIndex(circuit);
  checked_free(circuit->equationIsCurrent);
  checked_free(circuit->stats);
  checked_free(circuit);
  return rc;
}

// ---------------------------------------------------------------------------
// Nodes.

int CKTallocNode(EngineCircuit*, CircuitNode** node) {
  if (node == nullptr) return ERR_BAD_VALUE;
  *node = static_cast<CircuitNode*>(checked_alloc(sizeof(CircuitNode)));
  return *node == nullptr ? ERR_NO_MEMORY : OK;
}

int CKTappendNode(EngineCircuit* circuit, CircuitNode* node) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  if (circuit->firstNode == nullptr) {
    if (int rc = makeGround(circuit); rc != OK) return rc;
  }
  if (node == nullptr) return ERR_BAD_PARAM;
  node->number = circuit->nextEquation++;
  node->next = nullptr;
  indexAppended(circuit, node);
  circuit->lastNode->next = node;
  circuit->lastNode = node;
  ++circuit->nodeListVersion;
  return OK;
}

int CKTaddNode(EngineCircuit* circuit, CircuitNode** node, const char* name) {
  if (circuit == nullptr || node == nullptr) return ERR_BAD_VALUE;
  // The netlist's nodes, made one after another as the cards are read, lie
  // side by side (without a heap block header each); freed as any other.
  auto* made = static_cast<CircuitNode*>(pooled_record_alloc(circuit->lastNode, sizeof(CircuitNode),
                                                             alignof(CircuitNode)));
  if (made == nullptr) return ERR_NO_MEMORY;
  made->name = name;
  made->kind = NODE_VOLTAGE;
  if (int rc = CKTappendNode(circuit, made); rc != OK) {
    checked_free(made);
    return rc;
  }
  *node = made;
  return OK;
}

int CKTgroundNode(EngineCircuit* circuit, CircuitNode** node, const char* name) {
  if (circuit == nullptr || node == nullptr) return ERR_BAD_VALUE;
  if (circuit->firstNode == nullptr) {
    if (int rc = makeGround(circuit); rc != OK) return rc;
  }
  CircuitNode* ground = circuit->firstNode;
  *node = ground;
  if (ground->name != nullptr) return ERR_EXISTS;
  ground->name = name;
  ground->owned = 0;  // now held by the name's symbol-table entry
  return OK;
}

int CKTaddVoltageEq(EngineCircuit* circuit, CircuitNode** node, const char* baseName, const char* suffix) {
  return addEquation(circuit, node, baseName, suffix);
}

int CKTaddCurrentEq(EngineCircuit* circuit, CircuitNode** node, const char* baseName, const char* suffix) {
  const int rc = addEquation(circuit, node, baseName, suffix);
  if (rc == OK) (*node)->kind = NODE_CURRENT;
  return rc;
}

namespace {

// Takes the node out of the list, `link` being the link that points at it.
void unlinkAt(EngineCircuit* circuit, CircuitNode** link) {
  CircuitNode* found = *link;
  CircuitNode* after = found->next;
  *link = after;
  if (circuit->nodeLinks != nullptr) {
    // The node after it is now reached through the same link.
    if (after != nullptr && after->number >= 0 && after->number < circuit->nodeLinkCapacity &&
        circuit->nodeLinks[after->number] == &found->next) {
      circuit->nodeLinks[after->number] = link;
    }
    if (found->number >= 0 && found->number < circuit->nodeLinkCapacity &&
        circuit->nodeLinks[found->number] == link) {
      circuit->nodeLinks[found->number] = nullptr;
    }
  }
  if (circuit->lastNode == found) circuit->lastNode = link == &circuit->firstNode ? nullptr : nodeOfLink(link);
  ++circuit->nodeListVersion;
  circuit->nextEquation--;
  found->next = nullptr;
  found->flags |= NODEFLAG_REMOVED;
  found->diagonal = nullptr;
  if (found->owned) checked_free(found);
}

}  // namespace

int CKTunlinkNode(EngineCircuit* circuit, int number) {
  if (circuit == nullptr) return OK;
  bool usable = false;
  CircuitNode** link = linkByNumber(circuit, number, &usable);
  if (usable) {
    if (link != nullptr) unlinkAt(circuit, link);
    return OK;
  }
  // No index yet, numbers carried twice or no memory for the index: the
  // link to the last node carrying the number, found by a walk. An index
  // with a clash is made again later, when the clash may have gone.
  CircuitNode** found = nullptr;
  for (CircuitNode** at = &circuit->firstNode; *at != nullptr; at = &(*at)->next) {
    if ((*at)->number == number) found = at;
  }
  if (circuit->nodeLinks != nullptr) CKTdropNodeIndex(circuit);
  if (found != nullptr) unlinkAt(circuit, found);
  return OK;
}

int CKTdeleteNode(EngineCircuit* circuit, CircuitNode* node) {
  if (node == nullptr) return ERR_BAD_PARAM;
  return CKTunlinkNode(circuit, node->number);
}

int CKTfindNode(EngineCircuit* circuit, CircuitNode** node, const char* name) {
  if (circuit == nullptr || name == nullptr) return ERR_NOT_FOUND;
  for (CircuitNode* n = circuit->firstNode; n != nullptr; n = n->next) {
    if (n->name == name) {
      if (node != nullptr) *node = n;
      return OK;
    }
  }
  return ERR_NOT_FOUND;
}

CircuitNode* CKTnodeByNumber(const EngineCircuit* circuit, int number) {
  if (circuit == nullptr) return nullptr;
  bool usable = false;
  CircuitNode** link = linkByNumber(circuit, number, &usable);
  if (usable) return link != nullptr ? *link : nullptr;
  for (CircuitNode* n = circuit->firstNode; n != nullptr; n = n->next) {
    if (n->number == number) return n;
  }
  return nullptr;
}

void CKTdropNodeIndex(EngineCircuit* circuit) {
  if (circuit == nullptr) return;
  std::free(circuit->nodeLinks);
  circuit->nodeLinks = nullptr;
  circuit->nodeLinkCapacity = 0;
  circuit->nodeLinkDuplicates = 0;
  circuit->nodeLinkMisses = 0;
}

const char* CKTnameOfNode(const EngineCircuit* circuit, int number) {
  const CircuitNode* n = CKTnodeByNumber(circuit, number);
  if (n == nullptr || n->name == nullptr) return "UNKNOWN NODE";
  return n->name;
}

int CKTsetNodeParam(EngineCircuit* circuit, CircuitNode* node, int id, ParamValue* value) {
  if (node == nullptr) return ERR_BAD_PARAM;
  if (value == nullptr) return ERR_BAD_VALUE;
  switch (id) {
    case NODEPARAM_NODESET:
      node->nodeset = value->rValue;
      node->flags |= NODEFLAG_NODESET;
      if (circuit != nullptr) circuit->flags |= CKTFLAG_CONDITIONS;
      return OK;
    case NODEPARAM_IC:
      node->ic = value->rValue;
      node->flags |= NODEFLAG_IC;
      if (circuit != nullptr) circuit->flags |= CKTFLAG_CONDITIONS;
      return OK;
    case NODEPARAM_TYPE:
      node->kind = value->iValue;
      if (circuit != nullptr) ++circuit->nodeListVersion;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int CKTaskNode(EngineCircuit*, CircuitNode* node, int id, ParamValue* value) {
  if (node == nullptr) return ERR_BAD_PARAM;
  if (value == nullptr) return ERR_BAD_VALUE;
  switch (id) {
    case NODEPARAM_NODESET:
      value->rValue = node->nodeset;
      return OK;
    case NODEPARAM_IC:
      value->rValue = node->ic;
      return OK;
    case NODEPARAM_TYPE:
      value->iValue = node->kind;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// ---------------------------------------------------------------------------
// Breakpoints.

int CKTaddBreakpoint(EngineCircuit* circuit, double time) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  if (circuit->time > time) {
    CKTprintMessage(MSG_PANIC, "breakpoint in the past - HELP!");
    return 1;
  }
  const double d = circuit->minBreak;
  const int count = circuit->breakpointCount;
  double* b = circuit->breakpoints;
  int i = 0;
  while (i < count && b[i] <= time) ++i;
  if (i < count) {
    if (b[i] - time <= d) {
      b[i] = time;  // the new time moves that breakpoint earlier
      return OK;
    }
    if (i > 0 && time - b[i - 1] <= d) return OK;
  } else if (count > 0 && time - b[count - 1] <= d) {
    return OK;
  }
  auto* grown = static_cast<double*>(checked_realloc(b, sizeof(double) * static_cast<std::size_t>(count + 1)));
  if (grown == nullptr) return ERR_NO_MEMORY;
  std::memmove(grown + i + 1, grown + i, sizeof(double) * static_cast<std::size_t>(count - i));
  grown[i] = time;
  circuit->breakpoints = grown;
  circuit->breakpointCount = count + 1;
  return OK;
}

int CKTaddCorner(EngineCircuit* circuit, double time) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  if (circuit->time > time) {
    CKTprintMessage(MSG_PANIC, "breakpoint in the past - HELP!");
    return 1;
  }
  const double d = std::max(circuit->minStep, 0.0);
  const int count = circuit->breakpointCount;
  double* b = circuit->breakpoints;
  int i = 0;
  while (i < count && b[i] <= time) ++i;
  if (i < count && b[i] - time <= d) return OK;
  if (i > 0 && time - b[i - 1] <= d) return OK;
  auto* grown = static_cast<double*>(checked_realloc(b, sizeof(double) * static_cast<std::size_t>(count + 1)));
  if (grown == nullptr) return ERR_NO_MEMORY;
  std::memmove(grown + i + 1, grown + i, sizeof(double) * static_cast<std::size_t>(count - i));
  grown[i] = time;
  circuit->breakpoints = grown;
  circuit->breakpointCount = count + 1;
  return OK;
}

int CKTdropBreakpoint(EngineCircuit* circuit) {
  if (circuit == nullptr) return ERR_BAD_VALUE;
  const int count = circuit->breakpointCount;
  double* b = circuit->breakpoints;
  if (count > 2) {
    std::memmove(b, b + 1, sizeof(double) * static_cast<std::size_t>(count - 1));
    circuit->breakpointCount = count - 1;
    return OK;
  }
  if (count < 2) {
    // A list shorter than two entries is made {final, final}, so the list
    // keeps its shape of ending with the final time.
    auto* grown = static_cast<double*>(checked_realloc(b, sizeof(double) * 2));
    if (grown == nullptr) return ERR_NO_MEMORY;
    grown[0] = circuit->finalTime;
    grown[1] = circuit->finalTime;
    circuit->breakpoints = grown;
    circuit->breakpointCount = 2;
    return OK;
  }
  b[0] = b[1];
  b[1] = circuit->finalTime;
  return OK;
}
