// Symbol tables: unique names, node names, ground, default models, listings.
#include "input/symtab.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "prefs/preferences.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/pointer_map.h"

namespace {

// Every thread's current-table slot, so that freeing a table can clear it in
// each. Never destroyed: threads may end after the program's statics are gone.
struct CurrentTableSlots {
  std::mutex lock;
  std::vector<CurrentSymbolTable*> slots;
};

CurrentTableSlots& TableSlots() {
  static auto* slots = new CurrentTableSlots;
  return *slots;
}

}  // namespace

CurrentSymbolTable::CurrentSymbolTable() {
  CurrentTableSlots& all = TableSlots();
  std::lock_guard<std::mutex> hold(all.lock);
  all.slots.push_back(this);
}

CurrentSymbolTable::~CurrentSymbolTable() {
  CurrentTableSlots& all = TableSlots();
  std::lock_guard<std::mutex> hold(all.lock);
  all.slots.erase(std::remove(all.slots.begin(), all.slots.end(), this), all.slots.end());
}

void CurrentSymbolTable::Forget(const SymbolTable* table) {
  if (!table) return;
  CurrentTableSlots& all = TableSlots();
  std::lock_guard<std::mutex> hold(all.lock);
  for (CurrentSymbolTable* slot : all.slots) {
    SymbolTable* expected = const_cast<SymbolTable*>(table);
    (void)slot->fTable.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
  }
}

thread_local CurrentSymbolTable gCurrentSymbolTable;

namespace {

// FNV-1a over the name's bytes but the last, plus the last byte: names that
// differ in their last character alone (a netlist's numbered elements and
// nodes, r10 ... r19) get neighbouring hashes and so neighbouring slots of
// the name tables. A large deck enters its names in about that order, and
// its tables lie far out of cache: one slot line then serves up to eight
// names instead of each name costing a miss of its own.
std::uint32_t name_hash(const char* name) {
  std::uint32_t h = 2166136261u;
  const auto* p = reinterpret_cast<const unsigned char*>(name);
  if (!*p) return h;
  for (; p[1]; ++p) h = (h ^ *p) * 16777619u;
  return h + *p;
}

// The blocks of a record pool or a name arena, by number: a record or a
// stored name is named by a 32-bit reference (its block's number and its
// place in the block, plus one), so that the name index holds half a
// pointer per entry beside its hash.
class BlockDirectory {
 public:
  BlockDirectory() = default;
  BlockDirectory(const BlockDirectory&) = delete;
  BlockDirectory& operator=(const BlockDirectory&) = delete;
  ~BlockDirectory() {
    for (std::size_t i = 0; i < count_; ++i) (void)checked_free(blocks_[i]);
    (void)checked_free(blocks_);
  }

  // A new block of `bytes` (not zero-filled: its users write each part
  // before they read it) and its number; null when memory runs out or the
  // directory already holds `limit` blocks.
  char* add(std::size_t bytes, std::size_t limit, std::uint32_t* number) {
    if (count_ >= limit) return nullptr;
    if (count_ == capacity_) {
      const std::size_t capacity = capacity_ ? capacity_ * 2 : 16;
      auto* grown = static_cast<char**>(checked_realloc(blocks_, capacity * sizeof(char*)));
      if (!grown) return nullptr;
      blocks_ = grown;
      capacity_ = capacity;
    }
    auto* block = static_cast<char*>(checked_alloc_unzeroed(bytes));
    if (!block) return nullptr;
    blocks_[count_] = block;
    *number = static_cast<std::uint32_t>(count_++);
    return block;
  }

  char* block(std::uint32_t number) const { return blocks_[number]; }

 private:
  char** blocks_ = nullptr;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
};

// Entry records in slabs: a million names cost a million small records, and
// packed in slabs they take no allocation header each. Freed records are
// reused first; the slabs go with the table.
template <typename Entry>
class EntryPool {
 public:
  EntryPool() = default;
  EntryPool(const EntryPool&) = delete;
  EntryPool& operator=(const EntryPool&) = delete;

