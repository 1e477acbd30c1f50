// The reduced matrix of an ordering (see spreduced.h): what runs when the
// ordering begins (init_starts lays the lines out from the element lists),
// when a line grows out of its room, when a step's pivot lines retire, and
// when the ordering ends and the working memory goes back. The inline part
// in spreduced.h is what every step of the elimination touches.
#include "kernel/sparse/spreduced.h"

#include <cstdlib>

#include "kernel/memory.h"

std::size_t spFillinsFromWorkingBytes = kHandBackBytes;

void* sp_take_fillin_block(SparseMatrix* m) { return m->reduced ? m->reduced->fillin_block() : nullptr; }

void SpReducedMatrix::release() {
  // Where the heap keeps what is freed, the working memory of a large
  // ordering (hundreds of megabytes for a mesh) would stay resident under
  // what comes next (the compressed factors the next refactorisation lays
  // out are mappings of their own): its pages go back to the system as
  // its blocks go back to the heap, which keeps their addresses. Only
  // when the ordering made fill-ins, though (see keepPages).
  const bool handBack = heap_keeps_freed_memory() && !keepPages && working_bytes() >= kHandBackBytes;
  const auto give = [handBack](void* block, std::size_t bytes) {
    if (handBack && block) sp_hand_back_pages(block, bytes);
    sp_block_give(block, bytes);
  };
  // The lines' blocks go with their arenas, but for the heap's.
  for (std::size_t label = first_; line && label < slots_; ++label) {
    if (line[label].colClass >= kFromHeap) {
      if (handBack) sp_hand_back_pages(line[label].colAt, std::size_t{1} << (line[label].colClass - kFromHeap));
      std::free(line[label].colAt);
    }
    if (line[label].rowClass >= kFromHeap) {
      if (handBack) sp_hand_back_pages(line[label].rowAt, std::size_t{1} << (line[label].rowClass - kFromHeap));
      std::free(line[label].rowAt);
    }
  }
  buddies_.release(handBack, owner);
  for (int i = 0; i < chunkCount_; ++i) give(chunks_[i].block, chunks_[i].bytes);
  chunks_ = static_cast<Chunk*>(checked_free(chunks_));
  chunkCount_ = chunkRoom_ = 0;
  left_ = 0;
  give(line, slots_ * sizeof(Line));
  give(longRowElement, slots_ * sizeof(SparseElement*));
  give(lowerValue, static_cast<std::size_t>(stride) * slots_ * sizeof(double));
  give(seen, slots_ * sizeof(int));
  give(hitAt, hitRoom_ * sizeof(int));
  hitRoom_ = 0;
  give(isLower, slots_);
  give(where, slots_ * sizeof(int));
  if (!chainRoomFromBuddies_) give(chainRoom_, chain_room_size() * sizeof(SparseElement*));
  chainRoom_ = nullptr;
  chainRoomFromBuddies_ = chained_ = false;
  sp_block_give(poolPages_, pool_page_count());
  poolPages_ = nullptr;
  poolBegin_ = poolEnd_ = nullptr;
  poolGone_ = poolSwept_ = 0;
  chainPool_ = false;
  line = nullptr;
  seen = hitAt = where = nullptr;
  lowerValue = nullptr;
  longRowElement = nullptr;
  isLower = nullptr;
}

bool SpReducedMatrix::init(int lines, int first) {
  slots_ = static_cast<std::size_t>(lines);
  first_ = static_cast<std::size_t>(first);
  line = static_cast<Line*>(sp_block_take(slots_ * sizeof(Line), true));
  if (line) std::fill(line + first_, line + slots_, Line{});  // release reads the classes
  isLower = static_cast<unsigned char*>(sp_block_take(slots_, true));
  where = static_cast<int*>(sp_block_take(slots_ * sizeof(int), true));
  if (!line || !isLower || !where) return false;
  std::fill(where, where + slots_, 0);
  std::fill(isLower, isLower + slots_, 0);
  return true;
}

bool SpReducedMatrix::init_lower() {
  lowerValue = static_cast<double*>(sp_block_take(static_cast<std::size_t>(stride) * slots_ * sizeof(double), true));
  if (lowerValue && stride == 1) std::fill(lowerValue, lowerValue + slots_, not_lower());
  return lowerValue != nullptr;
}

