// The count: how many finite roots the determinant has (M, with
// multiplicity) and how many of them lie at s = 0, decided from the
// circuit's pencil G + sC before the search and independently of it, and
// seeds for the roots the search will miss.
//
//  - The pencil is loaded instance by instance, its entries summed in 113
//    bits, so that no conductance loses its digits beside a larger one.
//  - M is the degree of det(G + sC) and the roots at 0 its order at s = 0,
//    both exact for the circuit as held (the stamps summed exactly as
//    residues modulo a prime, a resistor's m / R the quotient of its
//    doubles, kernel/pzexact.cpp; the order at 0 also as the stamps were
//    stamped, where that is higher), never more than C's rank by its
//    values (summed capacitor stamps that cancel leave rounding, not
//    degrees). With them, how many distinct roots of each multiplicity
//    the determinant has (its polynomial's square-free decomposition):
//    no later stage gives a root a multiplicity the circuit does not have.
//  - The seeds are QZ's finite eigenvalues of the balanced pencil, then
//    those of an orthogonal reduction of the pencil; the ones nearest the
//    origin stand for the roots at 0 and are dropped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/pzstages.h"

namespace pz {
namespace {

//
// The determinant is a polynomial in s whose degree is the number of finite
// roots. The matrix loaded at s = j is G + jC, so its real and imaginary
// parts give the pencil G + sC (modified at the input as for the search).
// An orthogonal compression splits off the equations and unknowns without
// any s: Q'CP = [R; 0] (QR with column pivoting) and then [R; 0]Z = [T 0; 0
// 0] with T of full rank r, so Q'(G + sC)PZ = [G11 + sT, G12; G21, G22].
// When G22 is regular, det(G + sC) = ±det(G22) det(A + sT) with A = G11 -
// G12 inv(G22) G21: the degree is r exactly, and the finite roots are the
// eigenvalues of -inv(T) A. The eigenvalues (balanced Hessenberg QR) seed a
// local search on the determinant itself; only roots confirmed there are
// listed, so a seed that rounding has moved never becomes a root.

struct DenseMatrix {
  int n = 0;
  int m = 0;
  std::vector<double> a;
  DenseMatrix(int rows, int cols) : n(rows), m(cols), a(static_cast<size_t>(rows) * cols, 0.0) {}
  double& operator()(int r, int c) { return a[static_cast<size_t>(r) * m + c]; }
  double operator()(int r, int c) const { return a[static_cast<size_t>(r) * m + c]; }
};

// The pencil as loaded for the search, s scaled by omega so that G and
// omega C are of one size: the pencil G + t (omega C), t = s / omega.
int loadPencil(EngineCircuit* circuit, const PZjob* job, DenseMatrix* g, DenseMatrix* c, double* omega,
               std::vector<double>* rawC = nullptr) {
  const int n = MATsize(circuit->matrix);
  if (int rc = loadMatrix(circuit, job, cplx{0.0, 1.0}); rc != OK) return rc;
  double gNorm = 0.0, cNorm = 0.0;
  for (int r = 1; r <= n; ++r)
    for (int col = 1; col <= n; ++col)
      if (const double* e = MATfindElement(circuit->matrix, r, col)) {
        (*g)(r - 1, col - 1) = e[0];
        (*c)(r - 1, col - 1) = e[1];
        gNorm = std::fmax(gNorm, std::fabs(e[0]));
        cNorm = std::fmax(cNorm, std::fabs(e[1]));
      }
  if (rawC) *rawC = c->a;
  *omega = cNorm > 0.0 && gNorm > 0.0 ? std::exp2(std::round(std::log2(gNorm / cNorm))) : 1.0;
  for (double& v : c->a) v *= *omega;
  // Rows and columns scaled by powers of two (exact) until the largest
  // entry of each, over both matrices, lies in [1, 2): the ranks below are
  // judged against entries of one size.
  auto equilibrate = [&](int i, bool byRow) {
    auto at = [&](DenseMatrix* m, int k) -> double& { return byRow ? (*m)(i, k) : (*m)(k, i); };
    double big = 0.0;
    for (int k = 0; k < n; ++k) big = std::fmax(big, std::fmax(std::fabs(at(g, k)), std::fabs(at(c, k))));
    if (big == 0.0) return;
    const int e = -std::ilogb(big);
    for (int k = 0; k < n; ++k) {
      at(g, k) = std::ldexp(at(g, k), e);
      at(c, k) = std::ldexp(at(c, k), e);
    }
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = 0; r < n; ++r) equilibrate(r, true);
    for (int k = 0; k < n; ++k) equilibrate(k, false);
  }
  return OK;
}

// The Householder reflection I - beta v v' that maps x to (alpha, 0, ...):
// x becomes v in place; returns beta (0: x is 0, nothing to do).
double householder(std::vector<double>& x, double* alpha) {
  double norm = 0.0;
  for (double v : x) norm = std::hypot(norm, v);
  if (norm == 0.0) {
    *alpha = 0.0;
    return 0.0;
  }
  *alpha = x[0] > 0 ? -norm : norm;
  x[0] -= *alpha;
  double vv = 0.0;
  for (double v : x) vv += v * v;
  return vv == 0.0 ? 0.0 : 2.0 / vv;
}

// Real eigenvalues and complex pairs of a square matrix: balancing,
// reduction to Hessenberg form by stabilised elimination, and the shifted
// double-step QR iteration. False when the iteration does not converge.
bool eigenvalues(DenseMatrix a, std::vector<cplx>* out) {
  const int n = a.n;
  out->clear();
  if (n == 0) return true;
  // Balance by powers of two.
  for (bool done = false; !done;) {
    done = true;
    for (int i = 0; i < n; ++i) {
      double r = 0.0, c = 0.0;
      for (int j = 0; j < n; ++j)
        if (j != i) {
          c += std::fabs(a(j, i));
          r += std::fabs(a(i, j));
        }
      if (c == 0.0 || r == 0.0) continue;
      double g = r / 2.0, f = 1.0;
      const double sum = c + r;
      while (c < g) {
        f *= 2.0;
        c *= 4.0;
      }
      g = r * 2.0;
      while (c > g) {
        f /= 2.0;
        c /= 4.0;
      }
      if ((c + r) / f < 0.95 * sum) {
        done = false;
        for (int j = 0; j < n; ++j) a(i, j) /= f;
        for (int j = 0; j < n; ++j) a(j, i) *= f;
      }
    }
  }
  // Hessenberg form.
  for (int m = 1; m < n - 1; ++m) {
    double x = 0.0;
    int i = m;
    for (int j = m; j < n; ++j)
      if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
        x = a(j, m - 1);
        i = j;
      }
    if (i != m) {
      for (int j = m - 1; j < n; ++j) std::swap(a(i, j), a(m, j));
      for (int j = 0; j < n; ++j) std::swap(a(j, i), a(j, m));
    }
    if (x == 0.0) continue;
    for (i = m + 1; i < n; ++i) {
      double y = a(i, m - 1);
      if (y == 0.0) continue;
      y /= x;
      a(i, m - 1) = y;
      for (int j = m; j < n; ++j) a(i, j) -= y * a(m, j);
      for (int j = 0; j < n; ++j) a(j, m) += y * a(j, i);
    }
  }
  for (int i = 2; i < n; ++i)
    for (int j = 0; j < i - 1; ++j) a(i, j) = 0.0;
  // Double-step QR.
  std::vector<double> wr(n), wi(n);
  double anorm = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = std::max(i - 1, 0); j < n; ++j) anorm += std::fabs(a(i, j));
  int nn = n - 1;
  double t = 0.0;
  auto sgn = [](double x, double y) { return y >= 0.0 ? std::fabs(x) : -std::fabs(x); };
  while (nn >= 0) {
    int its = 0, l = 0;
    do {
      for (l = nn; l >= 1; --l) {
        double s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
        if (s == 0.0) s = anorm;
        if (std::fabs(a(l, l - 1)) + s == s) {
          a(l, l - 1) = 0.0;
          break;
        }
      }
      double x = a(nn, nn);
      if (l == nn) {
        wr[nn] = x + t;
        wi[nn--] = 0.0;
      } else {
        double y = a(nn - 1, nn - 1);
        double w = a(nn, nn - 1) * a(nn - 1, nn);
        if (l == nn - 1) {
          const double p = 0.5 * (y - x);
          const double q = p * p + w;
          double z = std::sqrt(std::fabs(q));
          x += t;
          if (q >= 0.0) {
            z = p + sgn(z, p);
            wr[nn - 1] = wr[nn] = x + z;
            if (z != 0.0) wr[nn] = x - w / z;
            wi[nn - 1] = wi[nn] = 0.0;
          } else {
            wr[nn - 1] = wr[nn] = x + p;
            wi[nn - 1] = -(wi[nn] = z);
          }
          nn -= 2;
        } else {
          if (its == 60) return false;
          if (its == 10 || its == 20 || its == 40) {
            t += x;
            for (int i = 0; i <= nn; ++i) a(i, i) -= x;
            const double s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
            y = x = 0.75 * s;
            w = -0.4375 * s * s;
          }
          ++its;
          int m = nn - 2;
          double p = 0.0, q = 0.0, r = 0.0, z = 0.0;
          for (; m >= l; --m) {
            z = a(m, m);
            r = x - z;
            double s = y - z;
            p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
            q = a(m + 1, m + 1) - z - r - s;
            r = a(m + 2, m + 1);
            s = std::fabs(p) + std::fabs(q) + std::fabs(r);
            p /= s;
            q /= s;
            r /= s;
            if (m == l) break;
            const double u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
            const double v = std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) + std::fabs(a(m + 1, m + 1)));
            if (u + v == v) break;
          }
          for (int i = m + 2; i <= nn; ++i) {
            a(i, i - 2) = 0.0;
            if (i != m + 2) a(i, i - 3) = 0.0;
          }
          for (int k = m; k <= nn - 1; ++k) {
            if (k != m) {
              p = a(k, k - 1);
              q = a(k + 1, k - 1);
              r = 0.0;
              if (k != nn - 1) r = a(k + 2, k - 1);
              if ((x = std::fabs(p) + std::fabs(q) + std::fabs(r)) != 0.0) {
                p /= x;
                q /= x;
                r /= x;
              }
            }
            const double s = sgn(std::sqrt(p * p + q * q + r * r), p);
            if (s == 0.0) continue;
            if (k == m) {
              if (l != m) a(k, k - 1) = -a(k, k - 1);
            } else {
              a(k, k - 1) = -s * x;
            }
            p += s;
            x = p / s;
            y = q / s;
            z = r / s;
            q /= p;
            r /= p;
            for (int j = k; j <= nn; ++j) {
              p = a(k, j) + q * a(k + 1, j);
              if (k != nn - 1) {
                p += r * a(k + 2, j);
                a(k + 2, j) -= p * z;
              }
              a(k + 1, j) -= p * y;
              a(k, j) -= p * x;
            }
            const int mmin = nn < k + 3 ? nn : k + 3;
            for (int i = l; i <= mmin; ++i) {
              p = x * a(i, k) + y * a(i, k + 1);
              if (k != nn - 1) {
                p += z * a(i, k + 2);
                a(i, k + 2) -= p * r;
              }
              a(i, k + 1) -= p * q;
              a(i, k) -= p;
            }
          }
        }
      }
    } while (nn >= 0 && l < nn - 1);
  }
  for (int i = 0; i < n; ++i) out->emplace_back(wr[i], wi[i]);
  return true;
}