  // A zeroed record and its reference; null when memory runs out.
  Entry* take(std::uint32_t* ref) {
    if (freed_ != 0) {
      Entry* e = at(freed_);
      *ref = freed_;
      std::memcpy(&freed_, link_of(e), sizeof freed_);
      *e = Entry{};
      return e;
    }
    if (used_ == size_) {
      // Slabs double from 16 records up to 4096.
      const std::size_t size = size_ == 0 ? 16 : (size_ < kLargestSlab ? size_ * 2 : size_);
      std::uint32_t number = 0;
      if (!slabs_.add(size * sizeof(Entry), kMaxSlabs, &number)) return nullptr;
      newest_ = number;
      size_ = size;
      used_ = 0;
    }
    *ref = (newest_ << kPlaceBits | static_cast<std::uint32_t>(used_)) + 1;
    Entry* e = &reinterpret_cast<Entry*>(slabs_.block(newest_))[used_++];
    *e = Entry{};
    return e;
  }

  // Gives a record back for reuse (its reference with it). The link to the
  // next record given back takes the record's last bytes.
  void give(Entry* e, std::uint32_t ref) {
    std::memcpy(link_of(e), &freed_, sizeof freed_);
    freed_ = ref;
  }

  Entry* at(std::uint32_t ref) const {
    const std::uint32_t place = ref - 1;
    return &reinterpret_cast<Entry*>(slabs_.block(place >> kPlaceBits))[place & ((1u << kPlaceBits) - 1)];
  }

 private:
  static constexpr std::size_t kLargestSlab = 4096;
  static constexpr std::uint32_t kPlaceBits = 12;  // 4096 records
  static constexpr std::size_t kMaxSlabs = (std::size_t{1} << (32 - kPlaceBits)) - 1;
  static_assert(sizeof(Entry) >= sizeof(std::uint32_t));

  static void* link_of(Entry* e) { return reinterpret_cast<char*>(e) + sizeof(Entry) - sizeof(std::uint32_t); }

  BlockDirectory slabs_;
  std::uint32_t newest_ = 0;  // the newest slab's number
  std::size_t size_ = 0;      // records in the newest slab
  std::size_t used_ = 0;      // of which handed out
  std::uint32_t freed_ = 0;   // reference of the newest record given back (0: none); each names the next
};

// The stored names, packed one after the other in blocks: a million names
// of a few characters would otherwise cost a million small allocations with
// their headers and rounding. A name taken out of the table keeps its bytes
// until the table goes.
class NameArena {
 public:
  NameArena() = default;
  NameArena(const NameArena&) = delete;
  NameArena& operator=(const NameArena&) = delete;

  // A copy of text in the arena and its reference; null when memory runs out.
  char* copy(const char* text, std::uint32_t* ref) {
    const std::size_t n = std::strlen(text) + 1;
    if (n > left_) {
      // Blocks of 64 KB; a longer name gets a block of its own size.
      const std::size_t size = std::max<std::size_t>(n, kBlockBytes);
      std::uint32_t number = 0;
      char* block = blocks_.add(size, kMaxBlocks, &number);
      if (!block) return nullptr;
      newest_ = number;
      used_ = 0;
      left_ = size;
    }
    char* stored = blocks_.block(newest_) + used_;
    // A name longer than a block is alone in its own, at its start.
    *ref = (newest_ << kPlaceBits | static_cast<std::uint32_t>(used_)) + 1;
    std::memcpy(stored, text, n);
    used_ += n;
    left_ -= n;
    return stored;
  }

  char* at(std::uint32_t ref) const {
    const std::uint32_t place = ref - 1;
    return blocks_.block(place >> kPlaceBits) + (place & ((1u << kPlaceBits) - 1));
  }

 private:
  static constexpr std::size_t kBlockBytes = 65536 - 64;
  static constexpr std::uint32_t kPlaceBits = 16;  // places below 65536
  static constexpr std::size_t kMaxBlocks = (std::size_t{1} << (32 - kPlaceBits)) - 1;
  BlockDirectory blocks_;
  std::uint32_t newest_ = 0;  // the newest block's number
  std::size_t used_ = 0;      // bytes of it taken
  std::size_t left_ = 0;      // bytes of it left
};

// The name of a table entry: an entry record's, or the stored text itself.
template <typename Entry>
const char* name_of(const Entry* e) {
  return e->name;
}
inline const char* name_of(const char* stored) { return stored; }

// Open-addressed name -> entry table (node entries beside their chains; the
// unique names' stored texts alone). Each slot holds the name's hash and
// the entry's reference in the store that holds the entries, so a probe
// reads a name only when its hash matches. At most three quarters full;
// deletion shifts the run back (no tombstones).
template <typename Entry, typename Store>
class NameTable {
 public:
  explicit NameTable(const Store& store) : store_(store) {}
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable() { (void)checked_free(slots_); }

