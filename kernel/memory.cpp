// Engine allocation routines and the one-level out-of-memory handler stack.
#include "kernel/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/errors.h"

namespace {

// Heap growth advised for transparent huge pages
// (prepare_heap_for_large_circuits): the end of the part of the heap already
// advised; 0 while switched off.
std::atomic<std::uintptr_t> gAdvisedEnd{0};

// Advises the heap's newly grown part, once per growth. The brk read is the
// C library's cached value (no system call).
void advise_heap_growth() {
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  std::uintptr_t done = gAdvisedEnd.load(std::memory_order_relaxed);
  if (done == 0 || top == static_cast<std::uintptr_t>(-1) || top == done) return;
  if (!gAdvisedEnd.compare_exchange_strong(done, top)) return;  // another thread has it
  if (top < done) return;  // the heap shrank: start again from its new end
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = done & ~(page - 1);
  const std::uintptr_t to = top & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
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

}  // namespace

void* checked_alloc(std::size_t size) {
  if (size == 0) return nullptr;
  void* block = hook_fails() ? nullptr : std::calloc(1, size);
  if (!block) report_failure();
  if (gAdvisedEnd.load(std::memory_order_relaxed) != 0) advise_heap_growth();
  return block;
}

void* checked_realloc(void* block, std::size_t size) {
  void* grown = hook_fails() ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (!grown) report_failure();
  if (gAdvisedEnd.load(std::memory_order_relaxed) != 0) advise_heap_growth();
  return grown;
}

void* checked_free(void* block) {
  std::free(block);
  return nullptr;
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
  (void)mallopt(M_MMAP_THRESHOLD, 32 << 20);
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