bool SpReducedMatrix::grow_col(int label, std::size_t entries) {
  const Column old = column(label);
  const unsigned char oldClass = line[label].colClass;
  const int cls = class_for(column_bytes(grown_room(static_cast<std::size_t>(line[label].room), entries)));
  void* block = take_line(cls, line[label].colClass);
  if (!block) return false;
  left_block(oldClass, column_bytes(static_cast<std::size_t>(line[label].room)));
  lay_out(label, block, fit(std::size_t{1} << cls, [this](std::size_t n) { return column_bytes(n); }));
  // The arrays are copied, and each moved entry's element told its
  // value's new place: the elements, scattered in memory, are fetched a
  // few entries ahead.
  const Column grown = column(label);
  const int n = line[label].count;
  std::copy(old.rows, old.rows + n, grown.rows);
  std::copy(old.values, old.values + static_cast<std::size_t>(n) * stride, grown.values);
  std::copy(old.elements, old.elements + n, grown.elements);
  for (int k = 0; k < n; ++k) {
    if (k + 8 < n) __builtin_prefetch(grown.elements[k + 8], 1, 3);
    double* const to = grown.values + k * stride;
    std::memcpy(grown.elements[k]->value, &to, sizeof to);
  }
  give_line(old.rows, oldClass);
  return true;
}

bool SpReducedMatrix::grow_row(int label) {
  if (shed_dead(label)) return true;
  const Row old = row(label);
  const unsigned char oldClass = line[label].rowClass;
  const auto needed = static_cast<std::size_t>(line[label].rowCount) + 1;
  const int cls = class_for(row_bytes(grown_room(static_cast<std::size_t>(line[label].rowRoom), needed)));
  void* block = take_line(cls, line[label].rowClass);
  if (!block) return false;
  left_block(oldClass, row_bytes(static_cast<std::size_t>(line[label].rowRoom)));
  lay_out_row(label, block, fit(std::size_t{1} << cls, row_bytes));
  const Row grown = row(label);
  std::copy(old.cols, old.cols + line[label].rowCount, grown.cols);
  std::copy(old.elements, old.elements + line[label].rowCount, grown.elements);
  give_line(old.cols, oldClass);
  return true;
}

bool SpReducedMatrix::shed_dead(int label) {
  const Row r = row(label);
  const int n = line[label].rowCount;
  int kept = 0;
  for (int k = 0; k < n; ++k) {
    if (colPos[r.cols[k]] < step) continue;
    r.cols[kept] = r.cols[k];
    r.elements[kept++] = r.elements[k];
  }
  line[label].rowCount = kept;
  return kept <= line[label].rowRoom - line[label].rowRoom / 4 - 1;
}

// retire once a line of the step left the pool, or every line retires as
// a chain.
bool SpReducedMatrix::retire_lines(int col, int row, const SparseElement* pivot, bool labelled) {
  if (!labelled && chainPool_) {
    retire_chained(col, row, pivot, true, true);
    return true;
  }
  const bool down = line[col].colClass != 0;
  const bool across = line[row].rowClass != 0;
  if (!down && !across) return true;
  if (!labelled) {
    retire_chained(col, row, pivot, down, across);
    return true;
  }
  return retire_listed(col, row, pivot, down, across);
}

// The column's L (when `down`) and the row's pivot and U (when `across`)
// go to lists with their labels, both in one block of the pool.
bool SpReducedMatrix::retire_listed(int col, int row, const SparseElement* pivot, bool down, bool across) {
  const int lower = line[col].count - 1;
  const int upper = line[row].rowCount;
  const std::size_t lowerBytes = list_bytes(down ? static_cast<std::size_t>(lower) : 0);
  const std::size_t bytes = lowerBytes + list_bytes(across ? static_cast<std::size_t>(upper) : 0);
  unsigned char* block = nullptr;
  if (bytes > 0) {
    block = static_cast<unsigned char*>(take(bytes));
    if (!block) return false;
  }
  if (down) {
    const Column c = column(col);
    auto* const list = static_cast<SparseElement**>(static_cast<void*>(block));
    int* const labels = static_cast<int*>(static_cast<void*>(list + lower));
    for (int k = 0, at = 0; k <= lower; ++k) {
      if (k + 8 <= lower) __builtin_prefetch(c.elements[k + 8], 1, 3);
      settle(c, k);
      if (c.elements[k] == pivot) continue;
      labels[at] = c.rows[k];
      list[at++] = c.elements[k];
    }
    give_line(c.rows, line[col].colClass);
    line[col].colClass = kRetiredListed;
    line[col].colAt = list;
    line[col].count = lower;
    line[col].room = 0;
  }
  if (across) {
    const Row r = this->row(row);
    auto* const list = static_cast<SparseElement**>(static_cast<void*>(block + lowerBytes));
    std::copy(r.elements, r.elements + upper, list);
    std::copy(r.cols, r.cols + upper, static_cast<int*>(static_cast<void*>(list + upper)));
    give_line(r.cols, line[row].rowClass);
    line[row].rowClass = kRetiredListed;
    line[row].rowAt = list;
    line[row].rowRoom = 0;
  }
  return true;
}

void SpReducedMatrix::retire_chained(int col, int row, const SparseElement* pivot, bool down, bool across) {
  chained_ = true;
  if (down) chain_column(col, pivot);
  if (across) chain_row(row);
}

