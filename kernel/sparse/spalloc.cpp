// Sparse matrix creation and destruction, element pools in stable blocks,
// the allocation list, the internal vectors, and the small query routines.
#include "kernel/sparse/spdefs.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

template <class T>
T* alloc_array(std::size_t count) {
  return static_cast<T*>(checked_alloc(sizeof(T) * count));
}

// The store of blocks kept for reuse: per power-of-two size (4 kB to
// 8 MB), the blocks given back, up to kBlockStoreLimit bytes in all.
// Larger blocks come from the system and go back to it.
constexpr std::size_t kBlockStoreLimit = std::size_t{64} << 20;
constexpr int kBlockClasses = 25;

struct BlockStore {
  std::mutex lock;
  std::vector<void*> kept[kBlockClasses];
  std::size_t held = 0;
};

// Never destroyed: matrices may be destroyed (and give their blocks back)
// by other objects' destructors at exit. Null when it could not be made:
// blocks then come from the system and go back to it.
BlockStore* block_store() {
  static BlockStore* store = new (std::nothrow) BlockStore;
  return store;
}

int block_class(std::size_t bytes) {
  int k = 12;
  while (k < kBlockClasses - 1 && (std::size_t{1} << k) < bytes) ++k;
  return k;
}

// Records a block in the allocation list; false when the list cannot grow.
bool record_allocation(SparseMatrix* m, void* block) {
  SparseAllocBlock* head = m->allocList;
  if (!head || head->used == kAllocRecordsPerBlock) {
    auto* fresh = alloc_array<SparseAllocBlock>(1);
    if (!fresh) return false;
    fresh->next = head;
    m->allocList = fresh;
    head = fresh;
  }
  head->blocks[head->used++] = block;
  return true;
}

// A recorded block of `count` elements, not cleared (sp_create_element
// fills in every field of an element it hands out); null (error 8) on
// failure.
SparseElement* new_element_block(SparseMatrix* m, int count) {
  auto* block = static_cast<SparseElement*>(checked_alloc_unzeroed(sizeof(SparseElement) * static_cast<std::size_t>(count)));
  if (!block) {
    m->error = ERR_NO_MEMORY;
    return nullptr;
  }
  if (!record_allocation(m, block)) {
    checked_free(block);
    m->error = ERR_NO_MEMORY;
    return nullptr;
  }
  return block;
}

void free_arrays(SparseMatrix* m) {
  m->diag = static_cast<SparseElement**>(checked_free(m->diag));
  m->firstInCol = static_cast<SparseElement**>(checked_free(m->firstInCol));
  m->firstInRow = static_cast<SparseElement**>(checked_free(m->firstInRow));
  m->colFinger = static_cast<SparseElement**>(checked_free(m->colFinger));
  m->intToExtCol = static_cast<int*>(checked_free(m->intToExtCol));
  m->intToExtRow = static_cast<int*>(checked_free(m->intToExtRow));
  m->extToIntCol = static_cast<int*>(checked_free(m->extToIntCol));
  m->extToIntRow = static_cast<int*>(checked_free(m->extToIntRow));
  sp_free_internal_vectors(m);
}

// Frees every recorded block; the list blocks themselves last. The record
// is the last block recorded in the first list block, so it is freed last.
void free_allocation_list(SparseAllocBlock* list) {
  void* record = nullptr;
  while (list) {
    SparseAllocBlock* next = list->next;
    for (int i = list->used - 1; i >= 0; --i) {
      if (!next && i == 0) {
        record = list->blocks[0];  // the first block recorded: the matrix record
        continue;
      }
      checked_free(list->blocks[i]);
    }
    checked_free(list);
    list = next;
  }
  checked_free(record);
}

// Records a fill-in block in `list` (fillinBlocks or heldFillins); false
// when the list cannot grow.
bool record_fillin_block(SparseAllocBlock*& list, void* block) {
  SparseAllocBlock* head = list;
  if (!head || head->used == kAllocRecordsPerBlock) {
    auto* fresh = alloc_array<SparseAllocBlock>(1);
    if (!fresh) return false;
    fresh->next = head;
    list = fresh;
    head = fresh;
  }
  head->blocks[head->used++] = block;
  return true;
}