// Solves a x = b in place for several right-hand sides (the columns of b)
// by elimination with partial pivoting. False when a is singular to
// working precision.
bool solveInPlace(DenseMatrix a, DenseMatrix* b) {
  const int n = a.n;
  double scale = 0.0;
  for (double v : a.a) scale = std::fmax(scale, std::fabs(v));
  for (int k = 0; k < n; ++k) {
    int p = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(a(i, k)) > std::fabs(a(p, k))) p = i;
    if (std::fabs(a(p, k)) <= 1e-13 * scale * n) return false;
    if (p != k) {
      for (int j = 0; j < n; ++j) std::swap(a(p, j), a(k, j));
      for (int j = 0; j < b->m; ++j) std::swap((*b)(p, j), (*b)(k, j));
    }
    for (int i = k + 1; i < n; ++i) {
      const double f = a(i, k) / a(k, k);
      if (f == 0.0) continue;
      for (int j = k; j < n; ++j) a(i, j) -= f * a(k, j);
      for (int j = 0; j < b->m; ++j) (*b)(i, j) -= f * (*b)(k, j);
    }
  }
  for (int j = 0; j < b->m; ++j)
    for (int i = n - 1; i >= 0; --i) {
      double v = (*b)(i, j);
      for (int k = i + 1; k < n; ++k) v -= a(i, k) * (*b)(k, j);
      (*b)(i, j) = v / a(i, i);
    }
  return true;
}