  Entry* find(const char* name) const { return find(name, name_hash(name)); }

  // The same with the name's hash (name_hash) worked out by the caller, who
  // then hands it to add when the name is absent: one hash per name entered.
  Entry* find(const char* name, std::uint32_t h) const {
    if (!slots_) return nullptr;
    for (std::size_t i = h & mask_; slots_[i] != 0; i = (i + 1) & mask_) {
      if (hash_of(slots_[i]) != h) continue;
      Entry* e = store_.at(ref_of(slots_[i]));
      const char* stored = name_of(e);
      if (stored[0] == name[0] && std::strcmp(stored, name) == 0) return e;
    }
    return nullptr;
  }

  // Adds the entry of the reference, whose name is absent; false (nothing
  // changed) when memory runs out.
  bool add(std::uint32_t ref) { return add(ref, name_hash(name_of(store_.at(ref)))); }

  // The same with the name's hash (name_hash) worked out by the caller.
  bool add(std::uint32_t ref, std::uint32_t h) {
    if ((count_ + 1) * 4 > (slots_ ? (mask_ + 1) * 3 : 0) && !grow()) return false;
    place(std::uint64_t{h} << 32 | ref);
    ++count_;
    return true;
  }

  // Makes room for `count` entries at once, so that a table filled to that
  // many is never rebuilt on the way (a rebuild moves every slot, each to a
  // place out of cache); false (nothing changed) when memory runs out. The
  // slots are zeroed fresh memory, touched only as they are filled.
  bool reserve(std::size_t count) {
    std::size_t capacity = slots_ ? mask_ + 1 : 16;
    while (count * 4 > capacity * 3) capacity *= 2;
    if (slots_ && capacity == mask_ + 1) return true;
    return rebuild(capacity);
  }

  // Removes this very entry (when present): its reference, 0 when absent.
  std::uint32_t remove(const Entry* e) {
    if (!slots_) return 0;
    const std::uint32_t h = name_hash(name_of(e));
    std::size_t i = h & mask_;
    for (; hash_of(slots_[i]) != h || store_.at(ref_of(slots_[i])) != e; i = (i + 1) & mask_)
      if (slots_[i] == 0) return 0;
    const std::uint32_t ref = ref_of(slots_[i]);
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      const std::size_t home = hash_of(slots_[j]) & mask_;
      // An entry may move into the hole unless its home lies in (hole, j].
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (!stays) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = 0;
    --count_;
    return ref;
  }

 private:
  static std::uint32_t hash_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
  static std::uint32_t ref_of(std::uint64_t slot) { return static_cast<std::uint32_t>(slot); }

  void place(std::uint64_t slot) {
    std::size_t i = hash_of(slot) & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = slot;
  }

  bool grow() { return rebuild(slots_ ? (mask_ + 1) * 2 : 16); }

  bool rebuild(std::size_t capacity) {
    // A large table comes zeroed from the system, which clears its pages
    // as the entries reach them, rather than cleared all at once here.
    auto* slots = static_cast<std::uint64_t*>(lazy_zeroed_alloc(capacity * sizeof(std::uint64_t)));
    if (!slots) return false;
    std::uint64_t* old = slots_;
    const std::size_t oldCapacity = slots_ ? mask_ + 1 : 0;
    slots_ = slots;
    mask_ = capacity - 1;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (old[i] != 0) place(old[i]);
    (void)checked_free(old);
    return true;
  }

  const Store& store_;
  std::uint64_t* slots_ = nullptr;  // hash << 32 | reference; 0 for an empty slot
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// The heads of the node chains, by bucket: only the buckets in use are
// kept. A bucket is the sum of a name's characters modulo the bucket count,
// so names of a few dozen characters fill a few thousand buckets at most
// however many the table has (a million-card deck has a million).
class BucketHeads {
 public:
  BucketHeads() = default;
  BucketHeads(const BucketHeads&) = delete;
  BucketHeads& operator=(const BucketHeads&) = delete;
  ~BucketHeads() { (void)checked_free(slots_); }

  // The head of the bucket's chain (null when it has none).
  NodeEntry* head(unsigned bucket) const {
    const Slot* s = find(bucket);
    return s ? s->head : nullptr;
  }

