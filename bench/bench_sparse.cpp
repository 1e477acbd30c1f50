// Sparse package timings on circuit-shaped matrices: a resistor ladder
// (tridiagonal), a square resistor grid (five-point) and a chain of
// transistor stages on one supply (first ordering only), timing the first
// ordering-and-factor and the clear-load-refactor-solve cycle that every
// Newton iteration repeats. Sizes are node counts (ladder), grid sides or
// stages (chain).
// Counters: fill-ins made by the ordering and the multiply-adds of one
// refactorisation (the sum over steps of L entries x U entries), which tell
// whether a slow case comes from the pivot order or from the code. The
// first orderings also count the memory they touch: fresh_mb, the growth of
// the resident memory over the first iteration's ordering (fresh pages,
// each cleared by the system on first touch, weigh on the time of a large
// ordering; net of the pages a large ordering gives back at
// its end), faults, that ordering's minor page faults (one per 4 kB page,
// or per 2 MB huge page), and peak_mb, the process's peak resident size
// (the refactorisations report their own: the peak from the end of the
// ordering on, the layout of the compressed factors included, where the
// system can reset the peak, the process's otherwise; run each in a
// process of its own).
// The refactorisations load values that change every cycle (scaled by
// 1 + 1e-6 (cycle + 1)), as a nonlinear circuit's Newton iterations do;
// the *Unchanged* ones load the same values again (a linear circuit's),
// the *Complex* one complex values (an AC analysis's, frequency by
// frequency).
// peak_x_elements is the peak over the element records (40 bytes an
// element, fill-ins included), package_peak_x_elements the same of the
// sparse package's own part of it (the peak less the program as it
// started, the stamps and the slots), resident_x_elements
// (refactorisations) the resident size while refactoring over them;
// ns_per_mult_add the processor time per multiply-add of the
// factorisation.
// When SuiteSparse's KLU is installed, the same matrices go through it as a
// yardstick (BM_Klu*), with its own ordering and, BM_KluGiven*, with our
// pivot sequence (klu_analyze_given, block triangular form off): the
// first factorisation and the refactorisation of the very same
// multiply-adds (rows_differing counts the steps at which KLU's partial
// pivoting took another row than ours, solution_vs_ours how far its
// solution of A x = e1 lies from ours, relative to ours).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "bench/bench_common.h"
#include "kernel/memory.h"
#include "kernel/sparse/spdefs.h"

#ifdef OHMRIX_HAVE_KLU
#include <klu.h>
#endif

namespace {

struct Stamp {
  int row;
  int col;
  double value;
};

// Conductance g between nodes a and b (0 is ground).
void conductance(std::vector<Stamp>& out, int a, int b, double g) {
  if (a) out.push_back({a, a, g});
  if (b) out.push_back({b, b, g});
  if (a && b) {
    out.push_back({a, b, -g});
    out.push_back({b, a, -g});
  }
}

// Series resistors of 1 ohm from node to node, 10 ohm shunts to ground.
std::vector<Stamp> ladder(int nodes) {
  std::vector<Stamp> out;
  for (int i = 1; i <= nodes; ++i) {
    conductance(out, i, i - 1, 1.0);
    conductance(out, i, 0, 0.1);
  }
  return out;
}

// side x side nodes, 1 ohm to each neighbour, the first node tied to ground
// by 1 ohm and every node by 1 Mohm.
std::vector<Stamp> grid(int side) {
  std::vector<Stamp> out;
  auto node = [side](int r, int c) { return r * side + c + 1; };
  for (int r = 0; r < side; ++r) {
    for (int c = 0; c < side; ++c) {
      if (c + 1 < side) conductance(out, node(r, c), node(r, c + 1), 1.0);
      if (r + 1 < side) conductance(out, node(r, c), node(r + 1, c), 1.0);
      conductance(out, node(r, c), 0, 1e-6);
    }
  }
  conductance(out, 1, 0, 1.0);
  return out;
}

// A chain of transistor stages fed from one supply node, as an operating
// point of the BJT inverter chain loads it: equation 1 the supply, 2 its
// source's branch (a structural zero on the diagonal), 3 the input and 4
// its source's branch; per stage a base, collector and emitter, a resistor
// from the previous collector to the base, one from the supply to the
// collector, one from the emitter to ground, and the transistor's
// conductances and transconductance. The supply's row and column hold an
// element per stage. `stages` stages make 3 x stages + 4 equations.
std::vector<Stamp> supply_chain(int stages) {
  std::vector<Stamp> out = {{1, 2, 1.0}, {2, 1, 1.0}, {3, 4, 1.0}, {4, 3, 1.0}};
  int previous = 3;
  for (int k = 0; k < stages; ++k) {
    const int b = 5 + 3 * k;
    const int c = b + 1;
    const int e = b + 2;
    const double gm = 0.04;
    conductance(out, previous, b, 1e-3);
    conductance(out, 1, c, 1e-3);
    conductance(out, e, 0, 1e-3);
    conductance(out, b, e, gm / 100);
    conductance(out, b, c, 1e-12);
    out.push_back({c, b, gm});
    out.push_back({c, e, -gm});
    out.push_back({e, b, -gm});
    out.push_back({e, e, gm});
    previous = c;
  }
  return out;
}

// A built matrix with the element slots a device load would keep.
struct Loaded {
  SparseMatrix* matrix = nullptr;
  std::vector<double*> slots;
  const std::vector<Stamp>* stamps = nullptr;