// Orthogonal U and V that bring the block of x at rows ro.. (m of them)
// and columns co.. (w of them) to [R 0; 0 0], R upper triangular of rank
// k (the return): QR with column pivoting, then reflections from the
// right that move the columns beyond k into the first k. U' is applied to
// those rows, and V to those columns, of every matrix in the list (x
// among them), so that a pencil of them keeps its determinant up to sign.
int splitRank(DenseMatrix* x, int ro, int m, int co, int w, std::initializer_list<DenseMatrix*> all, double tol) {
  std::vector<double> v;
  auto rowReflect = [&](int first, double beta) {   // rows first.. of every matrix
    for (DenseMatrix* a : all)
      for (int j = 0; j < a->m; ++j) {
        double d = 0.0;
        for (size_t i = 0; i < v.size(); ++i) d += v[i] * (*a)(first + static_cast<int>(i), j);
        d *= beta;
        for (size_t i = 0; i < v.size(); ++i) (*a)(first + static_cast<int>(i), j) -= d * v[i];
      }
  };
  double top = 0.0;
  int k = 0;
  for (; k < std::min(m, w); ++k) {
    int best = -1;
    double bestNorm = 0.0;
    for (int c = k; c < w; ++c) {
      double norm = 0.0;
      for (int i = k; i < m; ++i) norm = std::hypot(norm, (*x)(ro + i, co + c));
      if (norm > bestNorm) {
        bestNorm = norm;
        best = c;
      }
    }
    if (k == 0) top = bestNorm;
    // Entries are of size 1 after the scaling of the pencil: a column
    // below tol of that (or of the largest column) per row is rounding.
    if (best < 0 || bestNorm <= tol * std::fmax(top, 1.0) * std::max(m, w)) break;
    if (best != k)
      for (DenseMatrix* a : all)
        for (int i = 0; i < a->n; ++i) std::swap((*a)(i, co + best), (*a)(i, co + k));
    v.assign(m - k, 0.0);
    for (int i = k; i < m; ++i) v[i - k] = (*x)(ro + i, co + k);
    double alpha = 0.0;
    if (const double beta = householder(v, &alpha); beta != 0.0) rowReflect(ro + k, beta);
  }
  for (int i = k; i < m; ++i)
    for (int c = 0; c < w; ++c) (*x)(ro + i, co + c) = 0.0;   // below the rank: rounding only
  if (k == 0) return 0;
  for (int i = k - 1; i >= 0 && k < w; --i) {
    v.assign(w - k + 1, 0.0);
    v[0] = (*x)(ro + i, co + i);
    for (int c = k; c < w; ++c) v[c - k + 1] = (*x)(ro + i, co + c);
    double alpha = 0.0;
    const double beta = householder(v, &alpha);
    if (beta == 0.0) continue;
    auto col = [&](size_t c) { return co + (c == 0 ? i : k + static_cast<int>(c) - 1); };
    for (DenseMatrix* a : all)
      for (int row = 0; row < a->n; ++row) {
        double d = 0.0;
        for (size_t c = 0; c < v.size(); ++c) d += (*a)(row, col(c)) * v[c];
        d *= beta;
        for (size_t c = 0; c < v.size(); ++c) (*a)(row, col(c)) -= d * v[c];
      }
    for (int c = k; c < w; ++c) (*x)(ro + i, co + c) = 0.0;
  }
  return k;
}

