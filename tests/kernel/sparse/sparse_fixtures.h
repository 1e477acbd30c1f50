// Test helpers for the sparse package: a dense reference solver (Gaussian
// elimination with partial pivoting, real or complex), random circuit-shaped
// matrices, and a builder that loads triples into a SparseMatrix.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "kernel/sparse/spdefs.h"

namespace sparse_test {

using cplx = std::complex<double>;

// One matrix entry at external (row, col); stamps at the same place add up.
struct Entry {
  int row;
  int col;
  cplx value;
};

// Dense n x n matrix, 1-based external indexes (row 0 and column 0 unused).
struct Dense {
  int n = 0;
  std::vector<cplx> a;
  explicit Dense(int size) : n(size), a(static_cast<std::size_t>((size + 1) * (size + 1))) {}
  cplx& at(int r, int c) { return a[static_cast<std::size_t>(r * (n + 1) + c)]; }
  cplx at(int r, int c) const { return a[static_cast<std::size_t>(r * (n + 1) + c)]; }
};

inline Dense to_dense(int n, const std::vector<Entry>& entries) {
  Dense d(n);
  for (const Entry& e : entries) d.at(e.row, e.col) += e.value;
  return d;
}

inline Dense transposed(const Dense& d) {
  Dense t(d.n);
  for (int r = 1; r <= d.n; ++r) {
    for (int c = 1; c <= d.n; ++c) t.at(c, r) = d.at(r, c);
  }
  return t;
}

// Solves d x = b (b, x 1-based, size n + 1); false when singular. det, when
// given, receives the determinant.
inline bool dense_solve(Dense d, std::vector<cplx> b, std::vector<cplx>* x, cplx* det = nullptr) {
  const int n = d.n;
  cplx determinant = 1.0;
  for (int k = 1; k <= n; ++k) {
    int best = k;
    for (int r = k + 1; r <= n; ++r) {
      if (std::abs(d.at(r, k)) > std::abs(d.at(best, k))) best = r;
    }
    if (std::abs(d.at(best, k)) == 0.0) {
      if (det) *det = 0.0;
      return false;
    }
    if (best != k) {
      for (int c = 1; c <= n; ++c) std::swap(d.at(k, c), d.at(best, c));
      std::swap(b[static_cast<std::size_t>(k)], b[static_cast<std::size_t>(best)]);
      determinant = -determinant;
    }
    determinant *= d.at(k, k);
    for (int r = k + 1; r <= n; ++r) {
      const cplx f = d.at(r, k) / d.at(k, k);
      if (f == cplx(0.0)) continue;
      for (int c = k; c <= n; ++c) d.at(r, c) -= f * d.at(k, c);
      b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(k)];
    }
  }
  if (det) *det = determinant;
  if (!x) return true;
  x->assign(static_cast<std::size_t>(n + 1), 0.0);
  for (int k = n; k >= 1; --k) {
    cplx s = b[static_cast<std::size_t>(k)];
    for (int c = k + 1; c <= n; ++c) s -= d.at(k, c) * (*x)[static_cast<std::size_t>(c)];
    (*x)[static_cast<std::size_t>(k)] = s / d.at(k, k);
  }
  return true;
}

// Small deterministic generator (the tests must not depend on the library's
// random engines' distributions).
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 2862933555777941757ULL + 3037000493ULL) {}
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (next() / 2147483648.0); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// A random circuit-shaped system on `nodes` node equations plus `sources`
// voltage-source branch equations: conductances between random node pairs
// and to ground (symmetric structure), capacitive imaginary parts when
// complex, and unit branch entries with an empty branch diagonal (those rows
// can only be pivoted off the diagonal). Equation numbers are shuffled.
inline std::vector<Entry> random_circuit(Rng& rng, int nodes, int sources, bool complex,
                                         int* size) {
  const int n = nodes + sources;
  std::vector<int> perm(static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i) perm[static_cast<std::size_t>(i)] = i;
  for (int i = n; i > 1; --i) std::swap(perm[static_cast<std::size_t>(i)], perm[static_cast<std::size_t>(1 + rng.below(i))]);
  auto eq = [&](int i) { return perm[static_cast<std::size_t>(i)]; };
  std::vector<Entry> out;
  auto stamp = [&](int a, int b, cplx y) {
    if (a) out.push_back({eq(a), eq(a), y});
    if (b) out.push_back({eq(b), eq(b), y});
    if (a && b) {
      out.push_back({eq(a), eq(b), -y});
      out.push_back({eq(b), eq(a), -y});
    }
  };
  // A chain keeps every node connected, extra random branches add meshes.
  for (int i = 1; i <= nodes; ++i) {
    const int other = i == 1 ? 0 : 1 + rng.below(i - 1);
    stamp(i, other, cplx(rng.uniform(0.1, 10.0), complex ? rng.uniform(-1.0, 1.0) : 0.0));
  }
  for (int k = 0; k < nodes; ++k) {
    const int a = 1 + rng.below(nodes);
    const int b = rng.below(nodes + 1);
    if (a == b) continue;
    stamp(a, b, cplx(rng.uniform(0.01, 5.0), complex ? rng.uniform(0.0, 2.0) : 0.0));
  }
  // Sources never form a loop (with ground as a node), or the system would
  // be singular.
  std::vector<int> parent(static_cast<std::size_t>(nodes + 1));
  for (int i = 0; i <= nodes; ++i) parent[static_cast<std::size_t>(i)] = i;
  auto root = [&](int i) {
    while (parent[static_cast<std::size_t>(i)] != i) i = parent[static_cast<std::size_t>(i)];
    return i;
  };
  for (int s = 1; s <= sources; ++s) {
    const int br = nodes + s;
    int p = 0;
    int q = 0;
    do {
      p = 1 + rng.below(nodes);
      q = rng.below(nodes + 1);
    } while (root(p) == root(q));
    parent[static_cast<std::size_t>(root(p))] = root(q);
    out.push_back({eq(p), eq(br), 1.0});
    out.push_back({eq(br), eq(p), 1.0});
    if (q) {
      out.push_back({eq(q), eq(br), -1.0});
      out.push_back({eq(br), eq(q), -1.0});
    }
  }
  *size = n;
  return out;
}

// Requests every element (so that structure is complete) and adds the values.
inline void load(SparseMatrix* m, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    double* slot = SPMelement(m, e.row, e.col);
    slot[0] += e.value.real();
    slot[1] += e.value.imag();
  }
}

}  // namespace sparse_test
