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
// determinant is 0 for every t (modulo p). g and c: n x n, row-major.
std::vector<u64> detPolynomial(const Field& f, int n, const std::vector<u64>& g, const std::vector<u64>& c) {
  const size_t nn = static_cast<size_t>(n) * n;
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

// The degree and the lowest order of a polynomial (lowest coefficient
// first); false when every coefficient is 0.
bool degreesOf(const std::vector<u64>& q, int* degree, int* lowOrder) {
  int deg = -1, low = static_cast<int>(q.size());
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

// Polynomials modulo p, lowest coefficient first, without leading zeros
// (the zero polynomial is empty).
using Poly = std::vector<u64>;

void trim(Poly* a) {
  while (!a->empty() && a->back() == 0) a->pop_back();
}

Poly derivative(const Field& f, const Poly& a) {
  Poly d;
  for (size_t i = 1; i < a.size(); ++i) d.push_back(f.mul(a[i], static_cast<u64>(i) % Field::p));
  trim(&d);
  return d;
}

// a = q b + r; returns q, a becomes r.
Poly divide(const Field& f, Poly* a, const Poly& b) {
  trim(a);
  if (a->size() < b.size()) return {};
  Poly q(a->size() - b.size() + 1, 0);
  const u64 lead = f.inv(b.back());
  for (size_t k = q.size(); k-- > 0;) {
    const u64 m = f.mul((*a)[k + b.size() - 1], lead);
    q[k] = m;
    if (m == 0) continue;
    for (size_t j = 0; j < b.size(); ++j) (*a)[k + j] = f.sub((*a)[k + j], f.mul(m, b[j]));
  }
  a->resize(b.size() - 1);
  trim(a);
  return q;
}

Poly gcd(const Field& f, Poly a, Poly b) {
  trim(&a);
  trim(&b);
  while (!b.empty()) {
    (void)divide(f, &a, b);
    std::swap(a, b);
  }
  return a;
}

Poly quotient(const Field& f, Poly a, const Poly& b) { return divide(f, &a, b); }

Poly minus(const Field& f, Poly a, const Poly& b) {
  if (a.size() < b.size()) a.resize(b.size(), 0);
  for (size_t i = 0; i < b.size(); ++i) a[i] = f.sub(a[i], b[i]);
  trim(&a);
  return a;
}

// Yun's square-free decomposition of a (a(0) != 0): out[k] is the number
// of distinct roots of multiplicity k + 1. Exact for the polynomial
// modulo p (p exceeds every degree here); for the rational polynomial it
// stands for, unless p divides a resultant of its factors (odds of about
// 2^-61 per factor).
std::vector<int> squareFree(const Field& f, Poly a) {
  trim(&a);
  std::vector<int> out;
  if (a.size() <= 1) return out;
  const Poly da = derivative(f, a);
  const Poly g = gcd(f, a, da);
  Poly b = quotient(f, a, g);
  Poly c = quotient(f, da, g);
  Poly d = minus(f, c, derivative(f, b));
  while (b.size() > 1) {
    const Poly h = gcd(f, b, d);
    out.push_back(static_cast<int>(h.size()) - 1);
    b = quotient(f, b, h);
    c = quotient(f, d, h);
    d = minus(f, c, derivative(f, b));
  }
  while (!out.empty() && out.back() == 0) out.pop_back();
  return out;
}

}  // namespace

bool PZexactDegrees(const PZpencil& p, int* degree, int* lowOrder) {
  const Field f;
  const size_t nn = static_cast<size_t>(p.n) * p.n;
  std::vector<u64> g(nn), c(nn);
  for (size_t i = 0; i < nn; ++i) {
    g[i] = f.of(p.g[i]);
    c[i] = f.of(p.c[i]);
    if (!p.glo.empty()) {
      g[i] = f.add(g[i], f.of(p.glo[i]));
      c[i] = f.add(c[i], f.of(p.clo[i]));
    }
  }
  return PZexactDegreesOfResidues(p.n, g, c, degree, lowOrder);
}

bool PZexactDegreesOfResidues(int n, const std::vector<std::uint64_t>& g, const std::vector<std::uint64_t>& c,
                              int* degree, int* lowOrder, std::vector<int>* multiplicities) {
  *degree = -1;
  *lowOrder = 0;
  if (multiplicities) multiplicities->clear();
  if (n == 0) {
    *degree = 0;
    return true;
  }
  const Field f;
  std::vector<u64> q = detPolynomial(f, n, g, c);
  if (!degreesOf(q, degree, lowOrder)) return false;
  if (multiplicities) {
    q.erase(q.begin(), q.begin() + *lowOrder);
    q.resize(static_cast<size_t>(*degree - *lowOrder) + 1);
    *multiplicities = squareFree(f, std::move(q));
  }
  return true;
}

std::uint64_t PZresidue(double x) { return Field{}.of(x); }

std::uint64_t PZresidueSum(std::uint64_t a, std::uint64_t b) { return Field{}.add(a, b); }

std::uint64_t PZresidueProduct(std::uint64_t a, std::uint64_t b) { return Field{}.mul(a, b); }

std::uint64_t PZresidueQuotient(double a, double b) {
  const Field f;
  return b == 0.0 ? 0 : f.mul(f.of(a), f.inv(f.of(b)));
}

int PZexactLowOrder(int n, const std::vector<std::uint64_t>& g, const std::vector<std::uint64_t>& c) {
  if (n == 0) return 0;
  const Field f;
  // G regular: det(G + tC) does not vanish at t = 0 (one elimination).
  std::vector<u64> a = g;
  auto at = [n, &a](int r, int col) -> u64& { return a[static_cast<size_t>(r) * n + col]; };
  bool regular = true;
  for (int k = 0; k < n && regular; ++k) {
    int piv = -1;
    for (int r = k; r < n && piv < 0; ++r)
      if (at(r, k) != 0) piv = r;
    if (piv < 0) {
      regular = false;
      break;
    }
    if (piv != k)
      for (int j = k; j < n; ++j) std::swap(at(piv, j), at(k, j));
    const u64 di = f.inv(at(k, k));
    for (int r = k + 1; r < n; ++r) {
      if (at(r, k) == 0) continue;
      const u64 m = f.mul(at(r, k), di);
      for (int j = k; j < n; ++j) at(r, j) = f.sub(at(r, j), f.mul(m, at(k, j)));
    }
  }
  if (regular) return 0;
  int degree = 0, low = 0;
  return degreesOf(detPolynomial(f, n, g, c), &degree, &low) ? low : -1;
}