// The square block of a from index first, size n.
DenseMatrix block(const DenseMatrix& a, const std::vector<int>& keep) {
  DenseMatrix b(static_cast<int>(keep.size()), static_cast<int>(keep.size()));
  for (size_t i = 0; i < keep.size(); ++i)
    for (size_t j = 0; j < keep.size(); ++j) b(static_cast<int>(i), static_cast<int>(j)) = a(keep[i], keep[j]);
  return b;
}

// The number of finite roots of the determinant as loaded (-1 when the
// pencil's structure leaves it open) and their approximate places.
//
// Each pass compresses C to [T 0; 0 0] (T of full rank r) and the block
// G22 of the equations and unknowns without s to [S 0; 0 0] (S regular,
// rank k), and eliminates S, which divides the determinant by det S only.
// What stays of G22 is a zero block of p rows and columns, coupled to the
// rest by B (above it) and E (beside it): [A + sT, B; E, 0]. When B and E
// have full rank p, they fix p unknowns and take p equations of the
// differential part, and the determinant is a constant times that of the
// pencil left (size r - p), which the next pass takes. A pass with p = 0
// ends with det(A + sT), T regular: r roots, the eigenvalues of -inv(T) A.
int reducedRoots(EngineCircuit* circuit, const PZjob* job, double tol, int* total, std::vector<cplx>* seeds) {
  *total = -1;
  seeds->clear();
  const int size = MATsize(circuit->matrix);
  DenseMatrix g(size, size), c(size, size);
  double omega = 1.0;
  if (int rc = loadPencil(circuit, job, &g, &c, &omega); rc != OK) return rc;
  for (;;) {
    const int n = g.n;
    const int r = splitRank(&c, 0, n, 0, n, {&c, &g}, tol);
    if (r == 0) {
      // No s left: a constant determinant, or one that vanishes everywhere
      // (which the search reports).
      *total = 0;
      return OK;
    }
    const int q = n - r;
    const int k = q > 0 ? splitRank(&g, r, q, r, q, {&g, &c}, tol) : 0;
    if (k > 0) {
      // Eliminate S (rows and columns r .. r+k-1): G := G - G(:,S) inv(S) G(S,:).
      std::vector<int> rest;
      for (int i = 0; i < n; ++i)
        if (i < r || i >= r + k) rest.push_back(i);
      DenseMatrix s(k, k), x(k, n);
      for (int i = 0; i < k; ++i) {
        for (int j = 0; j < k; ++j) s(i, j) = g(r + i, r + j);
        for (int j = 0; j < n; ++j) x(i, j) = g(r + i, j);
      }
      if (!solveInPlace(s, &x)) return OK;
      DenseMatrix g2 = block(g, rest);
      for (size_t i = 0; i < rest.size(); ++i)
        for (size_t j = 0; j < rest.size(); ++j) {
          double d = 0.0;
          for (int l = 0; l < k; ++l) d += g(rest[i], r + l) * x(l, rest[j]);
          g2(static_cast<int>(i), static_cast<int>(j)) -= d;
        }
      c = block(c, rest);
      g = std::move(g2);
    }
    const int p = q - k;
    if (p == 0) {
      DenseMatrix a(r, r), t(r, r);
      for (int i = 0; i < r; ++i)
        for (int j = 0; j < r; ++j) {
          a(i, j) = -g(i, j);
          t(i, j) = c(i, j);
        }
      if (!solveInPlace(t, &a)) return OK;
      std::vector<cplx> lambda;
      if (!eigenvalues(a, &lambda)) return OK;
      *total = r;
      for (const cplx& l : lambda) seeds->push_back(l * omega);
      return OK;
    }
    // B: rows 0..r-1, columns r..r+p-1; E: rows r..r+p-1, columns 0..r-1.
    if (p > r) return OK;
    if (splitRank(&g, 0, r, r, p, {&g, &c}, tol) != p) return OK;
    if (splitRank(&g, r, p, 0, r, {&g, &c}, tol) != p) return OK;
    std::vector<int> left;
    for (int i = p; i < r; ++i) left.push_back(i);
    g = block(g, left);
    c = block(c, left);
  }
}