// The column's L, its elements taking their values back, chained through
// nextInCol; its block goes back.
void SpReducedMatrix::chain_column(int col, const SparseElement* pivot) {
  const Column c = column(col);
  const int n = line[col].count;
  SparseElement* head = nullptr;
  for (int k = 0; k < n; ++k) {
    if (k + 8 < n) __builtin_prefetch(c.elements[k + 8], 1, 3);
    settle(c, k);
    SparseElement* e = c.elements[k];
    if (e == pivot) continue;
    e->nextInCol = head;
    head = e;
  }
  retire_block(c.rows, line[col].colClass, column_bytes(static_cast<std::size_t>(line[col].room)));
  line[col].colAt = head;
  line[col].count = n - 1;
  line[col].room = 0;
}

// The row's pivot and U chained through nextInRow; its block goes back.
void SpReducedMatrix::chain_row(int row) {
  const Row r = this->row(row);
  const int n = line[row].rowCount;
  SparseElement* head = nullptr;
  for (int k = 0; k < n; ++k) {
    if (k + 8 < n) __builtin_prefetch(r.elements[k + 8], 1, 3);
    SparseElement* e = r.elements[k];
    e->nextInRow = head;
    head = e;
  }
  retire_block(r.cols, line[row].rowClass, row_bytes(static_cast<std::size_t>(line[row].rowRoom)));
  line[row].rowAt = head;
  line[row].rowRoom = 0;
}

void SpReducedMatrix::retire_block(void* block, unsigned char& cls, std::size_t bytes) {
  left_block(cls, bytes);
  give_line(block, cls);
  cls = kRetiredChained;
}

bool SpReducedMatrix::chain_pool_lines() {
  poolPages_ = static_cast<unsigned char*>(sp_block_take(pool_page_count(), false));
  if (!poolPages_) {
    poolEnd_ = nullptr;
    return false;
  }
  std::fill(poolPages_, poolPages_ + pool_page_count(), 0);
  chainPool_ = true;
  return true;
}

// The pages that hold a line of the pool are marked, and the runs of those
// that hold none (and did not go back before) go back.
void SpReducedMatrix::give_back_pool_pages() {
  poolSwept_ = poolGone_;
  static constexpr unsigned char kGiven = 2;
  const std::size_t pages = pool_page_count();
  const std::uintptr_t page = sp_page_bytes();
  const std::uintptr_t base = pool_pages_base();
  for (std::size_t p = 0; p < pages; ++p) {
    if (poolPages_[p] != kGiven) poolPages_[p] = 0;
  }
  const auto hold = [&](const void* at, std::size_t bytes) {
    const auto from = reinterpret_cast<std::uintptr_t>(at);
    if (bytes == 0 || from + bytes <= base || pages == 0) return;
    const std::size_t first = from <= base ? 0 : (from - base) / page;
    const std::size_t last = std::min(pages - 1, (from + bytes - 1 - base) / page);
    for (std::size_t p = first; p <= last; ++p) poolPages_[p] = 1;
  };
  for (std::size_t label = first_; label < slots_; ++label) {
    if (line[label].colClass == 0) hold(line[label].colAt, column_bytes(static_cast<std::size_t>(line[label].room)));
    if (line[label].rowClass == 0) hold(line[label].rowAt, row_bytes(static_cast<std::size_t>(line[label].rowRoom)));
  }
  for (std::size_t p = 0; p < pages;) {
    if (poolPages_[p] != 0) {
      ++p;
      continue;
    }
    std::size_t q = p;
    for (; q < pages && poolPages_[q] == 0; ++q) poolPages_[q] = kGiven;
    sp_hand_back_pages(reinterpret_cast<void*>(base + p * page), (q - p) * page);
    p = q;
  }
}

bool SpReducedMatrix::make_chain_room() {
  if (!chained_ || chainRoom_) return true;
  const std::size_t bytes = chain_room_size() * sizeof(SparseElement*);
  const int cls = class_for(bytes);
  if (cls <= SpBuddies::kLargest) chainRoom_ = static_cast<SparseElement**>(buddies_.take_free(cls));
  chainRoomFromBuddies_ = chainRoom_ != nullptr;
  if (!chainRoom_) chainRoom_ = static_cast<SparseElement**>(sp_block_take(bytes, false));
  return chainRoom_ != nullptr;
}

void* SpReducedMatrix::fillin_block() {
  if (!owner || working_bytes() < spFillinsFromWorkingBytes) return nullptr;
  if (!sp_reserve_held(owner, buddies_.held_arenas() + 1)) return nullptr;
  return buddies_.take_held();
}

std::size_t SpReducedMatrix::working_bytes() const {
  std::size_t bytes = buddies_.bytes();
  for (int i = 0; i < chunkCount_; ++i) bytes += chunks_[i].bytes;
  return bytes + slots_ * (sizeof(Line) + 3 * sizeof(int) + 2 * sizeof(double) + 1);
}

