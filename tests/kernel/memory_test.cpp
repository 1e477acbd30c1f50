// Allocation failure reporting, the handler stack and result-code texts.
#include "kernel/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/errors.h"

namespace {

int gCalls = 0;
int gLastCode = 0;
int gLastDetail = 0;
void countingHandler(int code, int detail) {
  ++gCalls;
  gLastCode = code;
  gLastDetail = detail;
}
void otherHandler(int, int) {}

struct HandlerGuard {
  ~HandlerGuard() {
    pop_memory_failure_handler();
    pop_memory_failure_handler();
    set_allocation_failure_countdown(-1);
  }
};

TEST(Memory, ZeroSizeGivesNullWithoutReport) {
  HandlerGuard guard;
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  EXPECT_EQ(checked_alloc(0), nullptr);
  EXPECT_EQ(checked_alloc_unzeroed(0), nullptr);
  EXPECT_EQ(gCalls, 0);
}

TEST(Memory, BlocksAreZeroed) {
  auto* p = static_cast<unsigned char*>(checked_alloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(checked_free(p), nullptr);
  EXPECT_EQ(checked_free(nullptr), nullptr);
}

TEST(Memory, FailureReportsOnceWithCodeAndDetail) {
  HandlerGuard guard;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(checked_alloc(16), nullptr);  // no handler: silent
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  set_allocation_failure_countdown(1);
  void* first = checked_alloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(checked_alloc(16), nullptr);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gLastCode, 8);
  EXPECT_EQ(gLastDetail, 65539);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(checked_realloc(first, 128), nullptr);  // old block still ours
  EXPECT_EQ(gCalls, 2);
  checked_free(first);
}

// Records of one list lie side by side, each below the one before; they are
// zeroed, freed by checked_free in any order, kept by checked_realloc, and
// each counts as one allocation for the failure hook.
TEST(Memory, PooledRecordsOfAListLieSideBySide) {
  HandlerGuard guard;
  constexpr std::size_t kSize = 40;  // slots of 48 bytes
  std::vector<unsigned char*> list;
  const unsigned char* newest = nullptr;
  for (int i = 0; i < 100; ++i) {  // several chunks
    auto* r = static_cast<unsigned char*>(pooled_record_alloc(newest, kSize));
    ASSERT_NE(r, nullptr);
    for (std::size_t b = 0; b < kSize; ++b) ASSERT_EQ(r[b], 0);
    std::memset(r, i + 1, kSize);
    list.push_back(r);
    newest = r;
  }
  int adjacent = 0;
  for (std::size_t i = 1; i < list.size(); ++i) adjacent += list[i] + 48 == list[i - 1] ? 1 : 0;
  EXPECT_GE(adjacent, 90);
  // Another list (a different size) does not take this one's slots.
  auto* other = static_cast<unsigned char*>(pooled_record_alloc(list[3], 100));
  ASSERT_NE(other, nullptr);
  for (unsigned char* r : list) EXPECT_NE(r, other);
  // Moved by realloc with its bytes; the rest freed from the middle out.
  auto* moved = static_cast<unsigned char*>(checked_realloc(list[50], 400));
  ASSERT_NE(moved, nullptr);
  for (std::size_t b = 0; b < kSize; ++b) ASSERT_EQ(moved[b], 51);
  list[50] = moved;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::size_t k = (i * 37) % list.size();
    for (std::size_t b = 0; b < kSize; ++b) ASSERT_EQ(list[k][b], k + 1);
    std::memset(list[k], 0xEE, kSize);  // still writable until freed
    EXPECT_EQ(checked_free(list[k]), nullptr);
  }
  checked_free(other);
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  set_allocation_failure_countdown(1);
  void* first = pooled_record_alloc(nullptr, kSize);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pooled_record_alloc(first, kSize), nullptr);
  EXPECT_EQ(gCalls, 1);
  checked_free(first);
}

