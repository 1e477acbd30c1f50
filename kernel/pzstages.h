// The stages of the pole-zero analysis and what they share. For each
// determinant (poles, then zeros) the run routine (kernel/pzan.cpp) takes
// them in this order:
//
//   count     kernel/pzcount.cpp     how many finite roots the determinant
//                                    has (M), how many at s = 0 and of which
//                                    multiplicities, from the circuit's
//                                    pencil, before any search; seeds for
//                                    the roots the search misses
//   search    kernel/pzsearch.cpp    the root search on the circuit's sparse
//                                    determinant, trial by trial: the method
//                                    that places the roots it finds
//   complete  kernel/pzcomplete.cpp  the roots the search missed, placed
//                                    from the seeds (in double, then in
//                                    113 bits), multiple roots counted, the
//                                    roots polished, and any root listed
//                                    that the determinant does not have
//                                    taken out again
//   list      kernel/pzlist.cpp      the word for a short list, the plot
//
// The one rule they keep: M is decided by the count and no later stage
// changes it. The search stops at M; the completion adds roots only up to
// M and takes out only roots it shows absent, so what it cannot place
// leaves the list short, and the listing then says "N of M".
#pragma once

#include <complex>
#include <utility>
#include <vector>

#include "kernel/pzan.h"
#include "kernel/pzpencil.h"

struct EngineCircuit;
struct PZjob;

namespace pz {

using cplx = std::complex<double>;

// The largest pencil whose determinant is checked in 113-bit arithmetic:
// each value costs up to n^3 / 3 operations of that arithmetic in software
// (far fewer on a circuit's sparse rows, taken in a narrow-band order).
constexpr int kWideLimit = 120;

// ---------------------------------------------------------------------------
// The matrix (kernel/pzan.cpp).

// The rows R1, R2 and the columns C, D the input (and for zeros the
// output) changes in the loaded matrix.
void inputPorts(const PZjob* job, int kind, int* r1, int* r2, int* c, int* d);
// The circuit's complex load at s with the input's (and output's) changes.
[[nodiscard]] int loadMatrix(EngineCircuit* circuit, const PZjob* job, const cplx& s);
// The determinant of the matrix loaded at s, as a mantissa times
// 2^*exponent; 0 when the matrix is singular there.
[[nodiscard]] int determinantAt(EngineCircuit* circuit, const PZjob* job, cplx s, cplx* value, int* exponent);

// ---------------------------------------------------------------------------
// The count (kernel/pzcount.cpp).

struct Count {
  int total = -1;            // M: finite roots of the determinant, with multiplicity
  int atZero = 0;            // of them at s = 0
  PZpencil pencil;           // the pencil, for the checks in 113 bits
  std::vector<cplx> seeds;   // eigenvalues where roots other than those at 0 lie, nearest the origin first
  // Exact, when known (multiple): [k] the number of distinct roots other
  // than 0 of multiplicity k + 1.
  bool multiple = false;
  std::vector<int> multiplicities;
  // The highest multiplicity a root other than 0 may have.
  int highestMultiplicity() const { return multiple ? static_cast<int>(multiplicities.size()) : 1 << 20; }
};

// Fills *count; ERR_SHORTED_PATH when the determinant vanishes for every s.
[[nodiscard]] int countRoots(EngineCircuit* circuit, PZjob* job, int kind, Count* count);

// ---------------------------------------------------------------------------
// The search (kernel/pzsearch.cpp).

struct Found {
  PZtrial* roots = nullptr;   // the root list, ordered by real then imaginary part
  int count = 0;              // roots in it, with multiplicity, a pair counting 2
  int trials = 0;             // trial number at the end
  bool limit = false;         // ended by the trials without a new root
  // Roots confirmed only on a circle wider than 1e-6 of |s|, with its radius.
  std::vector<std::pair<PZtrial*, double>> loose;
};

// Searches the determinant for its roots until it has count.total of them
// (the count.atZero at 0 are recorded before it starts); -1 after a pause.
[[nodiscard]] int searchRoots(EngineCircuit* circuit, PZjob* job, const Count& count, Found* found);

// The factor of a root at s: r - s for a real root, (r - s)(conj(r) - s)
// for a complex one with its conjugate.
cplx rootFactor(const PZtrial* r, cplx s);
// Scales m so that the larger magnitude of its parts lies in (0.5, 1].
void normalise(cplx* m, int* e);
// Whether root r comes before t in a list (real part, then imaginary).
bool before(const PZtrial* r, const PZtrial* t);
// Roots recorded (with their multiplicity, a complex one with its
// conjugate) within the circle of centre c and radius rho.
int recordedWithin(const PZtrial* list, cplx c, double rho);
// s on the real axis when its imaginary part lies within the smallest
// circle a root is confirmed on.
cplx onAxisWithin(cplx s);
// Whether a candidate at s is a root of the determinant not yet recorded:
// its winding round circles of 1e-6, 1e-4 and 1e-2 of |s| (see the
// definition). *noise: no circle could be followed; *pinned: the size of
// the circle that decided.
[[nodiscard]] int confirmRoot(EngineCircuit* circuit, const PZjob* job, const PZtrial* list, cplx s, bool mayVanish,
                              bool* isRoot, bool* noise = nullptr, double* pinned = nullptr);
void freeList(PZtrial* list);

// ---------------------------------------------------------------------------
// The completion (kernel/pzcomplete.cpp).

// Places roots the search missed, up to count.total, and takes out roots
// listed that the determinant does not have; *list and *rootCount change,
// the count never.
[[nodiscard]] int completeRoots(EngineCircuit* circuit, PZjob* job, int kind, const Count& count, Found* found);

// The seeds that no value of `taken` accounts for: each value takes the
// nearest seed within 1% of it.
std::vector<cplx> unmatched(const std::vector<cplx>& seeds, const std::vector<cplx>& taken);

// ---------------------------------------------------------------------------
// The listing (kernel/pzlist.cpp).

// The log's words for one determinant: "N of M ... found" when the list is
// short, and the iteration limit when it ended the search of a short list.
void reportRoots(int kind, const Found& found, int total);
// The plot "pole(1)", ..., "zero(1)", ... of the job's lists.
[[nodiscard]] int outputRoots(EngineCircuit* circuit, PZjob* job);

}  // namespace pz