  explicit Loaded(const std::vector<Stamp>& s) : stamps(&s) {
    int err = 0;
    matrix = SPMcreate(0, 0, &err);
    slots.reserve(s.size());
    for (const Stamp& st : s) slots.push_back(SPMelement(matrix, st.row, st.col));
    load();
  }
  ~Loaded() { SPMdestroy(matrix); }
  void load(double scale = 1.0) {
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i][0] += (*stamps)[i].value * scale;
  }
};

// Fill-ins and refactorisation work of a factored matrix.
void count_work(benchmark::State& state, const SparseMatrix* m) {
  double multiplyAdds = 0.0;
  for (int k = 1; k <= m->size; ++k) {
    double lower = 0.0;
    double upper = 0.0;
    for (const SparseElement* e = m->diag[k]->nextInCol; e; e = e->nextInCol) ++lower;
    for (const SparseElement* e = m->diag[k]->nextInRow; e; e = e->nextInRow) ++upper;
    multiplyAdds += lower * upper;
  }
  state.counters["fillins"] = m->fillinCount;
  state.counters["mult_adds"] = multiplyAdds;
}

// Bytes of the element records of a factored matrix (every element, the
// fill-ins among them), the yardstick of the memory figures.
double element_bytes(const SparseMatrix* m) { return static_cast<double>(m->elementCount) * sizeof(SparseElement); }

using bench::minor_faults;

// The process's resident memory and its peak resident size, in MB.
double resident_mb() { return bench::resident_bytes() / 1e6; }
double peak_mb() {
  rusage usage{};
  return ::getrusage(RUSAGE_SELF, &usage) == 0 ? 1024.0 * static_cast<double>(usage.ru_maxrss) / 1e6 : 0.0;
}

// The program's resident size as it started, in MB.
const double programMb = bench::resident_bytes() / 1e6;

// What the process holds beside the sparse package, in MB: the program as
// it started, the stamps and the slots (in an engine, the devices' memory).
// Anything else resident counts as the package's: memory the heap kept
// from the making of the stamps, say, which the package may or may not
// take again.
double others_mb(const Loaded& m) {
  return programMb +
         static_cast<double>(m.stamps->size() * sizeof(Stamp) + m.slots.size() * sizeof(double*)) / 1e6;
}

// The peak counters of a peak of `peak` MB: peak_mb, peak_x_elements its
// ratio to the element records, and package_peak_x_elements that of the
// peak less `others` (see others_mb), the sparse package's own.
void report_peak(benchmark::State& state, double peak, double elementBytes, double others) {
  state.counters["peak_mb"] = peak;
  if (elementBytes <= 0) return;
  state.counters["peak_x_elements"] = 1e6 * peak / elementBytes;
  state.counters["package_peak_x_elements"] = 1e6 * (peak - others) / elementBytes;
}