  // The place of the bucket's head, made when the bucket had none; null when
  // memory runs out.
  NodeEntry** place(unsigned bucket) {
    if (Slot* s = find(bucket)) return &s->head;
    if ((used_ + 1) * 2 > capacity_ && !grow()) return nullptr;
    Slot* s = &slots_[probe_start(bucket)];
    while (s->key != 0) s = &slots_[(s - slots_ + 1) & (capacity_ - 1)];
    s->key = bucket + 1;
    ++used_;
    return &s->head;
  }

  // Every chain head, in no order.
  template <typename Visit>
  void each(Visit visit) const {
    for (std::size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key != 0 && slots_[i].head) visit(slots_[i].key - 1, slots_[i].head);
  }

 private:
  struct Slot {
    std::uint64_t key;  // bucket + 1; 0 for an empty slot
    NodeEntry* head;
  };

  std::size_t probe_start(unsigned bucket) const {
    return static_cast<std::size_t>((bucket + std::uint64_t{1}) * 0x9E3779B97F4A7C15ull >> 20) & (capacity_ - 1);
  }

  Slot* find(unsigned bucket) const {
    if (!slots_) return nullptr;
    for (std::size_t i = probe_start(bucket); slots_[i].key != 0; i = (i + 1) & (capacity_ - 1))
      if (slots_[i].key == bucket + std::uint64_t{1}) return &slots_[i];
    return nullptr;
  }