// The determinant at s over the factors of the roots in the list (each as
// often as its multiplicity), as a mantissa and power-of-two exponent.
// The pencil as loaded for the search, dense and scaled (see loadPencil).
int densePencil(EngineCircuit* circuit, const PZjob* job, PZpencil* p, std::vector<double>* rawC) {
  const int n = MATsize(circuit->matrix);
  DenseMatrix g(n, n), c(n, n);
  double omega = 1.0;
  if (int rc = loadPencil(circuit, job, &g, &c, &omega, rawC); rc != OK) return rc;
  p->n = n;
  p->omega = omega;
  p->g = std::move(g.a);
  p->c = std::move(c.a);
  return OK;
}

// The pencil with every matrix entry summed from the instances' own stamps
// in 113-bit arithmetic, each held as a double and the rest of the sum
// (glo, clo). The matrix sums stamps in double: where a large and a small
// conductance meet at a node, the small one keeps only the digits the
// large one leaves, and a root set by the small one (an RC ladder's
// slowest pole behind a micro-ohm resistor) moves by that much. Each
// instance is loaded alone into the cleared matrix (its type's list made
// to hold just that model and instance, then put back) and its entries read
// where the matrix has elements; the input's column changes of the load
// follow on the sums.
// The id of a device type's instance parameter, -1 when it has none.
int paramId(const DeviceDescriptor* d, const char* keyword) {
  for (int i = 0; i < d->instanceParamCount; ++i)
    if (std::strcmp(d->instanceParams[i].keyword, keyword) == 0) return d->instanceParams[i].id;
  return -1;
}