// Gives back the fill-in blocks of the store, and the held blocks with the
// fill-in blocks that lie in them.
void give_fillin_blocks(SparseMatrix* m) {
  for (SparseAllocBlock* list = m->fillinBlocks; list;) {
    SparseAllocBlock* next = list->next;
    for (int i = 0; i < list->used; ++i) {
      sp_block_give(list->blocks[i], sizeof(SparseElement) * static_cast<std::size_t>(kFillinsPerBlock));
    }
    checked_free(list);
    list = next;
  }
  for (SparseAllocBlock* list = m->heldFillins; list;) {
    SparseAllocBlock* next = list->next;
    checked_free(list);
    list = next;
  }
  for (int i = 0; i < m->heldCount; ++i) sp_block_give(m->heldBlocks[i].block, m->heldBlocks[i].bytes);
  std::free(m->heldBlocks);
  m->fillinBlocks = m->heldFillins = nullptr;
  m->heldBlocks = nullptr;
  m->heldCount = m->heldRoom = 0;
}

}  // namespace

// Where the heap keeps freed memory the store keeps nothing (see
// sp_block_give), and a block rounded up to its size class would only
// spread the blocks over more fresh pages: blocks are then taken at the
// size asked for.
std::size_t sp_block_capacity(std::size_t bytes) {
  const int k = block_class(bytes);
  return k == kBlockClasses - 1 || heap_keeps_freed_memory() ? bytes : std::size_t{1} << k;
}

void* sp_block_take(std::size_t bytes, bool report) {
  const int k = block_class(bytes);
  if (k == kBlockClasses - 1 || heap_keeps_freed_memory()) {
    if (report) return checked_alloc_unzeroed(bytes);
    void* block = std::malloc(bytes);
    advise_large_block(block, bytes);
    return block;
  }
  if (BlockStore* store = block_store()) {
    std::lock_guard<std::mutex> hold(store->lock);
    if (!store->kept[k].empty()) {
      if (report && allocation_refused_by_test_hook()) return nullptr;
      void* block = store->kept[k].back();
      store->kept[k].pop_back();
      store->held -= std::size_t{1} << k;
      return block;
    }
  }
  const std::size_t size = std::size_t{1} << k;
  return report ? checked_alloc_unzeroed(size) : std::malloc(size);
}

void sp_block_give(void* block, std::size_t bytes) {
  if (!block) return;
  const int k = block_class(bytes);
  // Where the heap itself keeps freed memory, a block held here would only
  // be memory nothing else can use (a large circuit's ordering gives back
  // tens of megabytes while its result plot is still to be made).
  BlockStore* store = heap_keeps_freed_memory() ? nullptr : block_store();
  if (store && k < kBlockClasses - 1) {
    std::lock_guard<std::mutex> hold(store->lock);
    const std::size_t size = std::size_t{1} << k;
    if (store->held + size <= kBlockStoreLimit) {
      try {
        store->kept[k].push_back(block);
        store->held += size;
        return;
      } catch (const std::bad_alloc&) {
        // no room to keep it: freed below
      }
    }
  }
  std::free(block);
}

int sp_panic(SparseMatrix* matrix, const char* file, int line, const char* routineText) {
  std::fprintf(stderr, "sparse: panic in file `%s' at line %d.\n", file, line);
  if (sp_is_matrix(matrix)) matrix->error = ERR_DECOMPOSE;
  engineErrorRoutine = routineText;
  return ERR_DECOMPOSE;
}

