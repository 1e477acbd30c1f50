// The buddy blocks of an ordering's working memory: blocks of 2^k bytes for
// the lines of the reduced matrix that grow (spreduced.h), cut from arenas
// taken from the store of blocks (sp_block_take), and the page hand-back
// that both they and the reduced matrix's pool use. Only SpReducedMatrix
// holds an SpBuddies; the fill-in blocks an ordering takes from it outlive
// the ordering in their owner matrix (see take_held and release).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernel/sparse/spdefs.h"

// The system's page size, in bytes.
std::uintptr_t sp_page_bytes();
// Gives the whole pages of [block + keep, block + bytes) back to the
// system; the addresses stay the owner's, and a page touched again is made
// afresh (zero).
void sp_hand_back_pages(void* block, std::size_t bytes, std::size_t keep = 0);

// Blocks of 2^k bytes, kSmallest <= k <= kLargest, cut from arenas (from
// the store of blocks) by halving, and made whole again when both halves
// are free (a buddy system): the lines that grow take the blocks the
// others leave, whatever their size, at the cost of a few reads and
// writes, and the blocks of lines made one after another lie near one
// another. The arenas grow from 64 kB (a small ordering's lines) to
// 2^kLargest bytes. A free block holds its links, its arena's number and
// its class; per arena, a bit per 64 bytes tells whether a free block
// starts there, and another whether a held one does (see take_held): a
// 300 x 300 grid's arenas take 1 MB of maps.
class SpBuddies {
 public:
  static constexpr int kSmallest = 6;
  static constexpr int kLargest = 22;
  SpBuddies() = default;
  SpBuddies(const SpBuddies&) = delete;
  SpBuddies& operator=(const SpBuddies&) = delete;
  ~SpBuddies() { release(); }
  // Bytes of the arenas.
  std::size_t bytes() const { return bytes_; }
  // Gives the arenas back (with their pages when `handBack` is set, see
  // SpReducedMatrix::release), but those holding blocks taken by
  // take_held, which go to `owner` (see hand_over).
  void release(bool handBack = false, SparseMatrix* owner = nullptr);
  // A block of class k; null when memory runs out.
  void* take(int k);
  // A block of class k if one is free (no arena is made for it), null
  // otherwise; it goes back with its arena.
  void* take_free(int k) { return free_class_from(k) > kLargest ? nullptr : take(k); }
  // Arenas holding blocks taken by take_held.
  int held_arenas() const { return heldArenas_; }
  // Held blocks: kHeldFillinBytes, a class of their own.
  static constexpr int kHeldClass = std::bit_width(kHeldFillinBytes - 1);
  static_assert(std::size_t{1} << kHeldClass == kHeldFillinBytes && kHeldClass >= kSmallest &&
                kHeldClass <= kLargest);
  // A free block of kHeldClass that is never given back (its arena goes
  // to the owner when the blocks are released); null when none is free.
  void* take_held();
  // Gives back a block of class k.
  void give(void* block, int k);

 private:
  static constexpr int kFirst = 16;
  // A free block keeps its pages until the ordering ends (release): the
  // lines that grow take the blocks the others left soon after, and a
  // block whose pages had gone back to the system would be faulted in and
  // cleared again page by page (or a whole huge page for a few kilobytes),
  // which cost a 300 x 300 grid's ordering more than half its time under
  // load, to spare 8 % of its peak. Giving back only the blocks that wait
  // free the longest, in a mesh's last steps (where its peak comes, the
  // fill-ins growing the most while the reduced matrix shrinks), cost as
  // much: the huge pages those steps work in are split, and 9 % off the
  // peak was not worth 60 % more time.
  static std::size_t units(int order) { return std::size_t{1} << (order - kSmallest); }
  // The maps of an arena of 2^order bytes: words of 64 bits a map, two
  // maps side by side.
  static std::size_t map_words(int order) { return std::max<std::size_t>(1, units(order) / 64); }
  static std::size_t map_bytes(int order) { return 2 * map_words(order) * sizeof(uint64_t); }
  static bool bit(const uint64_t* map, std::size_t u) { return (map[u / 64] >> (u % 64)) & 1U; }
  static void set_bit(uint64_t* map, std::size_t u) { map[u / 64] |= uint64_t{1} << (u % 64); }
  static void clear_bit(uint64_t* map, std::size_t u) { map[u / 64] &= ~(uint64_t{1} << (u % 64)); }
  struct FreeBlock {
    FreeBlock* next;
    FreeBlock* previous;
    int arena;
    int cls;
  };
  struct Arena {
    unsigned char* base;  // 2^order bytes
    uint64_t* free;       // [map_words(order)]: the units where a free block starts
    uint64_t* heldAt;     // [map_words(order)], after `free`: where a held block does
    int order;
    int held;  // blocks taken by take_held
    // The block it lies in (see new_arena).
    void* block;
    std::size_t blockBytes;
  };
  static void hand_over(const Arena& a, SparseMatrix* owner);
  // The smallest class from k on that has a free block (kLargest + 1:
  // none has).
  int free_class_from(int k) const {
    while (k <= kLargest && !heads_[k]) ++k;
    return k;
  }
  static std::size_t unit(const Arena& a, const unsigned char* at) {
    return static_cast<std::size_t>(at - a.base) >> kSmallest;
  }
  void put(int arena, unsigned char* at, int k);
  void unlink(FreeBlock* b, int k);
  int arena_of(const void* block) const;
  bool new_arena(int order);

  Arena* arenas_ = nullptr;
  int* byAddress_ = nullptr;
  int count_ = 0;
  int room_ = 0;
  std::size_t bytes_ = 0;  // of the arenas
  int heldArenas_ = 0;
  FreeBlock* heads_[kLargest + 1] = {};
};