void* SpReducedMatrix::take_line(int k, unsigned char& cls) {
  if (k <= SpBuddies::kLargest) {
    void* block = buddies_.take(k);
    if (block) cls = static_cast<unsigned char>(k);
    return block;
  }
  void* block = checked_alloc_unzeroed(std::size_t{1} << k);
  if (block) cls = static_cast<unsigned char>(kFromHeap + k);
  return block;
}

void SpReducedMatrix::give_line(void* block, unsigned char cls) {
  if (cls >= kFromHeap) {
    std::free(block);
  } else if (cls) {
    buddies_.give(block, cls);
  }
}

bool SpReducedMatrix::new_chunk(std::size_t bytes) {
  if (chunkCount_ == chunkRoom_) {
    const int more = 2 * chunkRoom_ + 8;
    auto* grown = static_cast<Chunk*>(checked_realloc(chunks_, static_cast<std::size_t>(more) * sizeof(Chunk)));
    if (!grown) return false;
    chunks_ = grown;
    chunkRoom_ = more;
  }
  const std::size_t size = sp_block_capacity(bytes);
  auto* chunk = static_cast<unsigned char*>(sp_block_take(size, true));
  if (!chunk) return false;
  chunks_[chunkCount_++] = {chunk, size};
  free_ = chunk;
  left_ = size / sizeof(double) * sizeof(double);
  return true;
}

bool init_starts(SparseMatrix* m, int step, SpReducedMatrix* reduced) {
  // The intermediate vector holds 2 x (allocatedSize + 2) reals: room for
  // the four maps of size + 1 entries.
  static_assert(2 * sizeof(double) >= 4 * sizeof(int));
  int* maps = static_cast<int*>(static_cast<void*>(m->intermediate));
  const int lines = m->size + 1;
  m->rowPos = maps;
  m->colPos = maps + lines;
  m->rowLabel = maps + 2 * lines;
  m->colLabel = maps + 3 * lines;
  for (int i = 0; i <= m->size; ++i) {
    m->rowPos[i] = m->colPos[i] = m->rowLabel[i] = m->colLabel[i] = i;
    m->scratchPointers[i] = nullptr;  // a reorder's elimination leaves places here
  }
  // The lengths of the reduced lines (init leaves every count zero), and
  // whether a real matrix holds imaginary parts (it keeps them only then).
  if (!reduced->init(m->size + 1, step)) return false;
  reduced->colPos = m->colPos;
  bool imaginary = m->complex != 0;
  for (int c = step; c <= m->size; ++c) {
    int count = 0;
    for (const SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      if (e->row < step) continue;
      ++count;
      ++reduced->line[e->row].rowCount;
      imaginary |= e->value[1] != 0.0;
    }
    reduced->line[c].count = count;
  }
  reduced->stride = imaginary ? 2 : 1;
  if (!reduced->init_lower()) return false;
  // The lines, each with room for its entries only (a line that gains a
  // fill-in moves; most of a large circuit's never do), one after another
  // in the pool, all made before any element moves its value into a column (so
  // that running out of memory here leaves every value where it was); the
  // rows are filled from the columns. Where the heap keeps freed memory
  // (the store of blocks keeps none, see sp_block_give), all of them go in
  // one chunk of the size they take; elsewhere in chunks the store keeps
  // for the next ordering.
  if (heap_keeps_freed_memory()) {
    std::size_t bytes = 0;
    for (int i = step; i <= m->size; ++i) {
      bytes += reduced->row_bytes(static_cast<std::size_t>(reduced->line[i].rowCount)) +
               reduced->column_bytes(static_cast<std::size_t>(reduced->line[i].count));
    }
    if (!reduced->reserve(bytes)) return false;
    reduced->begin_pool_lines();
  }
  for (int r = step; r <= m->size; ++r) {
    const int count = reduced->line[r].rowCount;
    if (!reduced->make_row(r, static_cast<std::size_t>(count))) return false;
    reduced->line[r].rowCount = 0;
  }
  for (int c = step; c <= m->size; ++c) {
    const int count = reduced->line[c].count;
    if (!reduced->make(c, static_cast<std::size_t>(count))) return false;
  }
  if (heap_keeps_freed_memory()) reduced->end_pool_lines();
  for (int c = step; c <= m->size; ++c) {
    reduced->line[c].count = 0;
    double largest = 0.0;
    for (SparseElement* e = m->firstInCol[c]; e; e = e->nextInCol) {
      if (e->row < step) continue;
      largest = std::max(largest, sp_mag(e));
      reduced->append_to_row(e->row, c, e);
      reduced->place(c, reduced->line[c].count++, e->row, e, e->value);
    }
    reduced->line[c].set_bound(largest);
  }
  return true;
}