// Beside the pencil, the same sums kept exactly (residues, see
// kernel/pzexact.cpp) in two readings of the circuit: each stamp the
// double the device stamped (*stamped), and a resistor's m / R the exact
// quotient of its two doubles (*rational). In both a resistor's stamps
// cancel exactly where the circuit's equations make them cancel (a node
// or a group of nodes tied to the rest through capacitors only), which
// the pencil's sums of m / R rounded to 113 bits do not.
struct Residues {
  std::vector<std::uint64_t> g, c;
};

int exactPencil(EngineCircuit* circuit, const PZjob* job, int kind, PZpencil* p, std::vector<double>* rawC,
                Residues* stamped, Residues* rational) {
  using W = __float128;
  SparseMatrix* matrix = circuit->matrix;
  const int n = MATsize(matrix);
  std::vector<std::pair<int, int>> at;   // the elements of the matrix (1-based)
  std::vector<double*> element;
  for (int r = 1; r <= n; ++r)
    for (int col = 1; col <= n; ++col)
      if (double* e = MATfindElement(matrix, r, col)) {
        at.emplace_back(r, col);
        element.push_back(e);
      }
  std::vector<W> wg(static_cast<size_t>(n) * n, W(0)), wc(static_cast<size_t>(n) * n, W(0));
  for (Residues* r : {stamped, rational}) {
    r->g.assign(static_cast<size_t>(n) * n, 0);
    r->c.assign(static_cast<size_t>(n) * n, 0);
  }
  const cplx s{0.0, 1.0};
  for (int type = 0; type < DEVcount; ++type) {
    const DeviceDescriptor* d = DEVices[type];
    ModelRecord* first = circuit->models[type];
    if (!d || !d->pzLoad || !first) continue;
    const int resistance = std::strcmp(d->name, "Resistor") == 0 ? paramId(d, "resistance") : -1;
    const int multiplier = resistance >= 0 ? paramId(d, "m") : -1;
    for (ModelRecord* m = first; m; m = m->nextModel) {
      ModelRecord* nextModel = m->nextModel;
      InstanceRecord* instances = m->instances;
      for (InstanceRecord* inst = instances; inst; inst = inst->nextInstance) {
        InstanceRecord* nextInstance = inst->nextInstance;
        circuit->models[type] = m;
        m->nextModel = nullptr;
        m->instances = inst;
        inst->nextInstance = nullptr;
        MATclearComplex(matrix);
        const int rc = d->pzLoad(m, circuit, &s);
        inst->nextInstance = nextInstance;
        m->instances = instances;
        m->nextModel = nextModel;
        circuit->models[type] = first;
        if (rc != OK) return rc;
        // A resistor stamps its conductance m / R rounded to double; the
        // circuit holds R and m, and a long ladder's roots move by 1e10
        // times that rounding: the stamps are taken at m / R in 113 bits
        // when the rounded value is what the resistor stamped (at its
        // nominal temperature).
        W scale = W(1);
        std::uint64_t exactScale = 0;   // m / R over the stamp, as a residue; 0: the stamp itself
        if (resistance >= 0 && d->ask) {
          ParamValue r, m;
          double stamped = 0.0;
          for (size_t k = 0; k < at.size() && stamped == 0.0; ++k) stamped = std::fabs(element[k][0]);
          if (stamped > 0.0 && d->ask(circuit, inst, resistance, &r, nullptr) == OK && r.rValue != 0.0 &&
              (multiplier < 0 || d->ask(circuit, inst, multiplier, &m, nullptr) == OK)) {
            const double mv = multiplier < 0 ? 1.0 : m.rValue;
            const W exact = W(mv) / W(r.rValue);
            const double rounded = static_cast<double>(exact < 0 ? -exact : exact);
            if (std::fabs(rounded - stamped) <= 0x1p-52 * stamped) {
              scale = (exact < 0 ? -exact : exact) / W(stamped);
              exactScale = PZresidueProduct(PZresidueQuotient(std::fabs(mv), std::fabs(r.rValue)),
                                            PZresidueQuotient(1.0, stamped));
            }
          }
        }
        for (size_t k = 0; k < at.size(); ++k) {
          const size_t i = static_cast<size_t>(at[k].first - 1) * n + (at[k].second - 1);
          wg[i] += W(element[k][0]) * scale;
          wc[i] += W(element[k][1]);
          if (element[k][0] == 0.0 && element[k][1] == 0.0) continue;
          const std::uint64_t eg = PZresidue(element[k][0]), ec = PZresidue(element[k][1]);
          stamped->g[i] = PZresidueSum(stamped->g[i], eg);
          stamped->c[i] = PZresidueSum(stamped->c[i], ec);
          rational->g[i] = PZresidueSum(rational->g[i], exactScale ? PZresidueProduct(eg, exactScale) : eg);
          rational->c[i] = PZresidueSum(rational->c[i], ec);
        }
      }
    }
  }
  // The input's columns, as the load changes them.
  int r1 = 0, r2 = 0, c = 0, dcol = 0;
  inputPorts(job, kind, &r1, &r2, &c, &dcol);
  auto idx = [n](int r, int col) { return static_cast<size_t>(r - 1) * n + (col - 1); };
  if (c != 0) {
    for (int r = 1; r <= n; ++r) {
      if (dcol != 0) {
        wg[idx(r, dcol)] += wg[idx(r, c)];
        wc[idx(r, dcol)] += wc[idx(r, c)];
        for (Residues* e : {stamped, rational}) {
          e->g[idx(r, dcol)] = PZresidueSum(e->g[idx(r, dcol)], e->g[idx(r, c)]);
          e->c[idx(r, dcol)] = PZresidueSum(e->c[idx(r, dcol)], e->c[idx(r, c)]);
        }
      }
      wg[idx(r, c)] = wc[idx(r, c)] = W(0);
      for (Residues* e : {stamped, rational}) e->g[idx(r, c)] = e->c[idx(r, c)] = 0;
    }
    if (r1 != 0) wg[idx(r1, c)] = W(1);
    if (r2 != 0) wg[idx(r2, c)] = W(-1);
    for (Residues* e : {stamped, rational}) {
      if (r1 != 0) e->g[idx(r1, c)] = PZresidue(1.0);
      if (r2 != 0) e->g[idx(r2, c)] = PZresidue(-1.0);
    }
  }
  const size_t nn = static_cast<size_t>(n) * n;
  p->n = n;
  p->g.assign(nn, 0.0);
  p->c.assign(nn, 0.0);
  p->glo.assign(nn, 0.0);
  p->clo.assign(nn, 0.0);
  double gNorm = 0.0, cNorm = 0.0;
  for (size_t i = 0; i < nn; ++i) {
    p->g[i] = static_cast<double>(wg[i]);
    p->glo[i] = static_cast<double>(wg[i] - W(p->g[i]));
    p->c[i] = static_cast<double>(wc[i]);
    p->clo[i] = static_cast<double>(wc[i] - W(p->c[i]));
    gNorm = std::fmax(gNorm, std::fabs(p->g[i]));
    cNorm = std::fmax(cNorm, std::fabs(p->c[i]));
  }
  if (rawC) *rawC = p->c;
  // s scaled by omega, and rows and columns by powers of two (all exact),
  // as for the matrix's own pencil.
  p->omega = cNorm > 0.0 && gNorm > 0.0 ? std::exp2(std::round(std::log2(gNorm / cNorm))) : 1.0;
  for (size_t i = 0; i < nn; ++i) {
    p->c[i] *= p->omega;
    p->clo[i] *= p->omega;
  }
  auto equilibrate = [&](int i, bool byRow) {
    auto pos = [&](int k) { return byRow ? static_cast<size_t>(i) * n + k : static_cast<size_t>(k) * n + i; };
    double big = 0.0;
    for (int k = 0; k < n; ++k) big = std::fmax(big, std::fmax(std::fabs(p->g[pos(k)]), std::fabs(p->c[pos(k)])));
    if (big == 0.0) return;
    const int e = -std::ilogb(big);
    for (int k = 0; k < n; ++k)
      for (std::vector<double>* v : {&p->g, &p->c, &p->glo, &p->clo}) (*v)[pos(k)] = std::ldexp((*v)[pos(k)], e);
  };
  for (int pass = 0; pass < 4; ++pass) {
    for (int r = 0; r < n; ++r) equilibrate(r, true);
    for (int k = 0; k < n; ++k) equilibrate(k, false);
  }
  MATclearComplex(matrix);
  return OK;
}


