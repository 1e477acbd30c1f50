// Engine allocation routines and the one-level out-of-memory handler stack.
#include "kernel/memory.h"

#include <cstdlib>
#include <cstring>

#include "kernel/errors.h"

namespace {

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
  return block;
}

void* checked_realloc(void* block, std::size_t size) {
  void* grown = hook_fails() ? nullptr : std::realloc(block, size == 0 ? 1 : size);
  if (!grown) report_failure();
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

void set_allocation_failure_countdown(long k) { gFailCountdown = k; }