// Records made where freed ones lay (the heap hands back their memory with
// its bytes) are zeroed all the same.
TEST(Memory, PooledRecordsAreZeroedWhereFreedRecordsLay) {
  constexpr std::size_t kSize = 184;
  for (int round = 0; round < 3; ++round) {
    std::vector<unsigned char*> list;
    const unsigned char* newest = nullptr;
    for (int i = 0; i < 300; ++i) {
      auto* r = static_cast<unsigned char*>(pooled_record_alloc(newest, kSize, 8));
      ASSERT_NE(r, nullptr);
      for (std::size_t b = 0; b < kSize; ++b) ASSERT_EQ(r[b], 0) << round << " " << i;
      std::memset(r, 0xA5, kSize);
      list.push_back(r);
      newest = r;
    }
    for (unsigned char* r : list) EXPECT_EQ(checked_free(r), nullptr);
  }
}

// Records that need no more than 8-byte alignment take slots of their own
// size rounded to 8, side by side.
TEST(Memory, PooledRecordsWithEightByteSlots) {
  constexpr std::size_t kSize = 36;  // slots of 40 bytes
  std::vector<char*> list;
  char* newest = nullptr;
  int adjacent = 0;
  for (int i = 0; i < 20; ++i) {
    auto* r = static_cast<char*>(pooled_record_alloc(newest, kSize, 8));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 8, 0u);
    adjacent += newest != nullptr && r + 40 == newest ? 1 : 0;
    std::memset(r, i + 1, kSize);
    list.push_back(newest = r);
  }
  EXPECT_GE(adjacent, 15);
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t b = 0; b < kSize; ++b) ASSERT_EQ(list[i][b], static_cast<char>(i + 1));
    checked_free(list[i]);
  }
}

// Lists made a record each in turn, more of them than the allocator keeps at
// hand before it searches its chunks: each still lies side by side. A list
// whose chunks have all gone is made again while the others are freed, its
// records apart from theirs (the sanitizers see any use of a chunk that has
// gone).
TEST(Memory, PooledListsMadeInTurnEachLieSideBySide) {
  constexpr std::size_t kSizes[] = {24, 40, 56, 72, 88, 104};  // slots of 32 to 112 bytes
  constexpr int kLists = 6;
  constexpr int kRecords = 60;
  std::vector<std::vector<unsigned char*>> lists(kLists);
  const auto grow = [&lists, &kSizes](int l) {
    auto& list = lists[static_cast<std::size_t>(l)];
    const std::size_t size = kSizes[l];
    auto* r = static_cast<unsigned char*>(pooled_record_alloc(list.empty() ? nullptr : list.back(), size));
    ASSERT_NE(r, nullptr);
    std::memset(r, l + 1, size);
    list.push_back(r);
  };
  for (int i = 0; i < kRecords; ++i) {
    for (int l = 0; l < kLists; ++l) grow(l);
  }
  for (int l = 0; l < kLists; ++l) {
    const auto& list = lists[static_cast<std::size_t>(l)];
    const std::size_t slot = (kSizes[l] + 15) / 16 * 16;
    int adjacent = 0;
    for (std::size_t i = 1; i < list.size(); ++i) adjacent += list[i] + slot == list[i - 1] ? 1 : 0;
    EXPECT_GE(adjacent, kRecords - 5) << "list " << l;  // a new chunk at 8, 24 and 56 records
  }
  for (unsigned char* r : lists[0]) EXPECT_EQ(checked_free(r), nullptr);
  lists[0].clear();
  for (int i = 0; i < kRecords; ++i) {
    grow(0);
    for (int l = 1; l < kLists; ++l) {
      unsigned char* r = lists[static_cast<std::size_t>(l)][static_cast<std::size_t>(i)];
      for (std::size_t b = 0; b < kSizes[l]; ++b) ASSERT_EQ(r[b], l + 1);
      EXPECT_EQ(checked_free(r), nullptr);
    }
  }
  for (unsigned char* r : lists[0]) {
    for (std::size_t b = 0; b < kSizes[0]; ++b) ASSERT_EQ(r[b], 1);
    EXPECT_EQ(checked_free(r), nullptr);
  }
}