// The rank of an n x n matrix (row-major): its columns orthogonalised one
// by one (Gram-Schmidt, twice), each time the one whose remainder is the
// largest part of its own length; a remainder below 1e-13 of the column's
// own length is rounding (the column lies in the span of those taken). Each
// column is judged against itself, not against the largest: a tiny
// inductance beside large capacitances is a rank of its own. An upper
// bound of the number of finite roots when the matrix is C.
int rankOf(const std::vector<double>& a, int n) {
  std::vector<std::vector<double>> rest;
  std::vector<double> length;
  for (int j = 0; j < n; ++j) {
    std::vector<double> col(n);
    double norm = 0.0;
    for (int i = 0; i < n; ++i) {
      col[i] = a[static_cast<size_t>(i) * n + j];
      norm = std::hypot(norm, col[i]);
    }
    if (norm == 0.0) continue;
    rest.push_back(std::move(col));
    length.push_back(norm);
  }
  auto norm = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s = std::hypot(s, x);
    return s;
  };
  int rank = 0;
  std::vector<bool> taken(rest.size(), false);
  for (;;) {
    int best = -1;
    double bestPart = 1e-13;
    for (size_t j = 0; j < rest.size(); ++j) {
      if (taken[j]) continue;
      const double part = norm(rest[j]) / length[j];
      if (part > bestPart) {
        bestPart = part;
        best = static_cast<int>(j);
      }
    }
    if (best < 0) return rank;
    taken[best] = true;
    ++rank;
    std::vector<double> q = rest[best];
    const double qn = norm(q);
    for (double& x : q) x /= qn;
    for (int pass = 0; pass < 2; ++pass)
      for (size_t j = 0; j < rest.size(); ++j) {
        if (taken[j]) continue;
        double d = 0.0;
        for (int i = 0; i < n; ++i) d += q[i] * rest[j][i];
        for (int i = 0; i < n; ++i) rest[j][i] -= d * q[i];
      }
  }
}