SparseMatrix* SPMcreate(int size, int complex, int* error) {
  *error = OK;
  if (size < 0) {
    *error = ERR_DECOMPOSE;
    return nullptr;
  }
  const int allocated = size > kMinAllocatedSize ? size : kMinAllocatedSize;
  auto* m = alloc_array<SparseMatrix>(1);
  if (!m) {
    *error = ERR_NO_MEMORY;
    return nullptr;
  }
  m->id = kSparseId;
  m->complex = complex ? 1 : 0;
  m->previousWasComplex = m->complex;
  m->allocatedSize = allocated;
  m->allocatedExtSize = allocated;
  m->size = size;
  m->extSize = size;
  m->currentSize = 0;
  m->relThreshold = 1e-3;
  m->absThreshold = 0.0;
  m->needsOrdering = 1;
  m->maxRowCountInLowerTri = -1;
  m->pivotSelectionMethod = 'N';

  const auto n = static_cast<std::size_t>(allocated) + 1;
  bool ok = record_allocation(m, m);
  if (ok) {
    m->diag = alloc_array<SparseElement*>(n);
    m->firstInCol = alloc_array<SparseElement*>(n);
    m->firstInRow = alloc_array<SparseElement*>(n);
    m->colFinger = alloc_array<SparseElement*>(n);
    m->intToExtCol = alloc_array<int>(n);
    m->intToExtRow = alloc_array<int>(n);
    m->extToIntCol = alloc_array<int>(n);
    m->extToIntRow = alloc_array<int>(n);
    ok = m->diag && m->firstInCol && m->firstInRow && m->colFinger && m->intToExtCol && m->intToExtRow &&
         m->extToIntCol && m->extToIntRow;
  }
  if (ok) {
    for (int i = 0; i <= allocated; ++i) {
      m->intToExtCol[i] = i;
      m->intToExtRow[i] = i;
      m->extToIntCol[i] = -1;
      m->extToIntRow[i] = -1;
    }
    m->extToIntCol[0] = 0;
    m->extToIntRow[0] = 0;
    // Initial pools: elements for the device stamps and fill-ins for the
    // first elimination.
    m->nextFreeElement = new_element_block(m, 6 * allocated);
    m->elementsRemaining = m->nextFreeElement ? 6 * allocated : 0;
    m->nextFreeFillin = m->nextFreeElement ? new_element_block(m, 4 * allocated) : nullptr;
    m->fillinsRemaining = m->nextFreeFillin ? 4 * allocated : 0;
    m->firstFillins = m->nextFreeFillin;
    m->firstFillinCount = m->fillinsRemaining;
    ok = m->nextFreeElement && m->nextFreeFillin;
  }
  if (!ok) {
    free_arrays(m);
    if (m->allocList) {
      free_allocation_list(m->allocList);
    } else {
      checked_free(m);
    }
    *error = ERR_NO_MEMORY;
    return nullptr;
  }
  return m;
}

void SPMdestroy(SparseMatrix* matrix) {
  if (!sp_is_matrix(matrix)) {
    if (matrix) SP_PANIC(nullptr, "spalloc.cpp");
    return;
  }
  matrix->elementsCleared = 0;  // the factors go with the elements
  free_arrays(matrix);
  matrix->id = 0;
  std::free(matrix->fillinRanges);
  matrix->fillinRanges = nullptr;
  give_fillin_blocks(matrix);
  free_allocation_list(matrix->allocList);
}

// Past the first pool, elements come in blocks that grow with the matrix
// (half its elements so far, from kElementsPerBlock up to
// kLargestElementBlock): a large circuit's set-up makes a few dozen
// blocks instead of one per 31 elements. The end of the last block, not
// handed out, is never written.
bool sp_more_elements(SparseMatrix* m) {
  int count = m->elementCount / 2;
  if (count < kElementsPerBlock) count = kElementsPerBlock;
  if (count > kLargestElementBlock) count = kLargestElementBlock;
  SparseElement* block = new_element_block(m, count);
  if (!block) return false;
  m->nextFreeElement = block;
  m->elementsRemaining = count;
  return true;
}

// Past the first pool, fill-ins come in blocks of kFillinsPerBlock from
// the store of blocks (sp_block_take), which the matrix gives back when it
// is destroyed: orderings of one matrix after another reuse the memory.
// A large ordering's come from its own working memory while that has
// room to spare (see sp_take_fillin_block): the room its lines left, which
// is resident already, instead of fresh pages beside it that its peak
// would count as well.
bool sp_more_fillins(SparseMatrix* m) {
  if (void* held = sp_take_fillin_block(m)) {
    // Without room to record it the block stays where it is, unused.
    if (!record_fillin_block(m->heldFillins, held)) {
      m->error = ERR_NO_MEMORY;
      return false;
    }
    m->nextFreeFillin = static_cast<SparseElement*>(held);
    m->fillinsRemaining = kFillinsPerHeldBlock;
    ++m->fillinBlockCount;
    return true;
  }
  const std::size_t bytes = sizeof(SparseElement) * static_cast<std::size_t>(kFillinsPerBlock);
  auto* block = static_cast<SparseElement*>(sp_block_take(bytes, true));
  if (!block) {
    m->error = ERR_NO_MEMORY;
    return false;
  }
  if (!record_fillin_block(m->fillinBlocks, block)) {
    sp_block_give(block, bytes);
    m->error = ERR_NO_MEMORY;
    return false;
  }
  m->nextFreeFillin = block;
  m->fillinsRemaining = kFillinsPerBlock;
  ++m->fillinBlockCount;
  return true;
}