// Records of lists long enough for chunks of many pages, heap blocks made
// between them, and blocks made again where freed chunks lay, all freed in a
// seeded random order (some records moved to the heap first): every free
// must take its block the right way, by its chunk or by the heap, and every
// block keep its bytes until then (AddressSanitizer catches a wrong free).
TEST(Memory, PooledRecordsAndHeapBlocksFreedInAnyOrder) {
  struct Block {
    unsigned char* at;
    std::size_t size;
    unsigned char fill;
  };
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  const auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<Block> blocks;
  const auto keep = [&blocks](void* at, std::size_t size) {
    const auto fill = static_cast<unsigned char>(blocks.size() % 251 + 1);
    std::memset(at, fill, size);
    blocks.push_back({static_cast<unsigned char*>(at), size, fill});
  };
  const auto free_all_in_random_order = [&]() {
    while (!blocks.empty()) {
      const std::size_t k = next() % blocks.size();
      Block b = blocks[k];
      for (std::size_t i = 0; i < b.size; ++i) ASSERT_EQ(b.at[i], b.fill);
      if (next() % 8 == 0) {  // a record or block moved first, then freed
        auto* moved = static_cast<unsigned char*>(checked_realloc(b.at, b.size + 8));
        ASSERT_NE(moved, nullptr);
        for (std::size_t i = 0; i < b.size; ++i) ASSERT_EQ(moved[i], b.fill);
        b.at = moved;
      }
      EXPECT_EQ(checked_free(b.at), nullptr);
      blocks[k] = blocks.back();
      blocks.pop_back();
    }
  };
  for (int round = 0; round < 3; ++round) {
    constexpr std::size_t kSizes[] = {200, 48, 1000};
    void* newest[3] = {};
    for (int i = 0; i < 3000; ++i) {
      const std::size_t list = next() % 3;
      void* r = pooled_record_alloc(newest[list], kSizes[list], list == 1 ? 8 : 16);
      ASSERT_NE(r, nullptr);
      newest[list] = r;
      keep(r, kSizes[list]);
      if (next() % 3 == 0) {
        const std::size_t size = 1 + next() % 300;
        void* h = checked_alloc(size);
        ASSERT_NE(h, nullptr);
        keep(h, size);
      }
    }
    free_all_in_random_order();
    // Heap blocks where the chunks were.
    for (int i = 0; i < 2000; ++i) {
      const std::size_t size = 16 + next() % 2000;
      void* h = checked_alloc(size);
      ASSERT_NE(h, nullptr);
      keep(h, size);
    }
    free_all_in_random_order();
  }
}