void first_order_and_factor(benchmark::State& state, std::vector<Stamp> (*shape)(int)) {
  const std::vector<Stamp> stamps = shape(static_cast<int>(state.range(0)));
  bool first = true;
  double elements = 0.0;
  double others = 0.0;  // see others_mb
  for (auto _ : state) {
    state.PauseTiming();
    auto* m = new Loaded(stamps);
    const double residentBefore = resident_mb();
    const long faultsBefore = minor_faults();
    state.ResumeTiming();
    if (SPMpreorder(m->matrix) != 0 || SPMorderAndFactor(m->matrix, nullptr, 1e-3, 0.0, 1) != 0) {
      state.SkipWithError("factorisation failed");
    }
    state.PauseTiming();
    if (first) {
      state.counters["faults"] = static_cast<double>(minor_faults() - faultsBefore);
      state.counters["fresh_mb"] = resident_mb() - residentBefore;
      others = others_mb(*m);
      first = false;
    }
    count_work(state, m->matrix);
    elements = element_bytes(m->matrix);
    delete m;
    state.ResumeTiming();
  }
  // The peak of the process (run in a process of its own).
  report_peak(state, peak_mb(), elements, others);
  state.counters["ns_per_mult_add"] =
      benchmark::Counter(state.counters["mult_adds"] * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A matrix ordered once for the refactorisation cycle: the benchmark
// library calls a benchmark's function more than once (a trial run, then
// the timed one), and each call sharing it keeps peak_mb the peak of one
// matrix's ordering and refactorisations (a matrix built again after one
// was destroyed lands in the memory that one freed, or in fresh pages
// beside it, as the heap sees fit).
struct Ordered {
  std::vector<Stamp> stamps;
  Loaded m;
  bool ok = false;
  // Whether the peak was reset when the ordering ended (peak_mb is then the
  // refactorisations' own).
  bool peakReset = false;
  explicit Ordered(std::vector<Stamp> s) : stamps(std::move(s)), m(stamps) {
    if (SPMpreorder(m.matrix) != 0 || SPMorderAndFactor(m.matrix, nullptr, 1e-3, 0.0, 1) != 0) return;
    peakReset = bench::reset_peak_resident();
    // The first refactorisation after an ordering lays out the compressed
    // factors (allocation and first touch of their pages); like KLU's first
    // factorisation below, it stays out of the timed cycle.
    SPMclear(m.matrix);
    m.load();
    ok = SPMfactor(m.matrix) == 0;
  }
};

// The clear-load-refactor-solve cycle. With `changing`, every cycle loads
// values scaled by 1 + 1e-6 (cycle + 1), as a Newton iteration of a
// nonlinear circuit does, so that each refactorisation factors every
// column; without, the same values every cycle (a linear circuit's, whose
// unchanged columns keep their factors).
void refactor_and_solve(benchmark::State& state, std::vector<Stamp> (*shape)(int), bool changing) {
  // The last benchmark's matrix (the calls of one come one after another).
  static std::pair<std::vector<Stamp> (*)(int), int64_t> key{nullptr, 0};
  static std::unique_ptr<Ordered> ordered;
  if (!ordered || key != std::make_pair(shape, state.range(0))) {
    ordered.reset();
    key = {shape, state.range(0)};
    ordered = std::make_unique<Ordered>(shape(static_cast<int>(state.range(0))));
  }
  if (!ordered->ok) {
    state.SkipWithError("factorisation failed");
    return;
  }
  Loaded& m = ordered->m;
  const int n = SPMsize(m.matrix, 1);
  std::vector<double> rhs(static_cast<std::size_t>(n) + 1, 0.0);
  long cycle = 0;
  const long faultsBefore = minor_faults();
  for (auto _ : state) {
    SPMclear(m.matrix);
    m.load(changing ? 1.0 + 1e-6 * static_cast<double>(++cycle) : 1.0);
    if (SPMfactor(m.matrix) != 0) state.SkipWithError("refactorisation failed");
    rhs.assign(rhs.size(), 0.0);
    rhs[1] = 1.0;
    if (SPMsolve(m.matrix, rhs.data(), rhs.data(), nullptr, nullptr) != 0) state.SkipWithError("solve failed");
    benchmark::DoNotOptimize(rhs.data());
  }
  state.SetComplexityN(n);
  count_work(state, m.matrix);
  const double peak = ordered->peakReset ? bench::peak_resident_bytes() / 1e6 : peak_mb();
  report_peak(state, peak, element_bytes(m.matrix), others_mb(m));
  // What the process holds while it refactors (the ordering's peak, which
  // came first, aside).
  state.counters["resident_x_elements"] = 1e6 * resident_mb() / element_bytes(m.matrix);
  state.counters["faults"] =
      static_cast<double>(minor_faults() - faultsBefore) / static_cast<double>(state.iterations());
}

// The complex refactor-and-solve cycle of an AC analysis, one frequency
// after another: the matrix ordered on its real values (the operating
// point), then every cycle loads G + jB, B a susceptance at each diagonal
// (a thousandth of its conductance, times the cycle's frequency), and
// refactors complex. The first complex factorisation lays the factors out
// again, twice as wide, outside the timed cycle.
void complex_refactor_and_solve(benchmark::State& state, std::vector<Stamp> (*shape)(int)) {
  const std::vector<Stamp> stamps = shape(static_cast<int>(state.range(0)));
  Loaded m(stamps);
  const auto load = [&](double frequency) {
    SPMclear(m.matrix);
    for (std::size_t i = 0; i < m.slots.size(); ++i) {
      m.slots[i][0] += stamps[i].value;
      if (stamps[i].row == stamps[i].col) m.slots[i][1] += 1e-3 * frequency * stamps[i].value;
    }
  };
  if (SPMpreorder(m.matrix) != 0 || SPMorderAndFactor(m.matrix, nullptr, 1e-3, 0.0, 1) != 0) {
    state.SkipWithError("factorisation failed");
    return;
  }
  const bool peakReset = bench::reset_peak_resident();
  SPMsetComplex(m.matrix);
  load(1.0);
  if (SPMfactor(m.matrix) != 0) {
    state.SkipWithError("complex factorisation failed");
    return;
  }
  const int n = SPMsize(m.matrix, 1);
  std::vector<double> re(static_cast<std::size_t>(n) + 1), im(static_cast<std::size_t>(n) + 1);
  double frequency = 1.0;
  const long faultsBefore = minor_faults();
  for (auto _ : state) {
    frequency *= 1.01;
    load(frequency);
    if (SPMfactor(m.matrix) != 0) state.SkipWithError("complex refactorisation failed");
    re.assign(re.size(), 0.0);
    im.assign(im.size(), 0.0);
    re[1] = 1.0;
    if (SPMsolve(m.matrix, re.data(), re.data(), im.data(), im.data()) != 0) state.SkipWithError("solve failed");
    benchmark::DoNotOptimize(re.data());
  }
  count_work(state, m.matrix);
  const double peak = peakReset ? bench::peak_resident_bytes() / 1e6 : peak_mb();
  report_peak(state, peak, element_bytes(m.matrix), others_mb(m));
  state.counters["resident_x_elements"] = 1e6 * resident_mb() / element_bytes(m.matrix);
  state.counters["faults"] =
      static_cast<double>(minor_faults() - faultsBefore) / static_cast<double>(state.iterations());
}

void BM_LadderFirstOrderAndFactor(benchmark::State& state) { first_order_and_factor(state, ladder); }
void BM_LadderRefactorAndSolve(benchmark::State& state) { refactor_and_solve(state, ladder, true); }
void BM_LadderRefactorUnchangedAndSolve(benchmark::State& state) { refactor_and_solve(state, ladder, false); }
void BM_GridFirstOrderAndFactor(benchmark::State& state) { first_order_and_factor(state, grid); }
void BM_GridRefactorAndSolve(benchmark::State& state) { refactor_and_solve(state, grid, true); }
void BM_GridRefactorUnchangedAndSolve(benchmark::State& state) { refactor_and_solve(state, grid, false); }
void BM_GridComplexRefactorAndSolve(benchmark::State& state) { complex_refactor_and_solve(state, grid); }
// The first ordering of the supply chain: without the fresh pages of a run
// (the block store keeps the memory from one iteration to the next), so
// the growth from 2,500 to 25,000 stages is the ordering's own.
void BM_SupplyChainFirstOrderAndFactor(benchmark::State& state) { first_order_and_factor(state, supply_chain); }

#ifdef OHMRIX_HAVE_KLU
// The same matrices through SuiteSparse's KLU, for comparison only: its
// first analysis and factorisation, and its refactor-and-solve cycle.
// A first ordering's time depends on the heap it starts from: memory an
// earlier benchmark of the process freed (the heap keeps it) spares the
// fresh pages it would touch, which for the 300 x 300 grid is a third of
// its time or more. Run each first-order benchmark, ours and KLU's, in a
// process of its own to compare them, e.g.
//   bench_sparse --benchmark_filter='BM_GridFirstOrderAndFactor/300$'
//   bench_sparse --benchmark_filter='BM_KluGridFirstOrderAndFactor/300$'
// (best of several runs); run together, KLU's come after ours and reuse
// what ours freed.
struct Compressed {
  int n = 0;
  std::vector<int> colStart, row;
  std::vector<double> value;
};

// Compressed columns of the stamps (duplicates summed, rows ascending).
Compressed compress(const std::vector<Stamp>& stamps) {
  Compressed c;
  std::vector<Stamp> sorted = stamps;
  for (const Stamp& s : sorted) c.n = std::max({c.n, s.row, s.col});
  std::sort(sorted.begin(), sorted.end(),
            [](const Stamp& a, const Stamp& b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
  c.colStart.assign(static_cast<std::size_t>(c.n) + 1, 0);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const Stamp& s = sorted[i];
    if (i > 0 && sorted[i - 1].row == s.row && sorted[i - 1].col == s.col) {
      c.value.back() += s.value;
      continue;
    }
    c.row.push_back(s.row - 1);
    c.value.push_back(s.value);
    ++c.colStart[static_cast<std::size_t>(s.col)];
  }
  for (int j = 1; j <= c.n; ++j) c.colStart[static_cast<std::size_t>(j)] += c.colStart[static_cast<std::size_t>(j) - 1];
  return c;
}

void klu_first(benchmark::State& state, std::vector<Stamp> (*shape)(int)) {
  const Compressed a = compress(shape(static_cast<int>(state.range(0))));
  klu_common common;
  klu_defaults(&common);
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    const double residentBefore = resident_mb();
    const long faultsBefore = minor_faults();
    state.ResumeTiming();
    klu_symbolic* symbolic = klu_analyze(a.n, const_cast<int*>(a.colStart.data()), const_cast<int*>(a.row.data()),
                                         &common);
    klu_numeric* numeric = klu_factor(const_cast<int*>(a.colStart.data()), const_cast<int*>(a.row.data()),
                                      const_cast<double*>(a.value.data()), symbolic, &common);
    if (!numeric) state.SkipWithError("KLU factorisation failed");
    if (first) {
      state.PauseTiming();
      state.counters["faults"] = static_cast<double>(minor_faults() - faultsBefore);
      state.counters["fresh_mb"] = resident_mb() - residentBefore;
      // The work its own ordering leaves, beside ours (mult_adds, fillins):
      // the entries of its factors and its operation count.
      if (numeric) {
        state.counters["lu_entries"] = static_cast<double>(numeric->lnz) + static_cast<double>(numeric->unz);
        if (klu_flops(symbolic, numeric, &common)) state.counters["flops"] = common.flops;
      }
      first = false;
      state.ResumeTiming();
    }
    klu_free_numeric(&numeric, &common);
    klu_free_symbolic(&symbolic, &common);
  }
  state.counters["peak_mb"] = peak_mb();
}

// Our ordering's pivot sequence for a shape, as KLU's row and column
// permutations (0-based: step k pivots on row p[k] and column q[k]), and
// the multiply-adds of one factorisation with it.
struct PivotOrder {
  std::vector<int> p, q;
  double multAdds = 0.0;
  // Our solution of A x = e1 (0-based), to set KLU's beside.
  std::vector<double> solution;
  bool ok = false;
};

PivotOrder our_pivots(const std::vector<Stamp>& stamps) {
  PivotOrder order;
  Loaded m(stamps);
  if (SPMpreorder(m.matrix) != 0 || SPMorderAndFactor(m.matrix, nullptr, 1e-3, 0.0, 1) != 0) return order;
  const SparseMatrix* s = m.matrix;
  for (int k = 1; k <= s->size; ++k) {
    order.p.push_back(s->intToExtRow[k] - 1);
    order.q.push_back(s->intToExtCol[k] - 1);
    double lower = 0.0;
    double upper = 0.0;
    for (const SparseElement* e = s->diag[k]->nextInCol; e; e = e->nextInCol) ++lower;
    for (const SparseElement* e = s->diag[k]->nextInRow; e; e = e->nextInRow) ++upper;
    order.multAdds += lower * upper;
  }
  std::vector<double> x(static_cast<std::size_t>(SPMsize(m.matrix, 1)) + 1, 0.0);
  x[1] = 1.0;
  if (SPMsolve(m.matrix, x.data(), x.data(), nullptr, nullptr) != 0) return order;
  order.solution.assign(x.begin() + 1, x.end());
  order.ok = true;
  return order;
}

// The largest difference between KLU's solution of A x = e1 and ours,
// relative to the largest entry of ours.
double differs_from_ours(klu_symbolic* symbolic, klu_numeric* numeric, const PivotOrder& order, klu_common* common) {
  std::vector<double> x(order.solution.size(), 0.0);
  x[0] = 1.0;
  if (!klu_solve(symbolic, numeric, static_cast<int>(x.size()), 1, x.data(), common)) return -1.0;
  double largest = 0.0;
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    largest = std::max(largest, std::fabs(order.solution[i]));
    worst = std::max(worst, std::fabs(x[i] - order.solution[i]));
  }
  return worst / largest;
}

// KLU's analysis of our pivot sequence (block triangular form off), null
// on failure.
klu_symbolic* klu_given(const Compressed& a, PivotOrder& order, klu_common* common) {
  common->btf = 0;
  return klu_analyze_given(a.n, const_cast<int*>(a.colStart.data()), const_cast<int*>(a.row.data()), order.p.data(),
                           order.q.data(), common);
}

// Steps at which KLU's partial pivoting took another row than ours.
double rows_differing(const klu_numeric* numeric, const PivotOrder& order) {
  double differ = 0.0;
  for (std::size_t k = 0; k < order.p.size(); ++k) differ += numeric->Pnum[k] != order.p[k] ? 1.0 : 0.0;
  return differ;
}

// KLU's first analysis and factorisation of our pivot sequence; its time per
// multiply-add of that sequence beside ours (ns_per_mult_add of
// BM_*FirstOrderAndFactor).
void klu_first_given(benchmark::State& state, std::vector<Stamp> (*shape)(int)) {
  const std::vector<Stamp> stamps = shape(static_cast<int>(state.range(0)));
  PivotOrder order = our_pivots(stamps);
  const Compressed a = compress(stamps);
  if (!order.ok) {
    state.SkipWithError("our ordering failed");
    return;
  }
  klu_common common;
  klu_defaults(&common);
  bool first = true;
  for (auto _ : state) {
    state.PauseTiming();
    const long faultsBefore = minor_faults();
    state.ResumeTiming();
    klu_symbolic* symbolic = klu_given(a, order, &common);
    klu_numeric* numeric = symbolic ? klu_factor(const_cast<int*>(a.colStart.data()), const_cast<int*>(a.row.data()),
                                                 const_cast<double*>(a.value.data()), symbolic, &common)
                                    : nullptr;
    if (!numeric) state.SkipWithError("KLU factorisation failed");
    if (first && numeric) {
      state.PauseTiming();
      state.counters["faults"] = static_cast<double>(minor_faults() - faultsBefore);
      state.counters["lu_entries"] = static_cast<double>(numeric->lnz) + static_cast<double>(numeric->unz);
      state.counters["rows_differing"] = rows_differing(numeric, order);
      state.counters["solution_vs_ours"] = differs_from_ours(symbolic, numeric, order, &common);
      first = false;
      state.ResumeTiming();
    }
    klu_free_numeric(&numeric, &common);
    klu_free_symbolic(&symbolic, &common);
  }
  state.counters["mult_adds"] = order.multAdds;
  state.counters["ns_per_mult_add"] = benchmark::Counter(order.multAdds * static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_mb"] = peak_mb();
}

// KLU's refactor-and-solve cycle, with its own ordering or (given) ours,
// loading values that change each cycle as ours do (scaled by
// 1 + 1e-6 (cycle + 1)).
void klu_refactor_and_solve(benchmark::State& state, std::vector<Stamp> (*shape)(int), bool given) {
  const std::vector<Stamp> stamps = shape(static_cast<int>(state.range(0)));
  Compressed a = compress(stamps);
  PivotOrder order;
  if (given) {
    order = our_pivots(stamps);
    if (!order.ok) {
      state.SkipWithError("our ordering failed");
      return;
    }
  }
  klu_common common;
  klu_defaults(&common);
  klu_symbolic* symbolic =
      given ? klu_given(a, order, &common) : klu_analyze(a.n, a.colStart.data(), a.row.data(), &common);
  klu_numeric* numeric =
      symbolic ? klu_factor(a.colStart.data(), a.row.data(), a.value.data(), symbolic, &common) : nullptr;
  if (!numeric) {
    state.SkipWithError("KLU factorisation failed");
    klu_free_symbolic(&symbolic, &common);
    return;
  }
  if (given) state.counters["rows_differing"] = rows_differing(numeric, order);
  std::vector<double> rhs(static_cast<std::size_t>(a.n), 0.0);
  std::vector<double> values(a.value.size());
  long cycle = 0;
  const long faultsBefore = minor_faults();
  for (auto _ : state) {
    const double scale = 1.0 + 1e-6 * static_cast<double>(++cycle);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = a.value[i] * scale;
    if (!klu_refactor(a.colStart.data(), a.row.data(), values.data(), symbolic, numeric, &common))
      state.SkipWithError("KLU refactorisation failed");
    rhs.assign(rhs.size(), 0.0);
    rhs[0] = 1.0;
    klu_solve(symbolic, numeric, a.n, 1, rhs.data(), &common);
    benchmark::DoNotOptimize(rhs.data());
  }
  state.SetComplexityN(a.n);
  state.counters["faults"] =
      static_cast<double>(minor_faults() - faultsBefore) / static_cast<double>(state.iterations());
  klu_free_numeric(&numeric, &common);
  klu_free_symbolic(&symbolic, &common);
}

void BM_KluLadderFirstOrderAndFactor(benchmark::State& state) { klu_first(state, ladder); }
void BM_KluLadderRefactorAndSolve(benchmark::State& state) { klu_refactor_and_solve(state, ladder, false); }
void BM_KluGridFirstOrderAndFactor(benchmark::State& state) { klu_first(state, grid); }
void BM_KluGridRefactorAndSolve(benchmark::State& state) { klu_refactor_and_solve(state, grid, false); }
// KLU given our pivot sequence: the yardsticks of our first ordering and
// of our refactorisation.
void BM_KluGivenGridFirstFactor(benchmark::State& state) { klu_first_given(state, grid); }
void BM_KluGivenGridRefactorAndSolve(benchmark::State& state) { klu_refactor_and_solve(state, grid, true); }
void BM_KluGivenLadderRefactorAndSolve(benchmark::State& state) { klu_refactor_and_solve(state, ladder, true); }
#endif

}  // namespace

BENCHMARK(BM_LadderFirstOrderAndFactor)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LadderRefactorAndSolve)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_GridFirstOrderAndFactor)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridRefactorAndSolve)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LadderRefactorUnchangedAndSolve)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridRefactorUnchangedAndSolve)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridComplexRefactorAndSolve)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SupplyChainFirstOrderAndFactor)->Arg(2500)->Arg(25000)->Unit(benchmark::kMicrosecond);
#ifdef OHMRIX_HAVE_KLU
BENCHMARK(BM_KluLadderFirstOrderAndFactor)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KluLadderRefactorAndSolve)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Complexity();
BENCHMARK(BM_KluGridFirstOrderAndFactor)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KluGridRefactorAndSolve)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KluGivenGridFirstFactor)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KluGivenGridRefactorAndSolve)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KluGivenLadderRefactorAndSolve)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
#endif

// The heap set-up the desktop program and ohmrix-batch make, under which
// their matrices are ordered (KLU's allocations get it too).
int main(int argc, char** argv) {
  prepare_heap_for_large_circuits();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