bool sp_reserve_held(SparseMatrix* m, int more) {
  if (m->heldCount + more <= m->heldRoom) return true;
  const int room = std::max(2 * m->heldRoom, m->heldCount + more + 8);
  auto* grown = static_cast<SpHeldBlock*>(std::realloc(m->heldBlocks, sizeof(SpHeldBlock) * static_cast<std::size_t>(room)));
  if (!grown) return false;
  m->heldBlocks = grown;
  m->heldRoom = room;
  return true;
}

bool sp_fillin_ranges(SparseMatrix* m) {
  const int pairs = m->fillinBlockCount + 1;
  if (m->fillinRanges && m->fillinRangeBlocks == pairs) return true;
  if (pairs > m->fillinRangeRoom) {
    const int room = std::max(2 * m->fillinRangeRoom, pairs + 16);
    std::free(m->fillinRanges);
    const std::size_t bytes = 2 * sizeof(std::uintptr_t) * static_cast<std::size_t>(room);
    m->fillinRanges = static_cast<std::uintptr_t*>(std::malloc(bytes));
    m->fillinRangeRoom = m->fillinRanges ? room : 0;
    m->fillinRangeCount = m->fillinRangeBlocks = 0;
    if (!m->fillinRanges) return false;
  }
  std::uintptr_t* r = m->fillinRanges;
  int n = 0;
  const auto add = [&](const SparseElement* block, int count) {
    r[2 * n] = reinterpret_cast<std::uintptr_t>(block);
    r[2 * n + 1] = reinterpret_cast<std::uintptr_t>(block + count);
    ++n;
  };
  if (m->firstFillins) add(m->firstFillins, m->firstFillinCount);
  for (const SparseAllocBlock* list = m->fillinBlocks; list; list = list->next) {
    for (int i = 0; i < list->used; ++i) add(static_cast<const SparseElement*>(list->blocks[i]), kFillinsPerBlock);
  }
  for (const SparseAllocBlock* list = m->heldFillins; list; list = list->next) {
    for (int i = 0; i < list->used; ++i) add(static_cast<const SparseElement*>(list->blocks[i]), kFillinsPerHeldBlock);
  }
  // Sorted by address (the blocks come from the heap in no order).
  auto* pairsAt = reinterpret_cast<std::pair<std::uintptr_t, std::uintptr_t>*>(r);
  static_assert(sizeof(std::pair<std::uintptr_t, std::uintptr_t>) == 2 * sizeof(std::uintptr_t));
  std::sort(pairsAt, pairsAt + n);
  // Blocks with no room for an element between them make one range:
  // those an ordering took from its working memory mostly lie one after
  // another, tens of thousands of them in a large mesh, and every element
  // of the layout is looked up here.
  int merged = 0;
  for (int i = 0; i < n; ++i) {
    if (merged > 0 && pairsAt[i].first - pairsAt[merged - 1].second < sizeof(SparseElement)) {
      pairsAt[merged - 1].second = pairsAt[i].second;
    } else {
      pairsAt[merged++] = pairsAt[i];
    }
  }
  m->fillinRangeCount = merged;
  m->fillinRangeBlocks = pairs;
  return true;
}