// Two threads making and freeing records of their own lists and heap blocks
// at once (the reading thread and the analysis thread may): each block keeps
// its bytes and goes back the right way.
TEST(Memory, PooledRecordsOfTwoThreadsAtOnce) {
  const auto work = [](unsigned char fill, bool* ok) {
    std::vector<unsigned char*> blocks;
    void* newest = nullptr;
    for (int i = 0; i < 3000; ++i) {
      auto* r = static_cast<unsigned char*>(pooled_record_alloc(newest, 120));
      auto* h = static_cast<unsigned char*>(checked_alloc(40));
      if (!r || !h) return;
      newest = r;
      std::memset(r, fill, 120);
      std::memset(h, fill, 40);
      blocks.push_back(r);
      blocks.push_back(h);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      unsigned char* b = blocks[(i * 7919) % blocks.size()];  // every block once, out of order
      if (b[0] != fill) return;
      (void)checked_free(b);
    }
    *ok = true;
  };
  bool ok1 = false;
  bool ok2 = false;
  std::thread first(work, static_cast<unsigned char>(1), &ok1);
  std::thread second(work, static_cast<unsigned char>(2), &ok2);
  first.join();
  second.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

// Large lazily zeroed blocks read as zero, take writes anywhere, keep their
// bytes when moved by checked_realloc, are freed by checked_free, and count
// for the failure hook; small ones are ordinary blocks.
TEST(Memory, LazyZeroedBlocks) {
  HandlerGuard guard;
  constexpr std::size_t kBig = std::size_t{3} << 20;
  for (std::size_t size : {std::size_t{100}, kBig}) {
    auto* p = static_cast<unsigned char*>(lazy_zeroed_alloc(size));
    ASSERT_NE(p, nullptr) << size;
    for (std::size_t b = 0; b < size; b += 4093) ASSERT_EQ(p[b], 0) << b;
    EXPECT_EQ(p[size - 1], 0);
    p[0] = 7;
    p[size - 1] = 9;
    auto* q = static_cast<unsigned char*>(checked_realloc(p, size + 16));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 7);
    EXPECT_EQ(q[size - 1], 9);
    EXPECT_EQ(checked_free(q), nullptr);
  }
  void* kept = lazy_zeroed_alloc(kBig);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(checked_free(kept), nullptr);
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(lazy_zeroed_alloc(kBig), nullptr);
  EXPECT_EQ(gCalls, 1);
}

// A block that needs no zero fill follows the same rules as checked_alloc:
// nothing for a zero size (above), one report when the heap refuses,
// writable throughout and freed by checked_free.
TEST(Memory, UnzeroedBlocks) {
  HandlerGuard guard;
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  auto* p = static_cast<unsigned char*>(checked_alloc_unzeroed(5000));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xA5, 5000);  // the whole block is the caller's
  EXPECT_EQ(checked_free(p), nullptr);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(checked_alloc_unzeroed(64), nullptr);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gLastCode, 8);
}

// The bytes of address space the process has mapped.
long long mapped_bytes() {
  std::FILE* f = std::fopen("/proc/self/maps", "r");
  if (!f) return -1;
  long long total = 0;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (std::sscanf(line, "%llx-%llx", &from, &to) == 2) total += static_cast<long long>(to - from);
  }
  std::fclose(f);
  return total;
}

