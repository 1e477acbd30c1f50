// Engine allocation routines and the one-level out-of-memory handler stack.
#include "kernel/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <iterator>
#include <thread>

#include "kernel/errors.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OHMRIX_POISON(at, n) ASAN_POISON_MEMORY_REGION(at, n)
#define OHMRIX_UNPOISON(at, n) ASAN_UNPOISON_MEMORY_REGION(at, n)
#else
#define OHMRIX_POISON(at, n) ((void)(at), (void)(n))
#define OHMRIX_UNPOISON(at, n) ((void)(at), (void)(n))
#endif

namespace {

// Heap growth advised for transparent huge pages
// (prepare_heap_for_large_circuits): the end of the part of the heap already
// advised; 0 while switched off.
std::atomic<std::uintptr_t> gAdvisedEnd{0};

// A transparent huge page: the system gives them only to whole aligned
// ranges of this size.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// `at` rounded down / up to a multiple of `unit` (a power of two).
std::uintptr_t round_down(std::uintptr_t at, std::uintptr_t unit) { return at & ~(unit - 1); }
std::uintptr_t round_up(std::uintptr_t at, std::uintptr_t unit) { return round_down(at + unit - 1, unit); }

// Advises the pages in [from, to) for transparent huge pages.
void advise_range(std::uintptr_t from, std::uintptr_t to) {
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

// Blocks from this size up are mappings of their own, which the C library
// makes beside the heap (the threshold prepare_heap_for_large_circuits
// sets), outside its advised growth.
constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;

// Advises the heap's newly grown part, once per growth. The brk read is the
// C library's cached value (no system call).
void advise_heap_growth() {
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::uintptr_t done = gAdvisedEnd.load(std::memory_order_relaxed);
  if (done == 0 || top == static_cast<std::uintptr_t>(-1) || top == done) return;
  if (!gAdvisedEnd.compare_exchange_strong(done, top)) return;  // another thread has it
  if (top < done) return;  // the heap shrank: start again from its new end
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  advise_range(round_down(done, page), round_down(top, page));
}

std::atomic<bool> gHeapKeepsFreed{false};

MemoryFailureHandler gCurrentHandler = nullptr;
MemoryFailureHandler gSavedHandler = nullptr;
long gFailCountdown = -1;

// True when the test hook says this request must fail.
bool hook_fails() {
  if (gFailCountdown < 0) return false;
  if (gFailCountdown == 0) {
    gFailCountdown = -1;
    return true;
  }
  --gFailCountdown;
  return false;
}

void report_failure() {
  if (gCurrentHandler) gCurrentHandler(ERR_NO_MEMORY, kMemoryFailureDetail);
}

// Record chunks (pooled_record_alloc). A chunk holds records of one size,
// handed out from its top slot downwards; it goes back to the heap when its
// last live record is freed. The chunks are found by address, so that
// checked_free and checked_realloc take their records like any other block.
struct RecordChunk {
  std::size_t recordSize;  // bytes per slot (a multiple of 8)
  std::size_t capacity;    // slots
  std::size_t used;        // slots handed out, from the top
  std::size_t live;        // slots handed out and not yet freed
  char* slots;             // the first slot
};

constexpr std::size_t kChunkHeader = 64;  // keeps the slots 16-byte aligned
constexpr std::size_t kFirstChunkRecords = 8;
constexpr std::size_t kLargestChunkBytes = std::size_t{1} << 20;

// A lock for the chunk records: held for a few dozen instructions at a time,
// and nearly never by two threads at once (the reading thread and the
// analysis thread take turns), so a spin costs less than a mutex's calls.
class SpinLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

SpinLock gChunkLock;
std::map<std::uintptr_t, RecordChunk*> gChunks;  // by the address of the first slot
std::atomic<std::size_t> gChunkCount{0};

// The chunks found last, newest first (null: none), looked at before the
// map: records are made a few lists at a time (a plot's vectors, their names
// and their values), and with hundreds of chunks the map's nodes of a large
// circuit lie out of cache by the time the next record is made. A chunk
// leaves it when it is freed. Guarded by gChunkLock.
constexpr int kRecentChunks = 4;
RecordChunk* gRecentChunks[kRecentChunks] = {};

// The page map: for each 64 kB stretch of the address space (a "page"
// here), the chunk whose slots cover the whole page, kPartPage when chunk
// slots cover only part of it (a chunk's first or last page, or a small
// chunk's), or null when no chunk slot lies in it. checked_free reads it
// without the lock: a heap block lies in a page of no chunk (null), so a
// free of an ordinary block costs two loads; a record in a page its chunk
// covers finds the chunk at once; only blocks in a part page look in the
// map. An entry changes only while the memory it describes is not handed
// out as anything else (a chunk being made or freed), so a reader of a live
// block always finds it true. The pages are large so that the map costs
// next to nothing (8 bytes per 64 kB): the largest chunks cover a megabyte,
// and the small ones are few. Two levels, filled as chunks are made: 2^16
// directory entries of 2^16 pages each (4 GB of addresses per leaf), the
// leaves mapped from the system so that their untouched pages cost nothing.
// Written under gChunkLock.
using PageEntry = std::atomic<RecordChunk*>;
constexpr unsigned kPageShift = 16;
constexpr unsigned kLeafBits = 16;
constexpr std::uintptr_t kLeafEntries = std::uintptr_t{1} << kLeafBits;
constexpr std::uintptr_t kDirectoryEntries = std::uintptr_t{1} << (48 - kPageShift - kLeafBits);  // 48-bit addresses
RecordChunk* const kPartPage = reinterpret_cast<RecordChunk*>(std::uintptr_t{1});
std::atomic<PageEntry*> gPageDirectory[kDirectoryEntries] = {};

// The entry of page `page` (an address shifted by kPageShift); null when its
// leaf does not exist.
inline PageEntry* page_entry(std::uintptr_t page) {
  const std::uintptr_t top = page >> kLeafBits;
  if (top >= kDirectoryEntries) return nullptr;
  PageEntry* leaf = gPageDirectory[top].load(std::memory_order_acquire);
  return leaf ? leaf + (page & (kLeafEntries - 1)) : nullptr;
}

// The same, making the leaf when it does not exist yet; null when memory
// runs out. The caller holds gChunkLock.
PageEntry* page_entry_made(std::uintptr_t page) {
  const std::uintptr_t top = page >> kLeafBits;
  if (top >= kDirectoryEntries) return nullptr;
  PageEntry* leaf = gPageDirectory[top].load(std::memory_order_acquire);
  if (!leaf) {
    void* mapped = mmap(nullptr, kLeafEntries * sizeof(PageEntry), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    leaf = static_cast<PageEntry*>(mapped);  // zero bytes: null entries
    gPageDirectory[top].store(leaf, std::memory_order_release);
  }
  return leaf + (page & (kLeafEntries - 1));
}

char* slot_of(const RecordChunk* c, std::size_t index) { return c->slots + index * c->recordSize; }

// The slot handed out last (the lowest in use), made usable and cleared. A
// chunk is not cleared when it is made: each slot is cleared as it is handed
// out, just before the caller fills it in, so the record's memory is written
// in one pass instead of the whole chunk ahead of its use as well.
char* newest_slot_cleared(const RecordChunk* c) {
  char* slot = slot_of(c, c->capacity - c->used);
  OHMRIX_UNPOISON(slot, c->recordSize);
  std::memset(slot, 0, c->recordSize);
  // The next slot, just below, is fetched for writing while the caller fills
  // in this one: a large circuit's records lie in memory no cache holds yet.
  if (c->used < c->capacity) {
    for (std::size_t at = 0; at < c->recordSize; at += 64) __builtin_prefetch(slot - c->recordSize + at, 1, 3);
  }
  return slot;
}

std::uintptr_t slots_begin(const RecordChunk* c) { return reinterpret_cast<std::uintptr_t>(c->slots); }
std::uintptr_t slots_end(const RecordChunk* c) { return slots_begin(c) + c->capacity * c->recordSize; }

bool holds(const RecordChunk* c, std::uintptr_t at) { return at >= slots_begin(c) && at < slots_end(c); }

// Makes the leaves of the pages chunk `c` covers; false when memory runs
// out. The caller holds gChunkLock.
bool make_page_entries(const RecordChunk* c) {
  for (std::uintptr_t page = slots_begin(c) >> kPageShift; page <= (slots_end(c) - 1) >> kPageShift; ++page) {
    if (!page_entry_made(page)) return false;
  }
  return true;
}

// Enters chunk `c` (already in gChunks) in the page map. The caller holds
// gChunkLock and has made the leaves (make_page_entries).
void enter_pages(RecordChunk* c) {
  const std::uintptr_t begin = slots_begin(c);
  const std::uintptr_t end = slots_end(c);
  for (std::uintptr_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page) {
    const std::uintptr_t first = page << kPageShift;
    const bool whole = first >= begin && first + (std::uintptr_t{1} << kPageShift) <= end;
    page_entry(page)->store(whole ? c : kPartPage, std::memory_order_release);
  }
}

// Takes chunk `c` (already out of gChunks) out of the page map: its whole
// pages become null, and a part page stays a part page while another
// chunk's slots still lie in it. The caller holds gChunkLock.
void leave_pages(const RecordChunk* c) {
  const std::uintptr_t begin = slots_begin(c);
  const std::uintptr_t end = slots_end(c);
  for (std::uintptr_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page) {
    PageEntry* entry = page_entry(page);
    if (entry->load(std::memory_order_relaxed) != kPartPage) {
      entry->store(nullptr, std::memory_order_release);
      continue;
    }
    // The chunks are disjoint, so those that end after the page begins are
    // the last ones that begin before it ends.
    const std::uintptr_t first = page << kPageShift;
    auto it = gChunks.lower_bound(first + (std::uintptr_t{1} << kPageShift));
    const bool shared = it != gChunks.begin() && slots_end(std::prev(it)->second) > first;
    if (!shared) entry->store(nullptr, std::memory_order_release);
  }
}

// Puts `c` first among the recent chunks.
void note_recent(RecordChunk* c) {
  int k = 0;
  while (k < kRecentChunks - 1 && gRecentChunks[k] != c) ++k;
  for (; k > 0; --k) gRecentChunks[k] = gRecentChunks[k - 1];
  gRecentChunks[0] = c;
}

// The chunk holding `block`, or null, found in the map; the caller holds
// gChunkLock.
RecordChunk* chunk_in_map(const void* block) {
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  for (RecordChunk* c : gRecentChunks) {
    if (c && holds(c, at)) return c;
  }
  auto it = gChunks.upper_bound(at);
  if (it == gChunks.begin()) return nullptr;
  --it;
  RecordChunk* c = it->second;
  if (!holds(c, at)) return nullptr;
  note_recent(c);
  return c;
}

// What the page map says of a live `block`: its chunk, null when it is no
// chunk's record, or kPartPage when only the map can tell. Needs no lock.
inline RecordChunk* chunk_by_page(const void* block) {
  const PageEntry* entry = page_entry(reinterpret_cast<std::uintptr_t>(block) >> kPageShift);
  return entry ? entry->load(std::memory_order_acquire) : nullptr;
}

// The chunk holding the live `block`, or null; the caller holds gChunkLock.
RecordChunk* chunk_holding(const void* block) {
  RecordChunk* c = chunk_by_page(block);
  return c == kPartPage ? chunk_in_map(block) : c;
}

// Counts a freed record of chunk `c`; frees the chunk with its last record.
// The caller holds gChunkLock.
void release_record(RecordChunk* c) {
  if (--c->live != 0) return;
  for (RecordChunk*& recent : gRecentChunks) {
    if (recent == c) recent = nullptr;
  }
  gChunks.erase(reinterpret_cast<std::uintptr_t>(c->slots));
  gChunkCount.store(gChunks.size(), std::memory_order_relaxed);
  leave_pages(c);
  OHMRIX_UNPOISON(c->slots, c->capacity * c->recordSize);
  std::free(c);
}

// Frees `block` when it is a chunk's record, given what the page map says
// of it (`byPage`: its chunk, or kPartPage; not null); false when it is not.
// A whole page's entry stays true while the record lives, so it is read
// once, outside the lock.
bool free_pooled_by_page(void* block, RecordChunk* byPage) {
  std::lock_guard<SpinLock> lock(gChunkLock);
  RecordChunk* c = byPage == kPartPage ? chunk_in_map(block) : byPage;
  if (!c) return false;
  // A slot is never handed out again: under AddressSanitizer a use after
  // free of a pooled record is caught as for any other block.
  OHMRIX_POISON(block, c->recordSize);
  release_record(c);
  return true;
}

// Frees `block` when it is a chunk's record; false when it is not.
bool free_pooled(void* block) {
  if (gChunkCount.load(std::memory_order_relaxed) == 0) return false;
  // An ordinary heap block lies in no chunk's page: told without the lock.
  RecordChunk* byPage = chunk_by_page(block);
  return byPage != nullptr && free_pooled_by_page(block, byPage);
}

// Mapped blocks (lazy_zeroed_alloc), by address, with their lengths.
constexpr std::size_t kLazyBlockMinimum = std::size_t{1} << 20;
std::mutex gMappedMutex;
std::map<std::uintptr_t, std::size_t> gMapped;
std::atomic<std::size_t> gMappedCount{0};

// The length of the mapped block starting at `block`, or 0.
std::size_t mapped_length(const void* block) {
  if (gMappedCount.load(std::memory_order_relaxed) == 0) return 0;
  std::lock_guard<std::mutex> lock(gMappedMutex);
  auto it = gMapped.find(reinterpret_cast<std::uintptr_t>(block));
  return it == gMapped.end() ? 0 : it->second;
}

// Unmaps `block` when it is a mapped block; false when it is not.
bool free_mapped(void* block) {
  if (gMappedCount.load(std::memory_order_relaxed) == 0) return false;
  std::size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(gMappedMutex);
    auto it = gMapped.find(reinterpret_cast<std::uintptr_t>(block));
    if (it == gMapped.end()) return false;
    length = it->second;
    gMapped.erase(it);
    gMappedCount.store(gMapped.size(), std::memory_order_relaxed);
  }
  (void)munmap(block, length);
  return true;
}

// Moves a block the heap does not hold (a chunk's record, a mapped block)
// of `length` bytes to a heap block of `size` bytes and frees it; null
// (handler told, the block kept) when memory runs out.
void* move_to_heap(void* block, std::size_t length, std::size_t size) {
  void* moved = hook_fails() ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (!moved) {
    report_failure();
    return nullptr;
  }
  std::memcpy(moved, block, size < length ? size : length);
  if (!free_pooled(block)) (void)free_mapped(block);
  return moved;
}

// A heap block, zeroed or not: null for a zero size, the handler told when
// the heap refuses.
void* heap_block(std::size_t size, bool zeroed) {
  if (size == 0) return nullptr;
  void* block = hook_fails() ? nullptr : zeroed ? std::calloc(1, size) : std::malloc(size);
  if (!block) report_failure();
  if (gAdvisedEnd.load(std::memory_order_relaxed) != 0) advise_heap_growth();
  advise_large_block(block, size);
  return block;
}

}  // namespace

void advise_large_block(void* block, std::size_t size) {
  if (!block || size < kOwnMappingBytes || gAdvisedEnd.load(std::memory_order_relaxed) == 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  advise_range(round_up(start, kHugePage), round_down(start + size, kHugePage));
}

void* checked_alloc(std::size_t size) { return heap_block(size, true); }

void* checked_alloc_unzeroed(std::size_t size) { return heap_block(size, false); }

void* checked_realloc(void* block, std::size_t size) {
  if (const std::size_t length = block ? mapped_length(block) : 0; length != 0) {
    return move_to_heap(block, length, size);
  }
  if (block && gChunkCount.load(std::memory_order_relaxed) != 0 && chunk_by_page(block)) {
    std::size_t recordSize = 0;
    {
      std::lock_guard<SpinLock> lock(gChunkLock);
      if (const RecordChunk* c = chunk_holding(block)) recordSize = c->recordSize;
    }
    if (recordSize != 0) return move_to_heap(block, recordSize, size);  // a chunk's record
  }
  void* grown = hook_fails() ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (!grown) report_failure();
  if (gAdvisedEnd.load(std::memory_order_relaxed) != 0) advise_heap_growth();
  advise_large_block(grown, size);
  return grown;
}

void* checked_free(void* block) {
  if (block == nullptr) return nullptr;
  // Nearly every block freed is an ordinary heap block: it lies in no
  // chunk's page and is no mapped block, which a few loads tell.
  if (gChunkCount.load(std::memory_order_relaxed) != 0) {
    if (RecordChunk* byPage = chunk_by_page(block); byPage && free_pooled_by_page(block, byPage)) return nullptr;
  }
  if (gMappedCount.load(std::memory_order_relaxed) != 0 && free_mapped(block)) return nullptr;
  std::free(block);
  return nullptr;
}

void* pooled_record_alloc(const void* newest, std::size_t size) { return pooled_record_alloc(newest, size, 16); }

void* pooled_record_alloc(const void* newest, std::size_t size, std::size_t alignment) {
  if (size == 0) return nullptr;
  if (hook_fails()) {
    report_failure();
    return nullptr;
  }
  // The slots begin 16-byte aligned; no alignment below 8 is handed out.
  const std::size_t align = alignment <= 8 ? 8 : 16;
  const std::size_t recordSize = round_up(size, align);
  std::size_t capacity = kFirstChunkRecords;
  std::lock_guard<SpinLock> lock(gChunkLock);
  if (newest && gChunkCount.load(std::memory_order_relaxed) != 0) {
    if (RecordChunk* c = chunk_holding(newest)) {
      if (c->recordSize == recordSize && c->used < c->capacity && newest == slot_of(c, c->capacity - c->used)) {
        ++c->used;
        ++c->live;
        return newest_slot_cleared(c);
      }
      if (c->recordSize == recordSize) capacity = 2 * c->capacity;
    }
  }
  while (capacity > 1 && capacity * recordSize > kLargestChunkBytes) capacity /= 2;
  auto* c = static_cast<RecordChunk*>(std::malloc(kChunkHeader + capacity * recordSize));
  if (!c) {
    report_failure();
    return nullptr;
  }
  if (gAdvisedEnd.load(std::memory_order_relaxed) != 0) advise_heap_growth();
  c->recordSize = recordSize;
  c->capacity = capacity;
  c->used = 1;
  c->live = 1;
  c->slots = reinterpret_cast<char*>(c) + kChunkHeader;
  if (!make_page_entries(c)) {
    // The page map cannot cover the chunk (no memory for its leaf, or an
    // address beyond the map): the record becomes a heap block of its own,
    // which checked_free takes as any other.
    std::free(c);
    void* record = std::calloc(1, recordSize);
    if (!record) report_failure();
    return record;
  }
  try {
    gChunks.emplace(reinterpret_cast<std::uintptr_t>(c->slots), c);
  } catch (const std::bad_alloc&) {
    std::free(c);
    report_failure();
    return nullptr;
  }
  gChunkCount.store(gChunks.size(), std::memory_order_relaxed);
  enter_pages(c);
  note_recent(c);
  // Slots not handed out yet are out of bounds until they are.
  OHMRIX_POISON(c->slots, (capacity - 1) * recordSize);
  return newest_slot_cleared(c);
}

void* lazy_zeroed_alloc(std::size_t size) {
  if (size < kLazyBlockMinimum) return checked_alloc(size);
  if (hook_fails()) {
    report_failure();
    return nullptr;
  }
  // Where the heap asks for huge pages, so does the block (one fault per
  // 2 MB written), and it begins on a huge page's boundary: the system
  // gives huge pages only to whole aligned 2 MB ranges, and a block at any
  // other address would take a fault per 4 kB page in its first range.
  const bool huge = gAdvisedEnd.load(std::memory_order_relaxed) != 0;
  const std::size_t slack = huge ? kHugePage : 0;
  void* mapped = mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    report_failure();
    return nullptr;
  }
  void* block = mapped;
  if (huge) {
    // Only the block's own pages stay mapped: the slack before and after
    // them goes back.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = round_up(start, kHugePage);
    if (aligned > start) (void)munmap(mapped, aligned - start);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t end = aligned + round_up(size, page);
    const std::uintptr_t mappedEnd = start + size + slack;
    if (mappedEnd > end) (void)munmap(reinterpret_cast<void*>(end), mappedEnd - end);
    block = reinterpret_cast<void*>(aligned);
    advise_range(aligned, aligned + size);
  }
  try {
    std::lock_guard<std::mutex> lock(gMappedMutex);
    gMapped.emplace(reinterpret_cast<std::uintptr_t>(block), size);
    gMappedCount.store(gMapped.size(), std::memory_order_relaxed);
  } catch (const std::bad_alloc&) {
    (void)munmap(block, size);
    report_failure();
    return nullptr;
  }
  return block;
}

void push_memory_failure_handler(MemoryFailureHandler handler) {
  gSavedHandler = gCurrentHandler;
  gCurrentHandler = handler;
}

void pop_memory_failure_handler() {
  gCurrentHandler = gSavedHandler;
  gSavedHandler = nullptr;
}

MemoryFailureHandler current_memory_failure_handler() { return gCurrentHandler; }

void prepare_heap_for_large_circuits(std::size_t growth) {
  // The C library's limits for these settings: the mmap threshold at most
  // 32 MB on 64-bit systems.
  (void)mallopt(M_ARENA_MAX, 1);
  (void)mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  (void)mallopt(M_TRIM_THRESHOLD, 1 << 30);
  (void)mallopt(M_TOP_PAD, static_cast<int>(growth < (std::size_t{1} << 30) ? growth : std::size_t{1} << 30));
  gHeapKeepsFreed.store(true);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (top != static_cast<std::uintptr_t>(-1) && top != 0) gAdvisedEnd.store(top);
}

bool heap_keeps_freed_memory() { return gHeapKeepsFreed.load(std::memory_order_relaxed); }

void set_allocation_failure_countdown(long k) { gFailCountdown = k; }

bool allocation_refused_by_test_hook() {
  if (!hook_fails()) return false;
  report_failure();
  return true;
}
