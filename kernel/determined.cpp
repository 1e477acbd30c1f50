// Whether the loaded equations determine every unknown: the parts of the
// circuit their structure joins, and the sums of each part's entries.
#include "kernel/determined.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/matrix.h"

namespace {

// A mix of an unordered pair of equations and an entry's value (a
// multiplicative hash): the sum over the elements of +mix for an entry
// above the diagonal and -mix for one below it is zero when every element
// has its mirror, of the same value, and almost surely not otherwise.
inline uint64_t mix(uint32_t low, uint32_t high, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t z = ((static_cast<uint64_t>(low) << 32 | high) ^ bits) * 0x9e3779b97f4a7c15ull;
  return z ^ (z >> 29);
}

// Per row: the sum of its entries in the columns of node voltages, the sum
// of their magnitudes, and the count of all its nonzero entries. Magnitude
// and count only bound the rounding: single precision and a count that
// stops at its largest value serve them.
struct Sums {
  std::vector<double> sum;
  std::vector<float> magnitude;
  std::vector<uint16_t> count;

  void reset(std::size_t n) {
    sum.assign(n, 0.0);
    magnitude.assign(n, 0.0f);
    count.assign(n, 0);
  }
};

// A term of a sum: the part of the entry's column (of its row, for a
// column's sum), the row (column) it lies in, its value.
struct Term {
  int part;
  int index;
  double value;
};

struct Entry {
  int row;
  int column;
  double value;
};

// Per equation: whether an element that carries current between two
// different nodes (or a node and ground) has a terminal on it, and so may
// put an entry of its own there. An element whose terminals all lie on one
// node carries none, whatever it stamps: what it leaves in the matrix is the
// rounding of stamps that cancelled. Terminals that carry no current of the
// element's own are left out: a current source's (it stamps nothing), a
// controlled current source's (its output stamps in the sensed columns;
// where it senses its own output it is a conductance and counts), a
// sensing input's, a MOSFET's gate (insulated), a capacitor's outside a
// time step, and a bipolar transistor's substrate (a capacitance only, left
// on ground where the card does not name it).
std::vector<unsigned char> reachedByCurrent(EngineCircuit* circuit, int size) {
  std::vector<unsigned char> reached(static_cast<std::size_t>(size) + 1, 0);
  const bool timeStep = (circuit->mode & RUN_TRAN) != 0;
  for (int type = 0; type < DEVcount; ++type) {
    const DeviceDescriptor* device = DEVices[type];
    if (device == nullptr || circuit->models[type] == nullptr) continue;
    const char letter = device->cardLetter;
    if (letter == 'i' || letter == 'f' || (letter == 'c' && !timeStep)) continue;
    int count = std::min(device->terminalCount - DEVoptionalTerminals(*device), kMaxTerminals);
    if ((letter == 'e' || letter == 's' || letter == 'g') && count > 2) count = 2;
    for (const ModelRecord* m = circuit->models[type]; m != nullptr; m = m->nextModel) {
      for (const InstanceRecord* here = m->instances; here != nullptr; here = here->nextInstance) {
        const int* t = here->terminals;
        if (letter == 'g' && !(device->terminalCount >= 4 && ((t[0] == t[2] && t[1] == t[3]) || (t[0] == t[3] && t[1] == t[2]))))
          continue;
        int carrying[kMaxTerminals];
        int kept = 0;
        for (int k = 0; k < count; ++k) {
          if (letter == 'm' && k == 1) continue;
          carrying[kept++] = t[k];
        }
        bool joins = false;
        for (int k = 1; k < kept && !joins; ++k) joins = carrying[k] != carrying[0];
        if (!joins) continue;
        for (int k = 0; k < kept; ++k) {
          if (carrying[k] > 0 && carrying[k] <= size) reached[static_cast<std::size_t>(carrying[k])] = 1;
        }
      }
    }
  }
  return reached;
}

// A mix of an unordered pair of equations alone (the pattern of entries).
inline uint64_t pairMix(uint32_t low, uint32_t high) {
  const uint64_t z = ((static_cast<uint64_t>(low) << 32 | high) + 0x632be59bd9b4e019ull) * 0xbf58476d1ce4e5b9ull;
  return (z ^ (z >> 31)) | 1u;
}

// Whether the circuit holds elements whose stamps may lack their mirror:
// any but resistors, capacitors, inductors, diodes and independent sources
// (a controlled source's sensing input, a transistor's transconductance).
bool mirrorsLikelyMissing(const EngineCircuit* circuit) {
  for (int type = 0; type < DEVcount; ++type) {
    const DeviceDescriptor* device = DEVices[type];
    if (device == nullptr || circuit->models[type] == nullptr) continue;
    if (device->cardLetter == 0 || std::strchr("rcldvi", device->cardLetter) == nullptr) return true;
  }
  return false;
}

void collectEntry(double* slot, int row, int column, void* context) {
  if (slot[0] == 0.0) return;
  static_cast<std::vector<Entry>*>(context)->push_back({row, column, slot[0]});
}

void visitElement(double* slot, int row, int column, void* context) {
  static_cast<DeterminacyCheck*>(context)->add(row, column, slot[0]);
}

}  // namespace