  bool grow() {
    const std::size_t capacity = capacity_ ? capacity_ * 2 : 64;
    auto* slots = static_cast<Slot*>(checked_alloc(capacity * sizeof(Slot)));
    if (!slots) return false;
    Slot* old = slots_;
    const std::size_t oldCapacity = capacity_;
    slots_ = slots;
    capacity_ = capacity;
    for (std::size_t i = 0; i < oldCapacity; ++i) {
      if (old[i].key == 0) continue;
      std::size_t j = probe_start(static_cast<unsigned>(old[i].key - 1));
      while (slots_[j].key != 0) j = (j + 1) & (capacity_ - 1);
      slots_[j] = old[i];
    }
    (void)checked_free(old);
    return true;
  }

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

constexpr int kGroundNameCount = 4;

}  // namespace

struct SymbolIndex {
  EntryPool<NodeEntry> nodeRecords;
  NameArena names;
  BucketHeads nodeChains;
  NameTable<NodeEntry, EntryPool<NodeEntry>> nodes{nodeRecords};
  // The unique names need no order of their own (nothing lists them), so
  // the table holds their stored texts and nothing else.
  NameTable<char, NameArena> uids{names};
  // The ground-name preferences as the present deck reads them: copied once
  // per deck, since copying them under their lock for every node name
  // costs more than the rest of entering the name.
  char groundNames[kGroundNameCount][kStringPrefValueMax + 1] = {};
};

namespace {

const char* const kGroundKeys[] = {"GndName1", "GndName2", "GndName3", "GndName4"};

// Frees the caller's text unless it is the stored one, and hands back the stored one.
void adopt_stored(char** name, char* stored) {
  if (*name != stored) (void)checked_free(*name);
  *name = stored;
}

NodeEntry* find_node_entry(const SymbolTable* table, const char* name) {
  if (!table || !name) return nullptr;
  return table->index->nodes.find(name);
}

char* find_uid(const SymbolTable* table, const char* name) {
  if (!table || !name) return nullptr;
  return table->index->uids.find(name);
}

// Puts the node entry at the head of its chain and into the table; false
// (nothing changed) when memory runs out.
bool link_node_entry(SymbolTable* table, NodeEntry* e, std::uint32_t ref, std::uint32_t hash) {
  NodeEntry** head = table->index->nodeChains.place(INPhash(e->name, table->nodeBucketCount));
  if (!head || !table->index->nodes.add(ref, hash)) return false;
  e->prev = nullptr;
  e->next = *head;
  if (*head) (*head)->prev = e;
  *head = e;
  return true;
}

// Takes the entry out of its chain and the table: its reference.
std::uint32_t unlink_node_entry(SymbolTable* table, NodeEntry* e) {
  const std::uint32_t ref = table->index->nodes.remove(e);
  if (e->prev) {
    e->prev->next = e->next;
  } else {
    *table->index->nodeChains.place(INPhash(e->name, table->nodeBucketCount)) = e->next;  // the bucket is in use
  }
  if (e->next) e->next->prev = e->prev;
  return ref;
}

// A new node entry at the head of its chain, its name a copy of the text in
// the arena; null when memory runs out.
NodeEntry* add_node_entry(SymbolTable* table, const char* name, CircuitNode* node, std::uint32_t hash) {
  std::uint32_t nameRef = 0;
  char* stored = table->index->names.copy(name, &nameRef);
  if (!stored) return nullptr;
  std::uint32_t ref = 0;
  NodeEntry* e = table->index->nodeRecords.take(&ref);
  if (!e) return nullptr;
  e->name = stored;
  e->node = node;
  if (!link_node_entry(table, e, ref, hash)) {
    table->index->nodeRecords.give(e, ref);
    return nullptr;
  }
  return e;
}

// Unlinks the entry and gives its record back (its text and node stay).
void drop_node_entry(SymbolTable* table, NodeEntry* e) {
  if (const std::uint32_t ref = unlink_node_entry(table, e)) table->index->nodeRecords.give(e, ref);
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

void INPreadGroundNames(SymbolTable* table) {
  if (!table) return;
  for (int k = 0; k < kGroundNameCount; ++k) {
    char* value = table->index->groundNames[k];
    if (!copy_string_pref(kGroundKeys[k], value, sizeof table->index->groundNames[k])) value[0] = '\0';
  }
}

bool INPisTableGroundName(const SymbolTable* table, const char* name) {
  if (!table || !name) return false;
  // The first characters told apart in place: nearly every name tested is
  // no ground name, and this runs for every terminal of every card.
  for (const char* value : table->index->groundNames) {
    if (value[0] && value[0] == name[0] && std::strcmp(value, name) == 0) return true;
  }
  return false;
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
  t->index = new (std::nothrow) SymbolIndex;
  if (!t->index) {
    (void)checked_free(t);
    return nullptr;
  }
  // Each device card enters a unique name of its own, and a chain of
  // two-terminal devices adds a node every second card: the name tables are
  // made that size at once (more names, or a failure here, only leave them
  // to grow as they fill).
  (void)t->index->uids.reserve(static_cast<std::size_t>(cards));
  (void)t->index->nodes.reserve(static_cast<std::size_t>(cards) / 2);
  INPreadGroundNames(t);
  return t;
}

void INPfreeSymbolTable(SymbolTable* table) {
  if (!table) return;
  // A node record may in principle be bound under more than one entry; free
  // each once (and, should the set of freed ones run out of memory, leave
  // the rest rather than risk freeing one twice). The entry records go with
  // the index's pools.
  PointerMap<CircuitNode, CircuitNode> freed;
  table->index->nodeChains.each([&freed](unsigned, NodeEntry* head) {
    for (NodeEntry* e = head; e; e = e->next) {
      if (e->node) {
        const std::size_t before = freed.size();
        if (freed.emplace(e->node, e->node) && freed.size() > before) (void)checked_free(e->node);
      }
    }
  });
  // The names go with the index's arena.
  CurrentSymbolTable::Forget(table);
  delete table->index;
  (void)checked_free(table);
}

namespace {

// Enters the text as the ground node's name. *stored receives the table's
// text of the name whenever the table holds it, also on failure.
int enter_ground(EngineCircuit* circuit, const char* text, SymbolTable* table, CircuitNode** node, char** stored) {
  *stored = nullptr;
  const std::uint32_t hash = name_hash(text);
  if (NodeEntry* e = table->index->nodes.find(text, hash)) {
    *stored = e->name;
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
  NodeEntry* e = add_node_entry(table, text, nullptr, hash);
  if (!e) return ERR_NO_MEMORY;
  CircuitNode* ground = nullptr;
  int code = CKTgroundNode(circuit, &ground, e->name);
  if (code != OK && code != ERR_EXISTS) {
    // Take the entry back out; the caller keeps its text.
    drop_node_entry(table, e);
    return code;
  }
  e->node = ground;
  table->ground = e;
  *stored = e->name;
  *node = ground;
  return OK;
}

// Enters the text as a node name (the ground node's for a ground name);
// *stored as for enter_ground.
int enter_node(EngineCircuit* circuit, const char* text, SymbolTable* table, CircuitNode** node, char** stored) {
  *stored = nullptr;
  if (INPisTableGroundName(table, text)) {
    if (!table->ground) return enter_ground(circuit, text, table, node, stored);
    *stored = table->ground->name;
    *node = table->ground->node;
    return ERR_EXISTS;
  }
  const std::uint32_t hash = name_hash(text);
  if (NodeEntry* e = table->index->nodes.find(text, hash)) {
    *stored = e->name;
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
  NodeEntry* e = add_node_entry(table, text, nullptr, hash);
  if (!e) return ERR_NO_MEMORY;
  CircuitNode* made = nullptr;
  int code = CKTaddNode(circuit, &made, e->name);
  if (code != OK) {
    drop_node_entry(table, e);
    return code;
  }
  e->node = made;
  *stored = e->name;
  *node = made;
  return OK;
}

// Enters the text as a unique name; *stored receives the table's text of it
// (null when entering failed).
int enter_uid(const char* text, SymbolTable* table, char** stored) {
  const std::uint32_t hash = name_hash(text);
  *stored = table->index->uids.find(text, hash);
  if (*stored) return ERR_EXISTS;
  std::uint32_t ref = 0;
  char* copy = table->index->names.copy(text, &ref);
  if (!copy) return ERR_NO_MEMORY;
  if (!table->index->uids.add(ref, hash)) return ERR_NO_MEMORY;
  *stored = copy;
  return OK;
}

// The caller's text becomes the table's where the table holds the name.
int adopting(char** name, char* stored, int code) {
  if (stored) adopt_stored(name, stored);
  return code;
}

}  // namespace

int INPmakeGroundNode(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  char* stored = nullptr;
  const int code = enter_ground(circuit, *name, table, node, &stored);
  return adopting(name, stored, code);
}

int INPinsertNode(EngineCircuit* circuit, char** name, SymbolTable* table, CircuitNode** node) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  char* stored = nullptr;
  const int code = enter_node(circuit, *name, table, node, &stored);
  return adopting(name, stored, code);
}

int INPenterNode(EngineCircuit* circuit, const char* text, SymbolTable* table, CircuitNode** node,
                 const char** stored) {
  if (!table || !text || !stored) return ERR_BAD_PARAM;
  char* kept = nullptr;
  const int code = enter_node(circuit, text, table, node, &kept);
  *stored = kept;
  return code;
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
  NodeEntry* e = add_node_entry(table, *name, *node, name_hash(*name));
  if (!e) return ERR_NO_MEMORY;
  adopt_stored(name, e->name);
  return OK;
}

NodeEntry* INPfindNode(const SymbolTable* table, const char* name) { return find_node_entry(table, name); }

int INPinsertUid(char** name, SymbolTable* table) {
  if (!table || !name || !*name) return ERR_BAD_PARAM;
  char* stored = nullptr;
  const int code = enter_uid(*name, table, &stored);
  return adopting(name, stored, code);
}

int INPenterUid(const char* text, SymbolTable* table, const char** stored) {
  if (!table || !text || !stored) return ERR_BAD_PARAM;
  char* kept = nullptr;
  const int code = enter_uid(text, table, &kept);
  *stored = kept;
  return code;
}

const char* INPfindUid(const char* name, const SymbolTable* table) { return find_uid(table, name); }

int INPremoveUid(const char* stored, SymbolTable* table) {
  if (!table || !stored) return OK;
  if (find_uid(table, stored) != stored) return OK;
  table->index->uids.remove(stored);
  return OK;
}

int INPremoveNode(const char* stored, SymbolTable* table) {
  if (!table || !stored) return OK;
  NodeEntry* e = find_node_entry(table, stored);
  if (!e || e->name != stored) return OK;
  drop_node_entry(table, e);
  if (table->ground == e) table->ground = nullptr;  // never leave the ground entry dangling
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
  // The chains in bucket order.
  std::vector<unsigned> buckets;
  try {
    table->index->nodeChains.each([&buckets](unsigned bucket, NodeEntry*) { buckets.push_back(bucket); });
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::sort(buckets.begin(), buckets.end());
  int count = 0;
  for (int pass = 0; pass < 2; ++pass) {
    int k = 0;
    for (unsigned bucket : buckets) {
      for (NodeEntry* e = table->index->nodeChains.head(bucket); e; e = e->next) {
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
