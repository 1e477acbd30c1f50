// The determinant of the pole-zero pencil as an exact polynomial over the
// integers modulo a prime: which of its coefficients are zero. Every double
// is a rational m 2^e, so det(G + tC) of the matrices as loaded is a
// polynomial with rational coefficients; modulo the prime 2^61 - 1 a
// coefficient that is not zero reads as zero only by a coincidence of
// about 2^-61 (the prime dividing its numerator). The degree and the
// order at t = 0 are then exact for the loaded matrices: no tolerance,
// no rounding, no search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/pzpencil.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Arithmetic modulo the Mersenne prime p = 2^61 - 1: a product folds its
// high bits onto its low ones (2^61 = 1), and 2^e = 2^(e mod 61).
struct Field {
  static constexpr u64 p = (u64{1} << 61) - 1;
  static u64 reduce(u64 a) { return a >= p ? a - p : a; }
  u64 add(u64 a, u64 b) const { return reduce(a + b); }
  u64 sub(u64 a, u64 b) const { return reduce(a + p - b); }
  u64 mul(u64 a, u64 b) const {
    const u128 r = static_cast<u128>(a) * b;
    return reduce(reduce(static_cast<u64>(r & p) + static_cast<u64>(r >> 61)));
  }
  u64 pow(u64 a, u64 k) const {
    u64 r = 1;
    for (; k; k >>= 1, a = mul(a, a))
      if (k & 1) r = mul(r, a);
    return r;
  }
  u64 inv(u64 a) const { return pow(a, p - 2); }
  // x = m 2^e exactly, m an integer of 53 bits.
  u64 of(double x) const {
    if (x == 0.0) return 0;
    int e = 0;
    const double f = std::frexp(std::fabs(x), &e);
    const u64 m = static_cast<u64>(std::ldexp(f, 53));
    e -= 53;
    const int k = ((e % 61) + 61) % 61;
    const u64 v = mul(m, u64{1} << k);
    return x < 0 ? sub(0, v) : v;
  }
};