// Roots equal after they were put on the axis become one, with the sum of
// their multiplicities.
}  // namespace

int countRoots(EngineCircuit* circuit, PZjob* job, int kind, Count* count) {
  *count = Count{};
  PZpencil& pencil = count->pencil;
  std::vector<double> rawC;   // C as the devices stamp it: its rank is judged on that
  Residues stamped, rational;
  const bool exact = MATsize(circuit->matrix) <= kWideLimit;
  if (int rc = exact ? exactPencil(circuit, job, kind, &pencil, &rawC, &stamped, &rational)
                     : densePencil(circuit, job, &pencil, &rawC);
      rc != OK)
    return rc;
  if (pencil.n <= kWideLimit) PZorderPencil(&pencil);
  int degree = 0, atZero = 0;
  if (exact) {
    // The degree, the order at s = 0 and the multiplicities of the circuit
    // as held: each resistor's m / R the exact quotient of its doubles.
    if (!PZexactDegreesOfResidues(pencil.n, rational.g, rational.c, &degree, &atZero, &count->multiplicities))
      return ERR_SHORTED_PATH;
    count->multiple = true;
    // The order at s = 0 is the circuit's structure, not the rounding of
    // one value: where the stamps as stamped (a transconductance beside the
    // resistor of its value) cancel to more, that is the order.
    const int low = PZexactLowOrder(pencil.n, stamped.g, stamped.c);
    if (low > atZero && low <= degree) {
      // The roots the exact reading puts near 0 are simple ones counted
      // above; the structure of the rest is then not known.
      count->multiple = false;
      count->multiplicities.clear();
      atZero = low;
    }
  } else if (!PZexactDegrees(pencil, &degree, &atZero)) {
    return ERR_SHORTED_PATH;
  }
  // Never more than C's rank by its values: the rounding of summed stamps
  // (capacitor loops) adds degrees the circuit does not have.
  count->total = std::min(degree, rankOf(rawC, pencil.n));
  count->atZero = std::min(atZero, count->total);
  // Seeds for the roots the search misses: QZ's finite eigenvalues, then
  // the rank reduction's; the atZero nearest the origin stand for the
  // roots at 0.
  std::vector<cplx>& seeds = count->seeds;
  std::vector<cplx> reduced;
  bool singular = false;
  int ignoredTotal = 0;
  if (!PZqzRoots(pencil, &seeds, &singular)) seeds.clear();
  if (int rc = reducedRoots(circuit, job, 1e-14, &ignoredTotal, &reduced); rc != OK) return rc;
  for (const cplx& z : unmatched(reduced, seeds)) seeds.push_back(z);
  std::sort(seeds.begin(), seeds.end(), [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
  seeds.erase(seeds.begin(), seeds.begin() + std::min<size_t>(seeds.size(), static_cast<size_t>(count->atZero)));
  return OK;
}

}  // namespace pz