bool sp_is_fillin(const SparseMatrix* m, const SparseElement* e) {
  const auto at = reinterpret_cast<std::uintptr_t>(e);
  const std::uintptr_t* r = m->fillinRanges;
  // The last range whose start lies at or below e.
  int low = 0;
  int high = m->fillinRangeCount - 1;
  if (high < 0 || at < r[0]) return false;
  while (low < high) {
    const int middle = (low + high + 1) / 2;
    if (r[2 * middle] <= at) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return at < r[2 * low + 1];
}

bool sp_create_internal_vectors(SparseMatrix* m) {
  if (m->internalVectorsAllocated) return true;
  // Sized by the capacity: the internal size may grow up to it without
  // the vectors being made again.
  const auto n = static_cast<std::size_t>(m->allocatedSize) + 2;
  m->markowitzRow = alloc_array<int>(n);
  m->markowitzCol = alloc_array<int>(n);
  m->markowitzProd = alloc_array<int>(n + 1);
  m->doRealDirect = alloc_array<uint8_t>(n);
  m->doComplexDirect = alloc_array<uint8_t>(n);
  m->intermediate = alloc_array<double>(2 * n);
  m->scratchPointers = alloc_array<SparseElement*>(n);
  if (!m->markowitzRow || !m->markowitzCol || !m->markowitzProd || !m->doRealDirect ||
      !m->doComplexDirect || !m->intermediate || !m->scratchPointers) {
    sp_free_internal_vectors(m);
    m->error = ERR_NO_MEMORY;
    return false;
  }
  m->internalVectorsAllocated = 1;
  m->partitioned = 0;
  return true;
}

void sp_free_internal_vectors(SparseMatrix* m) {
  m->markowitzRow = static_cast<int*>(checked_free(m->markowitzRow));
  m->markowitzCol = static_cast<int*>(checked_free(m->markowitzCol));
  m->markowitzProd = static_cast<int*>(checked_free(m->markowitzProd));
  m->doRealDirect = static_cast<uint8_t*>(checked_free(m->doRealDirect));
  m->doComplexDirect = static_cast<uint8_t*>(checked_free(m->doComplexDirect));
  m->intermediate = static_cast<double*>(checked_free(m->intermediate));
  m->scratchPointers = static_cast<SparseElement**>(checked_free(m->scratchPointers));
  sp_free_factor_arrays(m);
  m->internalVectorsAllocated = 0;
}

void sp_free_factor_arrays(SparseMatrix* m) {
  assert(!m->elementsCleared && "the factors must be back in the elements before their copy goes");
  m->luColStart = static_cast<int*>(checked_free(m->luColStart));
  m->luDiagPos = static_cast<int*>(checked_free(m->luDiagPos));
  m->luValueShift = static_cast<int*>(checked_free(m->luValueShift));
  m->luRow = static_cast<int*>(checked_free(m->luRow));
  m->luElement = static_cast<SparseElement**>(checked_free(m->luElement));
  m->luElementRoom = 0;
  m->luElementsListed = 0;
  m->luValue = static_cast<double*>(checked_free(m->luValue));
  m->uValue = static_cast<double*>(checked_free(m->uValue));
  m->luLoaded = static_cast<double*>(checked_free(m->luLoaded));
  m->luLoadedRoom = 0;
  std::free(m->loadStart);
  std::free(m->loadDiag);
  std::free(m->loadRow);
  std::free(m->loadElement);
  std::free(m->loadValue);
  m->loadStart = nullptr;
  m->loadDiag = nullptr;
  m->loadRow = nullptr;
  m->loadElement = nullptr;
  m->loadValue = nullptr;
  m->loadCapacity = 0;
  m->loadSizeCapacity = 0;
  m->luCount = 0;
  m->luSizeCapacity = 0;
  m->luCapacity = 0;
  m->lowerCapacity = 0;
  m->upperCapacity = 0;
  m->luValueWidth = 0;
  m->factorsCompressed = 0;
  m->factorsMatchLoaded = 0;
  m->partitioned = 0;
}

int SPMerror(const SparseMatrix* matrix) {
  if (!matrix) return ERR_NO_MEMORY;
  if (!sp_is_matrix(matrix)) return ERR_DECOMPOSE;
  return matrix->error;
}

void SPMwhereSingular(const SparseMatrix* matrix, int* row, int* column) {
  if (sp_is_matrix(matrix) && matrix->error == ERR_SINGULAR) {
    *row = matrix->singularRow;
    *column = matrix->singularCol;
    return;
  }
  *row = 0;
  *column = 0;
}

void SPMnoteSingularAt(SparseMatrix* matrix, int row, int column) {
  if (!sp_is_matrix(matrix)) return;
  matrix->error = ERR_SINGULAR;
  matrix->singularRow = row;
  matrix->singularCol = column;
  // The order in place is not to be reused.
  matrix->needsOrdering = 1;
}

int SPMsize(const SparseMatrix* matrix, int external) {
  if (!sp_is_matrix(matrix)) return 0;
  return external ? matrix->extSize : matrix->size;
}

int SPMhasIndex(const SparseMatrix* matrix, int external) {
  if (!sp_is_matrix(matrix) || external <= 0 || external > matrix->extSize) return 0;
  return matrix->extToIntRow[external] > 0 ? 1 : 0;
}

void SPMsetReal(SparseMatrix* matrix) {
  if (sp_is_matrix(matrix)) matrix->complex = 0;
}

void SPMsetComplex(SparseMatrix* matrix) {
  if (sp_is_matrix(matrix)) matrix->complex = 1;
}