// The coefficients of det(G + tC) modulo p, lowest first; empty when the
// determinant is 0 for every t (modulo p).
std::vector<u64> detPolynomial(const Field& f, const PZpencil& pen) {
  const int n = pen.n;
  const size_t nn = static_cast<size_t>(n) * n;
  std::vector<u64> g(nn), c(nn);
  for (size_t i = 0; i < nn; ++i) {
    g[i] = f.of(pen.g[i]);
    c[i] = f.of(pen.c[i]);
    if (!pen.glo.empty()) {
      g[i] = f.add(g[i], f.of(pen.glo[i]));
      c[i] = f.add(c[i], f.of(pen.clo[i]));
    }
  }
  auto at = [n](std::vector<u64>& m, int r, int col) -> u64& { return m[static_cast<size_t>(r) * n + col]; };
  // A = G + sigma C regular for some sigma unless det vanishes identically
  // (a polynomial of degree n has at most n roots: n + 1 tries decide).
  for (u64 sigma = 7; sigma < 7 + static_cast<u64>(n) + 1; ++sigma) {
    std::vector<u64> a(nn), k = c;
    for (size_t i = 0; i < nn; ++i) a[i] = f.add(g[i], f.mul(sigma, c[i]));
    // K = inv(A) C by Gauss-Jordan; det A alongside.
    u64 detA = 1;
    bool regular = true;
    for (int col = 0; col < n && regular; ++col) {
      int piv = -1;
      for (int r = col; r < n; ++r)
        if (at(a, r, col) != 0) {
          piv = r;
          break;
        }
      if (piv < 0) {
        regular = false;
        break;
      }
      if (piv != col) {
        for (int j = 0; j < n; ++j) {
          std::swap(at(a, piv, j), at(a, col, j));
          std::swap(at(k, piv, j), at(k, col, j));
        }
        detA = f.sub(0, detA);
      }
      const u64 d = at(a, col, col);
      detA = f.mul(detA, d);
      const u64 di = f.inv(d);
      for (int j = 0; j < n; ++j) {
        at(a, col, j) = f.mul(at(a, col, j), di);
        at(k, col, j) = f.mul(at(k, col, j), di);
      }
      for (int r = 0; r < n; ++r) {
        if (r == col || at(a, r, col) == 0) continue;
        const u64 m = at(a, r, col);
        for (int j = 0; j < n; ++j) {
          at(a, r, j) = f.sub(at(a, r, j), f.mul(m, at(a, col, j)));
          at(k, r, j) = f.sub(at(k, r, j), f.mul(m, at(k, col, j)));
        }
      }
    }
    if (!regular) continue;
    // K to upper Hessenberg form by similarity (elimination with pivoting).
    for (int m = 1; m < n - 1; ++m) {
      int piv = -1;
      for (int r = m; r < n; ++r)
        if (at(k, r, m - 1) != 0) {
          piv = r;
          break;
        }
      if (piv < 0) continue;
      if (piv != m) {
        for (int j = 0; j < n; ++j) std::swap(at(k, piv, j), at(k, m, j));
        for (int r = 0; r < n; ++r) std::swap(at(k, r, piv), at(k, r, m));
      }
      const u64 xi = f.inv(at(k, m, m - 1));
      for (int r = m + 1; r < n; ++r) {
        const u64 y = f.mul(at(k, r, m - 1), xi);
        if (y == 0) continue;
        for (int j = 0; j < n; ++j) at(k, r, j) = f.sub(at(k, r, j), f.mul(y, at(k, m, j)));
        for (int r2 = 0; r2 < n; ++r2) at(k, r2, m) = f.add(at(k, r2, m), f.mul(y, at(k, r2, r)));
      }
    }
    // Characteristic polynomial of the Hessenberg matrix H:
    // p_j(x) = (x - h_jj) p_{j-1}(x) - sum_{i<j} h_ij (prod_{l=i+1..j} h_{l,l-1}) p_{i-1}(x).
    std::vector<std::vector<u64>> pc(n + 1);
    pc[0] = {1};
    for (int j = 1; j <= n; ++j) {
      std::vector<u64> q(j + 1, 0);
      const std::vector<u64>& prev = pc[j - 1];
      for (int d = 0; d < j; ++d) {
        q[d + 1] = f.add(q[d + 1], prev[d]);
        q[d] = f.sub(q[d], f.mul(at(k, j - 1, j - 1), prev[d]));
      }
      u64 chain = 1;
      for (int i = j - 1; i >= 1; --i) {
        chain = f.mul(chain, at(k, i, i - 1));
        if (chain == 0) break;
        const u64 coef = f.mul(at(k, i - 1, j - 1), chain);
        if (coef == 0) continue;
        const std::vector<u64>& pi = pc[i - 1];
        for (size_t d = 0; d < pi.size(); ++d) q[d] = f.sub(q[d], f.mul(coef, pi[d]));
      }
      pc[j] = std::move(q);
    }
    const std::vector<u64>& chi = pc[n];   // chi(x) = sum a_i x^i
    // det(I + uK) = sum_k a_{n-k} (-1)^k u^k; then u = t - sigma.
    std::vector<u64> b(n + 1);
    for (int kk = 0; kk <= n; ++kk) {
      const u64 v = chi[static_cast<size_t>(n - kk)];
      b[kk] = (kk % 2) ? f.sub(0, v) : v;
    }
    // Taylor shift: Q(t) = B(t - sigma), by repeated synthetic division.
    const u64 minusSigma = f.sub(0, sigma);
    for (int i = 0; i < n; ++i)
      for (int j = n - 1; j >= i; --j) b[j] = f.add(b[j], f.mul(minusSigma, b[j + 1]));
    for (u64& v : b) v = f.mul(v, detA);
    return b;
  }
  return {};
}

}  // namespace

bool PZexactDegrees(const PZpencil& p, int* degree, int* lowOrder) {
  *degree = -1;
  *lowOrder = 0;
  if (p.n == 0) {
    *degree = 0;
    return true;
  }
  int deg = -1, low = p.n + 1;
  const std::vector<u64> q = detPolynomial(Field{}, p);
  for (int i = 0; i < static_cast<int>(q.size()); ++i)
    if (q[i] != 0) {
      deg = std::max(deg, i);
      low = std::min(low, i);
    }
  if (deg < 0) return false;   // det(G + tC) = 0 for every t
  *degree = deg;
  *lowOrder = low;
  return true;
}