struct DeterminacyCheck::Data {
  EngineCircuit* circuit = nullptr;
  int size = 0;
  std::vector<unsigned char> branch;  // per equation: a branch current
  std::vector<int> parent;            // union-find forest of the parts
  // Per row: the sum of its entries in the node-voltage columns (what a
  // common shift of the voltages of the row's part changes in it, where
  // every entry has its mirror).
  Sums rows;
  // Per column: the sum of its entries in the node rows, as the rows'.
  Sums columns;
  // Per row: the count of its entries in the node-voltage columns, and the
  // largest magnitude among them and among those in branch columns.
  std::vector<uint16_t> nodeCount;
  std::vector<float> rowLargest;
  std::vector<unsigned char> columnSeen;  // per column: some nonzero entry
  // Per equation: the sum of +pairMix for each entry above the diagonal in
  // its row or column and -pairMix for each below: zero where every entry
  // that touches it has its mirror, and almost surely not otherwise.
  std::vector<uint64_t> pattern;
  bool mirrorSums = false;  // the four above (and the columns' sums) are made
  uint64_t asymmetry = 0;

  // The sums that only entries without their mirror need, and one element
  // added to them (a nonzero within the equations).
  void makeMirrorSums();
  void addMirrorSums(int row, int column, double value);

  int root(int i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  }
  void join(int a, int b) {
    a = root(a);
    b = root(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

DeterminacyCheck::DeterminacyCheck(EngineCircuit* circuit, bool mirrorsLikelyMissing) : d_(new Data) {
  try {
    d_->circuit = circuit;
    d_->size = MATsize(circuit->matrix);
    const std::size_t n = static_cast<std::size_t>(d_->size) + 1;
    d_->branch.assign(n, 0);
    for (const CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
      if (node->number > 0 && node->number <= d_->size && node->kind == NODE_CURRENT) d_->branch[node->number] = 1;
    }
    d_->parent.resize(n);
    for (std::size_t i = 0; i < n; ++i) d_->parent[i] = static_cast<int>(i);
    d_->rows.reset(n);
    if (mirrorsLikelyMissing) d_->makeMirrorSums();
  } catch (...) {
    delete d_;
    throw;
  }
}

DeterminacyCheck::~DeterminacyCheck() { delete d_; }

void DeterminacyCheck::add(int row, int column, double value) {
  Data& d = *d_;
  if (value == 0.0) return;
  const unsigned size = static_cast<unsigned>(d.size);
  if (static_cast<unsigned>(row - 1) >= size || static_cast<unsigned>(column - 1) >= size) return;
  // Joined through the entries above the diagonal: where every entry has
  // its mirror that joins them all, and where not, the parts are made again.
  if (row < column) {
    d.asymmetry += mix(static_cast<uint32_t>(row), static_cast<uint32_t>(column), value);
    d.join(row, column);
  } else if (row > column) {
    d.asymmetry -= mix(static_cast<uint32_t>(column), static_cast<uint32_t>(row), value);
  }
  if (!d.branch[column]) {
    d.rows.sum[row] += value;
    d.rows.magnitude[row] += static_cast<float>(std::fabs(value));
  }
  uint16_t& inRow = d.rows.count[row];
  inRow = static_cast<uint16_t>(inRow + (inRow != UINT16_MAX));
  if (d.mirrorSums) d.addMirrorSums(row, column, value);
}

void DeterminacyCheck::Data::makeMirrorSums() {
  const std::size_t n = static_cast<std::size_t>(size) + 1;
  columns.reset(n);
  nodeCount.assign(n, 0);
  rowLargest.assign(2 * n, 0.0f);
  columnSeen.assign(n, 0);
  pattern.assign(n, 0);
  mirrorSums = true;
}

void DeterminacyCheck::Data::addMirrorSums(int row, int column, double value) {
  if (row != column) {
    const uint64_t pair = pairMix(static_cast<uint32_t>(std::min(row, column)), static_cast<uint32_t>(std::max(row, column)));
    const uint64_t signedPair = row < column ? pair : 0 - pair;
    pattern[static_cast<std::size_t>(row)] += signedPair;
    pattern[static_cast<std::size_t>(column)] += signedPair;
  }
  const float magnitude = static_cast<float>(std::fabs(value));
  if (!branch[static_cast<std::size_t>(column)]) {
    uint16_t& nodes = nodeCount[static_cast<std::size_t>(row)];
    nodes = static_cast<uint16_t>(nodes + (nodes != UINT16_MAX));
  }
  if (!branch[static_cast<std::size_t>(row)]) {
    columns.sum[static_cast<std::size_t>(column)] += value;
    columns.magnitude[static_cast<std::size_t>(column)] += magnitude;
    uint16_t& inColumn = columns.count[static_cast<std::size_t>(column)];
    inColumn = static_cast<uint16_t>(inColumn + (inColumn != UINT16_MAX));
  }
  float& largest = rowLargest[2 * static_cast<std::size_t>(row) + branch[static_cast<std::size_t>(column)]];
  largest = std::max(largest, magnitude);
  columnSeen[static_cast<std::size_t>(column)] = 1;
}

int DeterminacyCheck::undeterminedNode() {
  Data& d = *d_;
  const int size = d.size;
  const std::size_t n = static_cast<std::size_t>(size) + 1;
  // An equation whose row holds nothing but zeros (a voltage source with
  // both terminals on one node, stamps that cancel). And the largest
  // magnitude summed in any row.
  double largest = 0.0;
  for (int i = 1; i <= size; ++i) {
    if (d.rows.count[i] == 0) return i;
    largest = std::max(largest, static_cast<double>(d.rows.magnitude[i]));
  }

  // A sum counts as zero within the rounding of its terms, one unit
  // roundoff of their magnitudes per term: each entry is the rounded sum of
  // the stamps that formed it, and where nothing ties a part its entries
  // cancel but for that rounding (a random network of thirty floating nodes
  // stays below a third of the bound); and within the rounding of the
  // largest magnitude of its kind in the part (node or branch rows, node or
  // branch columns), which is what is left where stamps of that size cancel
  // in one entry. A conductance that ties a part to ground, even a
  // teraohm's beside kilohms or gmin beside a kilosiemens, is larger. A part
  // that no element carrying current between two nodes reaches, and whose
  // every entry lies within the rounding of the circuit's typical row (the
  // median of the rows' magnitudes), is what is left of stamps that
  // cancelled in it (a transistor with every terminal on one node): it is
  // free. (Not the largest row's: a forward junction's 1e37 S would make
  // every source's 1 noise.) One that such an element reaches is judged by
  // its own entries alone, however small beside the rest (a picoampere into
  // 10 Tohm beside milliohms): each row's sum by the rounding of that row's
  // terms (a 10 Gohm tie counts in its row beside a 1e12 S transconductance
  // in another row of the part).
  constexpr double u = std::numeric_limits<double>::epsilon() / 2.0;
  double noiseLevel = -1.0;
  const auto noise = [&]() {
    if (noiseLevel < 0.0) {
      std::vector<float> magnitudes;
      for (int i = 1; i <= size; ++i) {
        if (d.rows.magnitude[i] > 0.0f) magnitudes.push_back(d.rows.magnitude[i]);
      }
      noiseLevel = 0.0;
      if (!magnitudes.empty()) {
        const auto middle = magnitudes.begin() + static_cast<std::ptrdiff_t>(magnitudes.size() / 2);
        std::nth_element(magnitudes.begin(), middle, magnitudes.end());
        noiseLevel = u * *middle;
      }
    }
    return noiseLevel;
  };
  const auto zero = [&](double sum, double magnitude, int count, double floor) {
    // Written so that a sum that is not a number counts as not zero, and so
    // does one whose bound is not finite.
    const double bound = u * count * magnitude + u * floor;
    return std::fabs(sum) <= bound && bound < std::numeric_limits<double>::infinity();
  };
  // The first node of a part whose bits say it is free: bit 1, a common
  // shift of its voltages changes some equation; bit 2, its current sums
  // added hold some unknown; bit 4, it has a node.
  std::vector<unsigned char> part(n, 0);
  const auto firstFree = [&]() {
    for (int i = 1; i <= size; ++i) {
      if (!d.branch[i]) part[d.root(i)] |= 4;
    }
    for (int i = 1; i <= size; ++i) {
      const unsigned char p = part[d.root(i)];
      if (!d.branch[i] && (p & 4) && (p & 3) != 3) return i;
    }
    return 0;
  };

  if (d.asymmetry == 0) {
    // Every entry has its mirror, of the same value: the parts are the
    // matrix's connected pieces, and each row sums within its own. (The
    // matrix is symmetric, and the part's current sums added are the
    // transpose of the common shift of its voltages: the shift alone is
    // asked.) A column of zeros is a row of zeros here.
    // First against the circuit's largest row: a part tied then is tied
    // against its own, which is no larger (and noise is within the
    // rounding of either). Only where some part seems free is it asked again
    // against its own largest rows.
    {
      bool seemsFree = false;
      for (int i = 1; i <= size; ++i) {
        if (!zero(d.rows.sum[i], d.rows.magnitude[i], d.rows.count[i], largest)) part[d.root(i)] |= 1;
      }
      for (int i = 1; i <= size && !seemsFree; ++i) seemsFree = !d.branch[i] && !(part[d.root(i)] & 1);
      if (!seemsFree) return 0;
      std::fill(part.begin(), part.end(), 0);
    }
    // The largest magnitude summed in a row of each kind, part by part.
    std::vector<float> partLargest(2 * n, 0.0f);
    for (int i = 1; i <= size; ++i) {
      float& m = partLargest[2 * static_cast<std::size_t>(d.root(i)) + d.branch[i]];
      m = std::max(m, d.rows.magnitude[i]);
    }
    std::vector<unsigned char> partReached(n, 0);
    {
      const std::vector<unsigned char> reached = reachedByCurrent(d.circuit, size);
      for (int k = 1; k <= size; ++k) partReached[static_cast<std::size_t>(d.root(k))] |= reached[k];
    }
    for (int i = 1; i <= size; ++i) {
      const std::size_t p = static_cast<std::size_t>(d.root(i));
      const double partMost = std::max(partLargest[2 * p], partLargest[2 * p + 1]);
      if (!partReached[p] && partMost <= u * largest && partMost <= noise()) continue;
      const double floor = partReached[p] ? 0.0 : partLargest[2 * p + d.branch[i]];
      if (!zero(d.rows.sum[i], d.rows.magnitude[i], d.rows.count[i], floor)) part[p] |= 1;
    }
    for (int i = 1; i <= size; ++i) {
      if (!d.branch[i] && !(part[d.root(i)] & 1)) return i;
    }
    return 0;
  }

  // Some entry has no mirror, or one of another value: a sensing input, a
  // forced row, a transistor's gate at DC or its transconductance. The
  // parts are joined through mirrored entries alone, and each row's entries
  // summed by the part of their column (and each column's by the part of
  // their row). Where no part is free, the parts whose sums in one row (or
  // column) are not zero are joined and asked again: a source whose output
  // is one of its sensing terminals ties its output to the other one, and
  // only the two parts together may float.
  if (!d.mirrorSums) {
    // Not made in the first visit (a circuit whose elements stamp their
    // own mirror but for a few, such as a transistor's transconductance):
    // made in a second.
    d.makeMirrorSums();
    MATvisitRows(
        d.circuit->matrix, std::vector<unsigned char>(n, 1).data(), size + 1,
        [](double* slot, int row, int column, void* c) {
          auto* data = static_cast<Data*>(c);
          if (slot[0] == 0.0 || row <= 0 || column <= 0 || row > data->size || column > data->size) return;
          data->addMirrorSums(row, column, slot[0]);
        },
        &d);
  }
  // A column of zeros.
  for (int i = 1; i <= size; ++i) {
    if (!d.columnSeen[i]) return i;
  }
  // Only the rows that hold an entry without its mirror, or the mirror of
  // one, are taken out of the matrix (marked 1). Elsewhere every entry has
  // its mirror and joins its row's part to its column's; and a row or
  // column whose entries all lie in its own part sums there alone, as the
  // visit summed it, its largest entries counting for its own part.
  std::vector<unsigned char> marked(n, 0);
  bool anyMarked = false;
  for (int i = 1; i <= size; ++i) {
    if (d.pattern[i] != 0) marked[i] = 1, anyMarked = true;
  }
  std::vector<Entry> entries;
  if (anyMarked) MATvisitRows(d.circuit->matrix, marked.data(), size + 1, collectEntry, &entries);
  // Entries between two marked rows may lack their mirror; any other has
  // it. Where one above the diagonal lacks it, the parts the visit joined
  // are made again through mirrored entries alone.
  std::vector<uint64_t> bothMarked;
  for (const Entry& e : entries) {
    if (e.row != e.column && e.column > 0 && e.column <= size && marked[e.row] && marked[e.column])
      bothMarked.push_back(static_cast<uint64_t>(e.row) << 32 | static_cast<uint32_t>(e.column));
  }
  std::sort(bothMarked.begin(), bothMarked.end());
  struct Mirrors {
    Data* d;
    const std::vector<unsigned char>* marked;
    const std::vector<uint64_t>* both;
    bool operator()(int row, int column) const {
      if (!(*marked)[static_cast<std::size_t>(row)] || !(*marked)[static_cast<std::size_t>(column)]) return true;
      return std::binary_search(both->begin(), both->end(),
                                static_cast<uint64_t>(column) << 32 | static_cast<uint32_t>(row));
    }
  } mirrored{&d, &marked, &bothMarked};
  {
    bool remake = false;
    for (const Entry& e : entries) {
      if (e.row < e.column && e.column <= size && !mirrored(e.row, e.column)) remake = true;
    }
    if (remake) {
      for (std::size_t i = 0; i < n; ++i) d.parent[i] = static_cast<int>(i);
      MATvisitRows(
          d.circuit->matrix, std::vector<unsigned char>(n, 1).data(), size + 1,
          [](double* slot, int row, int column, void* c) {
            const auto* m = static_cast<const Mirrors*>(c);
            if (slot[0] == 0.0 || row >= column || row <= 0 || column > m->d->size) return;
            if ((*m)(row, column)) m->d->join(row, column);
          },
          &mirrored);
    }
  }
  // Rows and columns that hold an entry of another part (one without its
  // mirror, between two marked rows): their sums are taken part by part.
  // A column's entries in unmarked rows are taken out of the matrix once,
  // when it first holds such an entry.
  std::vector<unsigned char> crossRow(n, 0), crossColumn(n, 0), columnTaken(n, 0);
  std::vector<Entry> columnEntries;  // entries of such columns in unmarked rows
  bool anyCross = false;
  const auto findCross = [&]() {
    std::fill(crossRow.begin(), crossRow.end(), 0);
    std::fill(crossColumn.begin(), crossColumn.end(), 0);
    anyCross = false;
    for (const Entry& e : entries) {
      if (e.column <= 0 || e.column > size || d.root(e.row) == d.root(e.column)) continue;
      crossRow[static_cast<std::size_t>(e.row)] = crossColumn[static_cast<std::size_t>(e.column)] = 1;
      anyCross = true;
    }
    // The unmarked rows with an entry in a column newly found: the mirrors
    // of the column's own row's entries.
    std::vector<unsigned char> rows(n, 0);
    bool anyRow = false;
    for (const Entry& e : entries) {
      if (e.column <= 0 || e.column > size || !crossColumn[static_cast<std::size_t>(e.row)] ||
          columnTaken[static_cast<std::size_t>(e.row)] || marked[static_cast<std::size_t>(e.column)])
        continue;
      rows[static_cast<std::size_t>(e.column)] = 1;
      anyRow = true;
    }
    if (anyRow) {
      struct Taking {
        std::vector<Entry>* into;
        const std::vector<unsigned char>* columns;
        const std::vector<unsigned char>* taken;
        int size;
      } taking{&columnEntries, &crossColumn, &columnTaken, size};
      MATvisitRows(
          d.circuit->matrix, rows.data(), size + 1,
          [](double* slot, int row, int column, void* c) {
            const auto* t = static_cast<const Taking*>(c);
            if (slot[0] == 0.0 || column <= 0 || column > t->size) return;
            const std::size_t k = static_cast<std::size_t>(column);
            if ((*t->columns)[k] && !(*t->taken)[k]) t->into->push_back({row, column, slot[0]});
          },
          &taking);
    }
    for (int i = 1; i <= size; ++i) columnTaken[static_cast<std::size_t>(i)] |= crossColumn[static_cast<std::size_t>(i)];
  };
  // Per part, the largest magnitude of an entry in each block (node or
  // branch row, node or branch column) that a sum of the part takes in: a
  // column's sum over the node rows is held to the rounding of its own
  // block, not to that of a junction's 1e37 S beside it. Of a part that an
  // element carrying current reaches, only its own entries (row and column
  // in the part) count: a sensing input's entries in another part's rows
  // (a 1e9 S follower's beside its input's 10 Mohm bias) and its outputs'
  // in another part's columns are the rounding of other sums; and a row (a
  // column) of the part itself is held to the rounding of its own terms
  // alone. Of one that none reaches, every entry it takes in counts, since
  // its own are what is left of stamps that cancelled. Made again after
  // parts are joined.
  std::vector<float> blockLargest;
  std::vector<unsigned char> quiet;  // per part: every entry it takes in is noise
  std::vector<unsigned char> partReached;
  const std::vector<unsigned char> reached = reachedByCurrent(d.circuit, size);
  const auto measureParts = [&]() {
    partReached.assign(n, 0);
    for (int i = 1; i <= size; ++i) partReached[static_cast<std::size_t>(d.root(i))] |= reached[i];
    blockLargest.assign(4 * n, 0.0f);
    quiet.assign(n, 1);
    // The level of noise matters only to a part that nothing reaches.
    bool anyUnreached = false;
    for (int i = 1; i <= size && !anyUnreached; ++i) anyUnreached = !partReached[static_cast<std::size_t>(d.root(i))];
    const double quietLevel = anyUnreached ? noise() : 0.0;
    for (int i = 1; i <= size; ++i) {
      if (crossRow[static_cast<std::size_t>(i)]) continue;
      const std::size_t p = static_cast<std::size_t>(d.root(i));
      for (int kind = 0; kind < 2; ++kind) {
        const float m = d.rowLargest[2 * static_cast<std::size_t>(i) + static_cast<std::size_t>(kind)];
        float& block = blockLargest[4 * p + static_cast<std::size_t>(2 * d.branch[i] + kind)];
        block = std::max(block, m);
        if (m > quietLevel) quiet[p] = 0;
      }
    }
    for (const Entry& e : entries) {
      if (e.column <= 0 || e.column > size || !crossRow[static_cast<std::size_t>(e.row)]) continue;
      const float m = static_cast<float>(std::fabs(e.value));
      const std::size_t rowPart = static_cast<std::size_t>(d.root(e.row));
      const std::size_t columnPart = static_cast<std::size_t>(d.root(e.column));
      const int block = 2 * d.branch[e.row] + d.branch[e.column];
      if (rowPart == columnPart || !partReached[columnPart]) {
        float& byColumn = blockLargest[4 * columnPart + static_cast<std::size_t>(block)];
        byColumn = std::max(byColumn, m);
      }
      if (rowPart == columnPart || !partReached[rowPart]) {
        float& byRow = blockLargest[4 * rowPart + static_cast<std::size_t>(block)];
        byRow = std::max(byRow, m);
      }
      if (std::fabs(e.value) > quietLevel) quiet[rowPart] = quiet[columnPart] = 0;
    }
    for (std::size_t p = 0; p < n; ++p) quiet[p] &= static_cast<unsigned char>(!partReached[p]);
  };
  std::vector<std::pair<int, int>> joins;  // parts to join after the round
  // Judges the terms of one row (or column) that lie in part p.
  const auto judge = [&](bool byRow, unsigned char bit, int index, int p, double sum, double magnitude, int count,
                         int& failing) {
    const std::size_t q = static_cast<std::size_t>(p);
    const int block = byRow ? 2 * d.branch[index] : d.branch[index];
    const double floor =
        partReached[q] && d.root(index) == p ? 0.0 : blockLargest[4 * q + static_cast<std::size_t>(block)];
    if (!quiet[q] && !zero(sum, magnitude, count, floor)) {
      part[q] |= bit;
      if (failing != 0) joins.emplace_back(failing, p);
      failing = p;
    }
  };
  std::vector<Term> terms;
  const auto sumBy = [&](bool byRow, unsigned char bit) {
    // Rows (columns) whose entries all lie in their own part: the sums of
    // the visit.
    const Sums& sums = byRow ? d.rows : d.columns;
    const std::vector<unsigned char>& cross = byRow ? crossRow : crossColumn;
    for (int i = 1; i <= size; ++i) {
      if (cross[static_cast<std::size_t>(i)]) continue;
      const int count = byRow ? d.nodeCount[i] : d.columns.count[i];
      if (count == 0) continue;
      int failing = 0;
      judge(byRow, bit, i, d.root(i), sums.sum[i], sums.magnitude[i], count, failing);
    }
    if (!anyCross) return;
    // The others, by the part of each term's column (row).
    terms.clear();
    const auto take = [&](const Entry& e) {
      if (e.column <= 0 || e.column > size) return;
      const int index = byRow ? e.row : e.column;
      if (!cross[static_cast<std::size_t>(index)] || d.branch[byRow ? e.column : e.row]) return;
      terms.push_back({d.root(byRow ? e.column : e.row), index, e.value});
    };
    for (const Entry& e : entries) take(e);
    if (!byRow) {
      for (const Entry& e : columnEntries) take(e);
    }
    std::sort(terms.begin(), terms.end(),
              [](const Term& a, const Term& b) { return a.index != b.index ? a.index < b.index : a.part < b.part; });
    for (std::size_t k = 0; k < terms.size();) {
      // The terms of one row (or column), part by part.
      int failing = 0;
      const int index = terms[k].index;
      while (k < terms.size() && terms[k].index == index) {
        std::size_t end = k;
        double sum = 0.0, magnitude = 0.0;
        while (end < terms.size() && terms[end].index == index && terms[end].part == terms[k].part) {
          sum += terms[end].value;
          magnitude += std::fabs(terms[end].value);
          ++end;
        }
        judge(byRow, bit, index, terms[k].part, sum, magnitude, static_cast<int>(end - k), failing);
        k = end;
      }
    }
  };
  for (;;) {
    std::fill(part.begin(), part.end(), 0);
    joins.clear();
    findCross();
    measureParts();
    sumBy(true, 1);
    sumBy(false, 2);
    if (const int free = firstFree(); free != 0) return free;
    bool joined = false;
    for (const auto& [a, b] : joins) {
      if (d.root(a) == d.root(b)) continue;
      d.join(a, b);
      joined = true;
    }
    if (!joined) return 0;
  }
}

int CKTequationOutsideMatrix(EngineCircuit* circuit) {
  for (const CircuitNode* node = circuit->firstNode; node != nullptr; node = node->next) {
    if (node->number > 0 && !MAThasEquation(circuit->matrix, node->number)) return node->number;
  }
  return 0;
}

int CKTundeterminedPart(EngineCircuit* circuit) {
  try {
    DeterminacyCheck check(circuit, mirrorsLikelyMissing(circuit));
    const int size = MATsize(circuit->matrix);
    MATvisitRows(circuit->matrix, std::vector<unsigned char>(static_cast<std::size_t>(size) + 1, 1).data(),
                 size + 1, visitElement, &check);
    return check.undeterminedNode();
  } catch (const std::bad_alloc&) {
    return -1;
  }
}