// With the heap set up for large circuits, a large lazily zeroed block
// begins on a 2 MB boundary (where huge pages can back all of it), reads as
// zero and gives back all it mapped when freed, whether or not its size is
// a whole number of pages: making and freeing blocks again and again leaves
// the process with about the address space it had. Run in a child: the
// set-up changes the whole process's heap.
TEST(MemoryDeathTest, LazyBlocksOfALargeCircuitHeapStartOnAHugePage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prepare_heap_for_large_circuits();
        constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
        // Blocks made and freed first, and the address space read: the
        // bookkeeping's own memory is then in place before the count.
        for (int k = 0; k < 4; ++k) {
          (void)checked_free(lazy_zeroed_alloc(std::size_t{1} << 20));
          (void)mapped_bytes();
        }
        const long long before = mapped_bytes();
        bool fine = before > 0;
        for (std::size_t size : {std::size_t{1} << 20, std::size_t{3} << 20, (std::size_t{5} << 20) + 12345}) {
          for (int round = 0; round < 100 && fine; ++round) {
            auto* p = static_cast<unsigned char*>(lazy_zeroed_alloc(size));
            fine = p != nullptr && reinterpret_cast<std::uintptr_t>(p) % kHuge == 0 && p[0] == 0 &&
                   p[size / 2] == 0 && p[size - 1] == 0;
            if (p != nullptr) p[size - 1] = 1;
            (void)checked_free(p);
          }
        }
        // Each block maps 2 MB more than it keeps: what three hundred of them
        // left behind would be 600 MB, far beyond what the heap (or a
        // sanitizer's) may add meanwhile.
        std::exit(!fine ? 1 : mapped_bytes() - before > (std::int64_t{128} << 20) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Whether the mapping holding `at` is advised for huge pages ("hg" among
// its VmFlags in /proc/self/smaps).
bool advised_for_huge_pages(const void* at) {
  std::FILE* f = std::fopen("/proc/self/smaps", "r");
  if (!f) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(at);
  bool inside = false;
  bool advised = false;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long from = 0;
    unsigned long long to = 0;
    if (std::sscanf(line, "%llx-%llx ", &from, &to) == 2) {
      inside = address >= from && address < to;
    } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
      advised = std::strstr(line, " hg") != nullptr;
      break;
    }
  }
  std::fclose(f);
  return advised;
}

// With the heap set up for large circuits, blocks of 32 MB and more (which
// the C library maps apart from the heap) are advised for huge pages like
// the heap's growth, whether made, grown to that size or taken from malloc
// by a caller that asks for the advice.
TEST(MemoryDeathTest, LargeBlocksOfALargeCircuitHeapAreAdvisedForHugePages) {
  std::FILE* thp = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  char mode[128] = {};
  const bool available = thp && std::fgets(mode, sizeof mode, thp) && !std::strstr(mode, "[never]");
  if (thp) std::fclose(thp);
  if (!available) GTEST_SKIP() << "transparent huge pages are switched off here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        prepare_heap_for_large_circuits();
        constexpr std::size_t kLarge = std::size_t{40} << 20;
        auto* made = static_cast<char*>(checked_alloc_unzeroed(kLarge));
        auto* grown = static_cast<char*>(checked_realloc(checked_alloc(64), kLarge));
        auto* taken = static_cast<char*>(std::malloc(kLarge));
        advise_large_block(taken, kLarge);
        int code = 0;
        if (!made || !grown || !taken) code = 1;
        else if (!advised_for_huge_pages(made + kLarge / 2)) code = 2;
        else if (!advised_for_huge_pages(grown + kLarge / 2)) code = 3;
        else if (!advised_for_huge_pages(taken + kLarge / 2)) code = 4;
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

#if defined(__SANITIZE_ADDRESS__)
// A pooled record freed while its chunk lives on is still caught when used,
// as any freed block is.
TEST(MemoryDeathTest, APooledRecordUsedAfterItsFreeIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto* first = static_cast<volatile char*>(pooled_record_alloc(nullptr, 32));
        auto* second = static_cast<volatile char*>(pooled_record_alloc(const_cast<char*>(first), 32));
        checked_free(const_cast<char*>(second));
        second[0] = 1;  // the chunk still holds `first`
      },
      "use-after-poison");
}
#endif

TEST(Memory, HandlerStackIsOneLevelDeep) {
  HandlerGuard guard;
  push_memory_failure_handler(countingHandler);
  push_memory_failure_handler(otherHandler);
  pop_memory_failure_handler();
  EXPECT_EQ(current_memory_failure_handler(), &countingHandler);
  pop_memory_failure_handler();
  EXPECT_EQ(current_memory_failure_handler(), nullptr);
}

TEST(ErrorText, CodesAndUnknownValues) {
  EXPECT_EQ(CKTerrorText(0), nullptr);
  struct Row { int code; const char* text; };
  const Row rows[] = {
      {-1, "Pause requested"},        {-2, "Unknown error code"},
      {12, "Unknown error code"},     {113, "Unknown error code"},
      {8, "Out of Memory"},           {102, "Matrix is singular"},
      {106, "Timestep too small"},    {119, "Output is shorted"},
  };
  for (const Row& r : rows) {
    char* t = CKTerrorText(r.code);
    ASSERT_NE(t, nullptr) << r.code;
    EXPECT_STREQ(t, r.text) << r.code;
    checked_free(t);
  }
}

}  // namespace
