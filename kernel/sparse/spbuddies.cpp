// The buddy blocks of an ordering's working memory (see spbuddies.h), and
// the hand-back of pages to the system. Called only when a line of the
// reduced matrix grows or retires, or the ordering ends: none of it runs at
// every step.
#include "kernel/sparse/spbuddies.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>

#include "kernel/memory.h"

std::uintptr_t sp_page_bytes() {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return page;
}

void sp_hand_back_pages(void* block, std::size_t bytes, std::size_t keep) {
  const std::uintptr_t page = sp_page_bytes();
  const auto at = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (at + keep + page - 1) & ~(page - 1);
  const std::uintptr_t to = (at + bytes) & ~(page - 1);
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void SpBuddies::release(bool handBack, SparseMatrix* owner) {
  for (int i = 0; i < count_; ++i) {
    const Arena& a = arenas_[i];
    if (a.held > 0) {
      hand_over(a, owner);
    } else {
      if (handBack) sp_hand_back_pages(a.block, a.blockBytes);
      sp_block_give(a.block, a.blockBytes);
    }
    sp_block_give(a.free, map_bytes(a.order));
  }
  heldArenas_ = 0;
  arenas_ = static_cast<Arena*>(checked_free(arenas_));
  byAddress_ = static_cast<int*>(checked_free(byAddress_));
  count_ = room_ = 0;
  bytes_ = 0;
  std::fill(heads_, heads_ + kLargest + 1, nullptr);
}

void* SpBuddies::take(int k) {
  int j = free_class_from(k);
  if (j > kLargest) {
    j = std::max(k, std::min(kFirst + count_, kLargest));
    if (!new_arena(j)) return nullptr;
  }
  FreeBlock* b = heads_[j];
  unlink(b, j);
  Arena& a = arenas_[b->arena];
  const int arena = b->arena;
  auto* at = static_cast<unsigned char*>(static_cast<void*>(b));
  while (j > k) {
    --j;
    put(arena, at + (std::size_t{1} << j), j);
  }
  clear_bit(a.free, unit(a, at));
  return at;
}

void* SpBuddies::take_held() {
  void* block = take_free(kHeldClass);
  if (!block) return nullptr;
  Arena& a = arenas_[arena_of(block)];
  set_bit(a.heldAt, unit(a, static_cast<unsigned char*>(block)));
  if (a.held++ == 0) ++heldArenas_;
  return block;
}

void SpBuddies::give(void* block, int k) {
  const int arena = arena_of(block);
  Arena& a = arenas_[arena];
  std::size_t offset = static_cast<std::size_t>(static_cast<unsigned char*>(block) - a.base);
  for (; k < a.order; ++k) {
    const std::size_t buddy = offset ^ (std::size_t{1} << k);
    if (!bit(a.free, buddy >> kSmallest)) break;
    auto* b = static_cast<FreeBlock*>(static_cast<void*>(a.base + buddy));
    if (b->cls != k) break;
    clear_bit(a.free, buddy >> kSmallest);
    unlink(b, k);
    offset &= ~(std::size_t{1} << k);
  }
  put(arena, a.base + offset, k);
}

// An arena holding blocks taken by take_held goes to the owner, whose room
// for it take_held's caller reserved. Nothing else uses it while the owner
// lives: the pages of the rest of it go back to the system.
void SpBuddies::hand_over(const Arena& a, SparseMatrix* owner) {
  assert(owner && owner->heldCount < owner->heldRoom && "an arena of fill-ins with no owner to keep it");
  const std::size_t n = units(a.order);
  std::size_t gap = 0;
  for (std::size_t w = 0; w < map_words(a.order); ++w) {
    for (uint64_t bits = a.heldAt[w]; bits; bits &= bits - 1) {
      const std::size_t u = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      if (u > gap) sp_hand_back_pages(a.base + (gap << kSmallest), (u - gap) << kSmallest);
      gap = u + units(kHeldClass);
    }
  }
  if (n > gap) sp_hand_back_pages(a.base + (gap << kSmallest), (n - gap) << kSmallest);
  owner->heldBlocks[owner->heldCount++] = {a.block, a.blockBytes};
}

void SpBuddies::put(int arena, unsigned char* at, int k) {
  auto* b = static_cast<FreeBlock*>(static_cast<void*>(at));
  b->arena = arena;
  b->cls = k;
  b->previous = nullptr;
  b->next = heads_[k];
  if (b->next) b->next->previous = b;
  heads_[k] = b;
  set_bit(arenas_[arena].free, unit(arenas_[arena], at));
}

void SpBuddies::unlink(FreeBlock* b, int k) {
  if (b->previous) {
    b->previous->next = b->next;
  } else {
    heads_[k] = b->next;
  }
  if (b->next) b->next->previous = b->previous;
}

// The arena holding `block` (the arenas sorted by address in byAddress_).
int SpBuddies::arena_of(const void* block) const {
  const auto* at = static_cast<const unsigned char*>(block);
  int low = 0;
  int high = count_ - 1;
  while (low < high) {  // the last arena whose base is at or below `at`
    const int middle = (low + high + 1) / 2;
    if (arenas_[byAddress_[middle]].base <= at) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return byAddress_[low];
}

// One more arena of 2^order bytes, wholly free; false when memory runs out.
bool SpBuddies::new_arena(int order) {
  if (count_ == room_) {
    const int more = 2 * room_ + 8;
    auto* grown = static_cast<Arena*>(checked_realloc(arenas_, static_cast<std::size_t>(more) * sizeof(Arena)));
    if (!grown) return false;
    arenas_ = grown;
    auto* sorted = static_cast<int*>(checked_realloc(byAddress_, static_cast<std::size_t>(more) * sizeof(int)));
    if (!sorted) return false;
    byAddress_ = sorted;
    room_ = more;
  }
  // Where blocks are taken at the sizes asked for, an arena starts on the
  // first page boundary of a block a page longer: the blocks it hands over
  // (see hand_over) then cover whole pages, and the pages between them go
  // back whole.
  const std::size_t page = sp_page_bytes();
  const std::size_t bytes = std::size_t{1} << order;
  const std::size_t pad = sp_block_capacity(bytes + page) == bytes + page ? page : 0;
  void* block = sp_block_take(bytes + pad, true);
  if (!block) return false;
  auto* base = static_cast<unsigned char*>(block);
  if (pad) base = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(block) + pad - 1) & ~(pad - 1));
  auto* free = static_cast<uint64_t*>(sp_block_take(map_bytes(order), true));
  if (!free) {
    sp_block_give(block, bytes + pad);
    return false;
  }
  std::fill(free, free + 2 * map_words(order), uint64_t{0});
  const int arena = count_++;
  bytes_ += bytes;
  arenas_[arena] = {base, free, free + map_words(order), order, 0, block, bytes + pad};
  int at = arena;
  while (at > 0 && arenas_[byAddress_[at - 1]].base > base) {
    byAddress_[at] = byAddress_[at - 1];
    --at;
  }
  byAddress_[at] = arena;
  put(arena, base, order);
  return true;
}
