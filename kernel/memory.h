// Engine memory routines: zero-filling allocation that reports an exhausted
// heap once to an installable out-of-memory handler, and never aborts.
//
// Protocol:
//   p = static_cast<T*>(checked_alloc(n));   // zeroed, or null (handler told once)
//   p = static_cast<T*>(checked_realloc(p, n));
//   p = static_cast<T*>(checked_free(p));    // always null
// A caller that receives null turns it into ERR_NO_MEMORY (8) and returns it.
#pragma once

#include <cstddef>

// Out-of-memory handler: (code, detail). The allocators pass (8, 0x10003).
using MemoryFailureHandler = void (*)(int code, int detail);

inline constexpr int kMemoryFailureDetail = 0x10003;

[[nodiscard]] void* checked_alloc(std::size_t size);
// The same without the zero fill, for a block the caller writes before it
// reads any of it: a large block is then not cleared twice (the system
// clears fresh pages itself), nor a reused one cleared for nothing.
[[nodiscard]] void* checked_alloc_unzeroed(std::size_t size);
[[nodiscard]] void* checked_realloc(void* block, std::size_t size);
void* checked_free(void* block);

// Zeroed record of `size` bytes for a list whose newest record is `newest`
// (null for an empty list). Records of one list made one after another lie
// side by side in memory, each new one just below the one before, so that a
// walk of the list from its newest record reads memory in ascending order.
// The record is freed with checked_free like any other block (moved by
// checked_realloc to a block of its own); it counts as one allocation for
// the test hook. Null (handler told) when memory runs out.
[[nodiscard]] void* pooled_record_alloc(const void* newest, std::size_t size);
// The same with slots rounded to `alignment` bytes (a power of two from 8 to
// 16) instead of 16: for records whose fields need no more than that (doubles,
// integers and pointers need 8), so that a record of 184 bytes takes 184.
[[nodiscard]] void* pooled_record_alloc(const void* newest, std::size_t size, std::size_t alignment);

// Zeroed block for a large vector that a run may touch only in part (the
// state vectors beyond the present one, the spare and imaginary solution
// vectors of an operating point): from 1 MB up the block is mapped from
// the system, whose pages cost nothing until first written (after
// prepare_heap_for_large_circuits, on a 2 MB boundary and advised for huge
// pages); a smaller one is checked_alloc's. Freed by checked_free (and moved by checked_realloc)
// like any other block; one allocation for the test hook. Null (handler
// told) when memory runs out.
[[nodiscard]] void* lazy_zeroed_alloc(std::size_t size);

// One-level handler stack: push saves the current handler and installs a new
// one; pop restores the saved one and empties the saved slot.
void push_memory_failure_handler(MemoryFailureHandler handler);
void pop_memory_failure_handler();
MemoryFailureHandler current_memory_failure_handler();

// Heap set-up for reading and running large circuits (the command-line
// runner, benchmarks). A page first touched costs a fault; on a virtual
// machine that is tens of microseconds, and a million-element circuit
// touches a quarter of a million 4 KB pages. With this set-up the heap grows
// in steps of `growth` bytes, each step advised for transparent huge pages
// (one fault per 2 MB where the system grants them; each step becomes a
// mapping of its own, and the 2 MB range that spans two of them takes 4 KB
// pages, so the steps are large: a run of a 10^5-element circuit then takes
// tens of faults instead of a thousand); memory freed stays in
// the heap for reuse rather than going back and faulting again; blocks up
// to 32 MB come from the heap; and all threads share the one heap, so that
// the analysis thread's allocations get the same treatment. The advice
// follows the allocations made through checked_alloc / checked_realloc. Call
// once at start-up, before any thread starts. Where huge pages are switched
// off the heap grows as before.
void prepare_heap_for_large_circuits(std::size_t growth = std::size_t{128} << 20);
// Where the heap is set up for large circuits, advises a block of 32 MB or
// more (a mapping of its own, beside the heap's advised growth) for huge
// pages, as the heap's growth is; otherwise each 4 kB page of it would cost
// a fault on first touch. checked_alloc and checked_realloc do it for their
// blocks; a caller that takes one from malloc directly calls it. Does
// nothing otherwise.
void advise_large_block(void* block, std::size_t size);
// True once prepare_heap_for_large_circuits has run: freed memory then stays
// in the heap, so allocators that keep blocks for reuse (to spare the page
// faults of fresh memory) need not, and the heap reuses it for anything.
[[nodiscard]] bool heap_keeps_freed_memory();

// Test hook: the k-th allocation from now (0 = the next one) fails as if the
// heap refused it; -1 turns the hook off. Each call re-arms the countdown.
void set_allocation_failure_countdown(long k);
// For allocators that serve a request from blocks they keep: counts the
// request as an allocation for the hook and, when the hook makes it fail,
// tells the handler as checked_alloc would and returns true.
[[nodiscard]] bool allocation_refused_by_test_hook();
