// Symbol tables: unique names, node names, ground, default models, listings.
#include "input/symtab.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/prefs/preferences.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"

SymbolTable* gCurrentSymbolTable = nullptr;

struct SymbolIndex {
  std::unordered_map<std::string_view, NodeEntry*> nodes;
  std::unordered_map<std::string_view, UidEntry*> uids;
};

namespace {

const char* const kGroundKeys[] = {"GndName1", "GndName2", "GndName3", "GndName4"};

// Frees the caller's text unless it is the stored one, and hands back the stored one.
void adopt_stored(char** name, char* stored) {
  if (*name != stored) (void)checked_free(*name);
  *name = stored;
}

template <typename Entry>
Entry* find_in(const std::unordered_map<std::string_view, Entry*>& map, const char* name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

NodeEntry* find_node_entry(const SymbolTable* table, const char* name) {
  if (!table || !name) return nullptr;
  return find_in(table->index->nodes, name);
}

UidEntry* find_uid_entry(const SymbolTable* table, const char* name) {
  if (!table || !name) return nullptr;
  return find_in(table->index->uids, name);
}

// Puts the entry at the head of its chain and into the map; false (nothing
// changed) when memory runs out.
template <typename Entry>
bool link_entry(Entry** buckets, int bucketCount, std::unordered_map<std::string_view, Entry*>& map, Entry* e) {
  try {
    map.emplace(e->name, e);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Entry*& head = buckets[INPhash(e->name, bucketCount)];
  e->prev = nullptr;
  e->next = head;
  if (head) head->prev = e;
  head = e;
  return true;
}

template <typename Entry>
void unlink_entry(Entry** buckets, int bucketCount, std::unordered_map<std::string_view, Entry*>& map, Entry* e) {
  map.erase(e->name);
  if (e->prev) {
    e->prev->next = e->next;
  } else {
    buckets[INPhash(e->name, bucketCount)] = e->next;
  }
  if (e->next) e->next->prev = e->prev;
}

// A new node entry at the head of its chain, taking over the text; null when
// memory runs out (the caller keeps the text).
NodeEntry* add_node_entry(SymbolTable* table, char* name, CircuitNode* node) {
  auto* e = static_cast<NodeEntry*>(checked_alloc(sizeof(NodeEntry)));
  if (!e) return nullptr;
  e->name = name;
  e->node = node;
  if (!link_entry(table->nodeBuckets, table->nodeBucketCount, table->index->nodes, e)) {
    (void)checked_free(e);
    return nullptr;
  }
  return e;
}

void drop_node_entry(SymbolTable* table, NodeEntry* e) {
  unlink_entry(table->nodeBuckets, table->nodeBucketCount, table->index->nodes, e);
}

// Number of SubDelim delimiters in the name.
int hierarchy_level(const char* name, const char* delim) {
  std::size_t d = std::strlen(delim);
  if (d == 0) return 0;
  int level = 0;
  for (const char* p = std::strstr(name, delim); p; p = std::strstr(p + d, delim)) ++level;
  return level;
}

// A new array of count + 1 pairs; null when memory runs out.
NamedObject* new_pairs(int count) {
  return static_cast<NamedObject*>(checked_alloc(sizeof(NamedObject) * (static_cast<std::size_t>(count) + 1)));
}

int device_types() {
  if (DEVcount < 0) return 0;
  return DEVcount < kMaxDeviceTypes ? DEVcount : kMaxDeviceTypes;
}

bool keep_instance(const char* name, const char* text, int level, const char* delim) {
  if (level >= 0 && hierarchy_level(name, delim) != level) return false;
  return !text || std::strstr(name, text) != nullptr;
}

}  // namespace

unsigned INPhash(const char* name, int buckets) {
  uint32_t sum = 0;
  for (const char* p = name; *p; ++p) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  if (buckets <= 0) return 0;
  return sum % static_cast<uint32_t>(buckets);
}

char* INPcopyName(const char* text) {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(checked_alloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

bool INPisGroundName(const char* name) {
  if (!name) return false;
  for (const char* key : kGroundKeys) {
    char value[kStringPrefValueMax + 1];
    if (!copy_string_pref(key, value, sizeof value)) continue;
    if (value[0] && std::strcmp(value, name) == 0) return true;
  }
  return false;
}

SymbolTable* INPnewSymbolTable(int cards) {
  if (cards < 1) cards = 1;  // a bucket count of 0 would make every hash a division by zero
  auto* t = static_cast<SymbolTable*>(checked_alloc(sizeof(SymbolTable)));
  if (!t) return nullptr;
  t->nodeBucketCount = cards;
  t->uidBucketCount = cards / 4 + 1;
  t->nodeBuckets = static_cast<NodeEntry**>(checked_alloc(sizeof(NodeEntry*) * static_cast<std::size_t>(cards)));
  t->uidBuckets =
      static_cast<UidEntry**>(checked_alloc(sizeof(UidEntry*) * static_cast<std::size_t>(t->uidBucketCount)));
  if (t->nodeBuckets && t->uidBuckets) t->index = new (std::nothrow) SymbolIndex;
  if (!t->nodeBuckets || !t->uidBuckets || !t->index) {
    (void)checked_free(t->nodeBuckets);
    (void)checked_free(t->uidBuckets);
    (void)checked_free(t);
    return nullptr;
  }
  return t;
}

void INPfreeSymbolTable(SymbolTable* table) {
  if (!table) return;
  // A node record may in principle be bound under more than one entry; free each once.
  std::unordered_set<CircuitNode*> freed;
  for (int i = 0; i < table->nodeBucketCount; ++i) {
    NodeEntry* e = table->nodeBuckets[i];
    while (e) {
      NodeEntry* next = e->next;
      if (e->node && freed.insert(e->node).second) (void)checked_free(e->node);
      (void)checked_free(e->name);
      (void)checked_free(e);
      e = next;
    }
  }
  for (int i = 0; i < table->uidBucketCount; ++i) {
    UidEntry* e = table->uidBuckets[i];
    while (e) {
      UidEntry* next = e->next;
      (void)checked_free(e->name);
      (void)checked_free(e);
      e = next;
    }
  }
  if (gCurrentSymbolTable == table) gCurrentSymbolTable = nullptr;
  (void)checked_free(table->nodeBuckets);
  (void)checked_free(table->uidBuckets);
  delete table->index;
  (void)checked_free(table);
}

int INPmakeGroundNode(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  if (NodeEntry* e = find_node_entry(table, *name)) {
    adopt_stored(name, e->name);
    if (e->node) {
      *node = e->node;
      return ERR_EXISTS;
    }
    CircuitNode* ground = nullptr;
    int code = CKTgroundNode(circuit, &ground, e->name);
    if (code != OK && code != ERR_EXISTS) return code;
    e->node = ground;
    table->ground = e;
    *node = ground;
    return OK;
  }
  NodeEntry* e = add_node_entry(table, *name, nullptr);
  if (!e) return ERR_NO_MEMORY;
  CircuitNode* ground = nullptr;
  int code = CKTgroundNode(circuit, &ground, e->name);
  if (code != OK && code != ERR_EXISTS) {
    // Take the entry back out; the caller keeps its text.
    drop_node_entry(table, e);
    (void)checked_free(e);
    return code;
  }
  e->node = ground;
  table->ground = e;
  *node = ground;
  return OK;
}

int INPinsertNode(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  if (INPisGroundName(*name)) {
    if (!table->ground) return INPmakeGroundNode(circuit, name, table, node);
    adopt_stored(name, table->ground->name);
    *node = table->ground->node;
    return ERR_EXISTS;
  }
  if (NodeEntry* e = find_node_entry(table, *name)) {
    adopt_stored(name, e->name);
    if (e->node) {
      *node = e->node;
      return ERR_EXISTS;
    }
    CircuitNode* made = nullptr;
    int code = CKTaddNode(circuit, &made, e->name);
    if (code != OK) return code;
    e->node = made;
    *node = made;
    return OK;
  }
  NodeEntry* e = add_node_entry(table, *name, nullptr);
  if (!e) return ERR_NO_MEMORY;
  CircuitNode* made = nullptr;
  int code = CKTaddNode(circuit, &made, e->name);
  if (code != OK) {
    drop_node_entry(table, e);
    (void)checked_free(e);
    return code;
  }
  e->node = made;
  *node = made;
  return OK;
}

int INPbindNodeName(char** name, SymbolTable* table, CircuitNode** node) {
  if (!table || !name || !*name || !node) return ERR_BAD_PARAM;
  if (NodeEntry* e = find_node_entry(table, *name)) {
    adopt_stored(name, e->name);
    if (e->node) {
      *node = e->node;
      return ERR_EXISTS;
    }
    e->node = *node;
    return OK;
  }
  if (!add_node_entry(table, *name, *node)) return ERR_NO_MEMORY;
  return OK;
}

NodeEntry* INPfindNode(const SymbolTable* table, const char* name) { return find_node_entry(table, name); }

int INPinsertUid(char** name, SymbolTable* table) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  if (UidEntry* e = find_uid_entry(table, *name)) {
    adopt_stored(name, e->name);
    return ERR_EXISTS;
  }
  auto* e = static_cast<UidEntry*>(checked_alloc(sizeof(UidEntry)));
  if (!e) return ERR_NO_MEMORY;
  e->name = *name;
  if (!link_entry(table->uidBuckets, table->uidBucketCount, table->index->uids, e)) {
    (void)checked_free(e);
    return ERR_NO_MEMORY;
  }
  return OK;
}

const char* INPfindUid(const char* name, const SymbolTable* table) {
  UidEntry* e = find_uid_entry(table, name);
  return e ? e->name : nullptr;
}

int INPremoveUid(const char* stored, SymbolTable* table) {
  if (!table || !stored) return OK;
  UidEntry* e = find_uid_entry(table, stored);
  if (!e || e->name != stored) return OK;
  unlink_entry(table->uidBuckets, table->uidBucketCount, table->index->uids, e);
  (void)checked_free(e->name);
  (void)checked_free(e);
  return OK;
}

int INPremoveNode(const char* stored, SymbolTable* table) {
  if (!table || !stored) return OK;
  NodeEntry* e = find_node_entry(table, stored);
  if (!e || e->name != stored) return OK;
  drop_node_entry(table, e);
  if (table->ground == e) table->ground = nullptr;  // never leave the ground entry dangling
  (void)checked_free(e->name);
  (void)checked_free(e);
  return OK;
}

void INPclearDefaultModels(SymbolTable* table) {
  if (!table) return;
  for (ModelRecord*& m : table->defaultModels) m = nullptr;
}

ModelRecord* INPdefaultModel(const SymbolTable* table, char letter) {
  int c = std::tolower(static_cast<unsigned char>(letter));
  if (!table || c < 'a' || c > 'z') return nullptr;
  return table->defaultModels[c - 'a'];
}

void INPsetDefaultModel(SymbolTable* table, char letter, ModelRecord* model) {
  int c = std::tolower(static_cast<unsigned char>(letter));
  if (!table || c < 'a' || c > 'z') return;
  table->defaultModels[c - 'a'] = model;
}

int newUid(EngineCircuit* circuit, const char** result, const char* prefix, const char* name, int kind,
           CircuitNode** node) {
  (void)circuit;
  SymbolTable* table = gCurrentSymbolTable;
  if (!table) return ERR_IMPOSSIBLE;
  if (!name || !result) return ERR_BAD_PARAM;
  bool uidKind = kind == UID_ANALYSIS || kind == UID_TASK || kind == UID_INSTANCE || kind == UID_MODEL ||
                 kind == UID_OTHER;
  if (!uidKind && kind != UID_SIGNAL) return ERR_BAD_PARAM;
  if (kind == UID_SIGNAL && !node) return ERR_BAD_PARAM;
  char* text = nullptr;
  if (prefix) {
    std::size_t n = std::strlen(prefix) + std::strlen(name) + 2;
    text = static_cast<char*>(checked_alloc(n));
    if (text) std::snprintf(text, n, "%s#%s", prefix, name);
  } else {
    text = INPcopyName(name);
  }
  if (!text) return ERR_NO_MEMORY;
  int code = uidKind ? INPinsertUid(&text, table) : INPbindNodeName(&text, table, node);
  if (code != OK && code != ERR_EXISTS) {
    (void)checked_free(text);
    return code;
  }
  *result = text;
  return OK;
}

int deleteUid(EngineCircuit* circuit, const char* name, int kind) {
  (void)circuit;
  SymbolTable* table = gCurrentSymbolTable;
  switch (kind) {
    case UID_ANALYSIS:
    case UID_TASK:
    case UID_INSTANCE:
    case UID_MODEL:
    case UID_OTHER:
      return INPremoveUid(name, table);
    case UID_SIGNAL:
      return INPremoveNode(name, table);
    default:
      return ERR_BAD_PARAM;
  }
}

int INPlistNodes(const SymbolTable* table, NamedObject** array, int level) {
  *array = nullptr;
  if (!table) return 0;
  char delim[kStringPrefValueMax + 1];
  if (!copy_string_pref("SubDelim", delim, sizeof delim)) delim[0] = 0;
  int count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int k = 0;
    for (int i = 0; i < table->nodeBucketCount; ++i) {
      for (NodeEntry* e = table->nodeBuckets[i]; e; e = e->next) {
        if (level >= 0 && hierarchy_level(e->name, delim) != level) continue;
        if (pass == 1) (*array)[k] = {e->name, e->node};
        ++k;
      }
    }
    if (pass == 0) {
      count = k;
      *array = new_pairs(count);
      if (!*array) return -1;
    }
  }
  return count;
}

int INPlistDeviceTypes(ModelRecord* const* models, NamedObject** array) {
  *array = nullptr;
  if (!models) return 0;
  int types = device_types();
  int count = 0;
  for (int t = 0; t < types; ++t) {
    if (models[t] && models[t]->instances) ++count;
  }
  *array = new_pairs(count);
  if (!*array) return -1;
  int k = 0;
  for (int t = 0; t < types; ++t) {
    if (models[t] && models[t]->instances) (*array)[k++] = {models[t]->instances->name, models[t]};
  }
  return count;
}

ModelRecord* INPmodelsOfLetter(ModelRecord* const* models, char letter) {
  if (!models) return nullptr;
  int want = std::tolower(static_cast<unsigned char>(letter));
  int types = device_types();
  for (int t = 0; t < types; ++t) {
    ModelRecord* m = models[t];
    if (!m || !m->instances || !m->instances->name) continue;
    if (std::tolower(static_cast<unsigned char>(m->instances->name[0])) == want) return m;
  }
  return nullptr;
}

int INPlistInstances(ModelRecord* const* models, NamedObject** array, ModelRecord* modelList, const char* text,
                     int level) {
  (void)models;
  *array = nullptr;
  char delim[kStringPrefValueMax + 1];
  if (!copy_string_pref("SubDelim", delim, sizeof delim)) delim[0] = 0;
  int count = 0;
  for (ModelRecord* m = modelList; m; m = m->nextModel) {
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      if (i->name && keep_instance(i->name, text, level, delim)) ++count;
    }
  }
  *array = new_pairs(count);
  if (!*array) return -1;
  int k = 0;
  for (ModelRecord* m = modelList; m; m = m->nextModel) {
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      if (i->name && keep_instance(i->name, text, level, delim)) (*array)[k++] = {i->name, i};
    }
  }
  return count;
}

int INPlistInstancesOfLetter(ModelRecord* const* models, NamedObject** array, char letter) {
  return INPlistInstances(models, array, INPmodelsOfLetter(models, letter), nullptr, -1);
}

int compare_by_name(const void* a, const void* b) {
  const char* x = static_cast<const NamedObject*>(a)->name;
  const char* y = static_cast<const NamedObject*>(b)->name;
  return std::strcmp(x ? x : "", y ? y : "");
}
