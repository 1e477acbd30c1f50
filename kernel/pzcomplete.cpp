// The completion: the roots the search missed, placed or left open, never
// past the count and never by lowering it.
//
//  1. In double: Muller steps on the deflated determinant from each seed
//     no root accounts for, each root confirmed by its winding as the
//     search's are.
//  2. Each simple root placed by secant steps on the determinant in 113
//     bits (from where Newton steps in long double settle), unless QZ and
//     a long double step agree with it already; a root the steps do not
//     place beside itself is in doubt. Then, while roots are
//     missing, in 113 bits on the pencil: a root with more eigenvalues
//     about it than roots recorded there given the multiplicity its
//     winding shows; each seed still open judged by secant steps and the
//     winding round where they end, alone or with its cluster.
//  3. Every root in doubt is checked by its winding in 113 bits and taken
//     out where the determinant has no root.
// Seeds that stay open are named in the log; the listing then says how
// many roots were found of how many.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/pzstages.h"
#include "kernel/report/engine_hooks.h"

namespace pz {

// The seeds that no value of `taken` accounts for: each value takes the
// nearest seed within 1% of it.
std::vector<cplx> unmatched(const std::vector<cplx>& seeds, const std::vector<cplx>& taken) {
  std::vector<bool> used(seeds.size(), false);
  for (const cplx& s : taken) {
    int best = -1;
    for (size_t i = 0; i < seeds.size(); ++i)
      if (!used[i] && (best < 0 || std::abs(seeds[i] - s) < std::abs(seeds[best] - s))) best = static_cast<int>(i);
    if (best >= 0 && std::abs(seeds[best] - s) <= 1e-2 * std::abs(s) + 1e-9) used[best] = true;
  }
  std::vector<cplx> out;
  for (size_t i = 0; i < seeds.size(); ++i)
    if (!used[i]) out.push_back(seeds[i]);
  return out;
}

namespace {

// Whether one of the seeds lies within rel x |s| of s.
bool agreesWithSeed(const std::vector<cplx>& seeds, cplx s, double rel) {
  for (const cplx& z : seeds)
    if (std::abs(z - s) <= rel * std::abs(s)) return true;
  return false;
}

// Whether no other root of the list, nor the conjugate of one, lies within
// `distance` of r: a circle round r then winds about r alone.
bool aloneWithin(const PZtrial* list, const PZtrial* r, double distance) {
  for (const PZtrial* q = list; q; q = q->next)
    if (q != r && (std::abs(q->s - r->s) < distance || std::abs(std::conj(q->s) - r->s) < distance)) return false;
  return true;
}

// Whether no root of the list, nor the conjugate of one, lies within
// `distance` of s.
bool aloneAt(const PZtrial* list, cplx s, double distance) {
  for (const PZtrial* q = list; q; q = q->next)
    if (std::abs(q->s - s) < distance || std::abs(std::conj(q->s) - s) < distance) return false;
  return true;
}

// Every root the list holds, as often as its multiplicity, with the
// conjugate of each complex one: what the seeds are matched against.
std::vector<cplx> listedRoots(const PZtrial* list) {
  std::vector<cplx> roots;
  for (const PZtrial* r = list; r; r = r->next)
    for (int k = 0; k < r->multiplicity; ++k) {
      roots.push_back(r->s);
      if (r->s.imag() != 0.0) roots.push_back(std::conj(r->s));
    }
  return roots;
}

int deflatedAt(EngineCircuit* circuit, const PZjob* job, const PZtrial* list, cplx s, cplx* value, int* exponent) {
  if (int rc = determinantAt(circuit, job, s, value, exponent); rc != OK) return rc;
  if (*value == 0.0) return OK;
  normalise(value, exponent);
  for (const PZtrial* r = list; r; r = r->next) {
    if (!(r->flags & PZ_ROOT)) continue;
    for (int k = 0; k < r->multiplicity; ++k) {
      cplx factor = rootFactor(r, s);
      int fe = 0;
      normalise(&factor, &fe);
      if (factor == 0.0) continue;
      *value /= factor;
      *exponent -= fe;
      normalise(value, exponent);
    }
  }
  return OK;
}

// The seed z as a root like r: on the real axis when r is, else in the
// upper half plane (where the lists keep complex roots).
cplx onAxisOf(cplx r, cplx z) { return r.imag() == 0.0 ? cplx{z.real(), 0.0} : cplx{z.real(), std::fabs(z.imag())}; }

// Muller steps on the deflated determinant from a seed; on the real axis
// only when the seed is real. *converged when the steps came to rest.
int refineSeed(EngineCircuit* circuit, const PZjob* job, const PZtrial* list, cplx seed, cplx* root, bool* converged) {
  *converged = false;
  const bool real = seed.imag() == 0.0;
  const double h = 1e-4 * std::abs(seed) + 1e-9;
  cplx x[3] = {seed - h, seed + h, seed};
  cplx v[3];
  int e[3];
  for (int k = 0; k < 3; ++k)
    if (int rc = deflatedAt(circuit, job, list, x[k], &v[k], &e[k]); rc != OK) return rc;
  for (int it = 0; it < 80; ++it) {
    if (v[2] == 0.0) {
      *root = x[2];
      *converged = true;
      return OK;
    }
    const int top = std::max({e[0], e[1], e[2]});
    cplx f[3];
    for (int k = 0; k < 3; ++k) f[k] = v[k] == 0.0 ? cplx{} : v[k] * std::ldexp(1.0, std::max(e[k] - top, -1000));
    const cplx h1 = x[1] - x[0], h2 = x[2] - x[1];
    if (h1 == 0.0 || h2 == 0.0 || h1 + h2 == 0.0) return OK;
    const cplx d1 = (f[1] - f[0]) / h1, d2 = (f[2] - f[1]) / h2;
    const cplx a = (d2 - d1) / (h2 + h1);
    const cplx b = a * h2 + d2;
    const cplx root2 = std::sqrt(b * b - 4.0 * a * f[2]);
    const cplx den = std::abs(b + root2) >= std::abs(b - root2) ? b + root2 : b - root2;
    if (den == 0.0) return OK;
    cplx dx = -2.0 * f[2] / den;
    if (real) dx = dx.real();
    const cplx next = x[2] + dx;
    if (!std::isfinite(next.real()) || !std::isfinite(next.imag())) return OK;
    x[0] = x[1];
    v[0] = v[1];
    e[0] = e[1];
    x[1] = x[2];
    v[1] = v[2];
    e[1] = e[2];
    x[2] = next;
    if (int rc = deflatedAt(circuit, job, list, x[2], &v[2], &e[2]); rc != OK) return rc;
    if (std::abs(dx) <= 1e-14 * std::abs(x[2]) + 1e-300) {
      *root = x[2];
      *converged = true;
      return OK;
    }
  }
  // Still moving at rounding level: the last point stands for the root,
  // the confirmation below judges it.
  *root = x[2];
  *converged = std::abs(x[2] - x[1]) <= 1e-9 * std::abs(x[2]);
  return OK;
}

// Inserts a confirmed root into the root list (ordered by real, then
// imaginary part), or counts it once more on a root it equals.
void addRoot(PZtrial** list, cplx s) {
  for (PZtrial* r = *list; r; r = r->next)
    if (std::abs(r->s - s) <= 1e-12 * std::abs(s)) {
      ++r->multiplicity;
      return;
    }
  auto* t = new PZtrial{};
  t->s = s;
  t->flags = PZ_ROOT;
  t->multiplicity = 1;
  PZtrial* at = nullptr;
  for (PZtrial* r = *list; r && before(r, t); r = r->next) at = r;
  t->prev = at;
  t->next = at ? at->next : *list;
  if (t->next) t->next->prev = t;
  if (at) at->next = t;
  else *list = t;
}

// Whether the determinant is smaller at a than at b, in 113 bits (true
// for a pencil too large to check): a root moves only where it gains.
bool smaller(const PZpencil& p, cplx a, cplx b) {
  return p.n > kWideLimit || PZwideLog2Abs(p, a) < PZwideLog2Abs(p, b);
}

// In double precision: a local search (Muller steps on the deflated
// determinant) from every seed no root found accounts for, while roots are
// missing. Every root added is confirmed on the undeflated determinant as
// the search's own are.
int fromSeeds(EngineCircuit* circuit, PZjob* job, const PZpencil& p, PZtrial** list, int* count, int total,
              const std::vector<cplx>& seeds, std::vector<std::pair<PZtrial*, double>>* loose) {
  if (total < 0) return OK;
  // A root the determinant could confirm only on a wide circle is placed
  // at the one eigenvalue inside that circle, when there is just one and
  // no other root was found there: both stand for the same single root,
  // and the eigenvalue is not blurred by the determinant's rounding.
  for (const auto& [root, rho] : *loose) {
    const int itself = root->s.imag() != 0.0 && rho > root->s.imag() ? 2 : 1;   // with its conjugate
    if (root->multiplicity != 1 || recordedWithin(*list, root->s, rho) != itself) continue;
    int inside = 0;
    cplx seed;
    for (const cplx& z : seeds)
      if (std::abs(z - root->s) < rho && (root->s.imag() == 0.0) == (z.imag() == 0.0)) {
        ++inside;
        seed = z;
      }
    if (inside == 1 && smaller(p, onAxisOf(root->s, seed), root->s)) root->s = onAxisOf(root->s, seed);
  }
  loose->clear();
  if (*count >= total) return OK;
  // Seeds taken up by roots found: each root, as often as its
  // multiplicity (and its conjugate), takes the nearest seed within 1%.
  const std::vector<cplx> found = listedRoots(*list);
  std::vector<cplx> open;
  for (const cplx& z : unmatched(seeds, found))
    if (z.imag() >= 0.0) open.push_back(z);
  std::sort(open.begin(), open.end(), [](const cplx& a, const cplx& b) { return std::abs(a) < std::abs(b); });
  for (const cplx& seed : open) {
    if (*count >= total) break;
    if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
    cplx s;
    bool converged = false;
    if (int rc = refineSeed(circuit, job, *list, seed, &s, &converged); rc != OK) return rc;
    bool isRoot = false;
    if (converged) {
      if (s.imag() < 0.0) s = std::conj(s);
      s = onAxisWithin(s);
      double pinned = 0.0;
      if (int rc = confirmRoot(circuit, job, *list, s, false, &isRoot, nullptr, &pinned); rc != OK) return rc;
      // Confirmed only on a wide circle: the seed is the better place.
      if (isRoot && pinned > 1e-6 && std::abs(seed - s) < pinned * std::abs(s) && smaller(p, onAxisOf(s, seed), s))
        s = onAxisOf(s, seed);
    }
    if (isRoot) {
      addRoot(list, s);
      *count += s.imag() != 0.0 ? 2 : 1;
    }
  }
  return OK;
}

void mergeEqual(PZtrial** list) {
  for (PZtrial* r = *list; r; r = r->next)
    for (PZtrial* q = r->next; q;) {
      PZtrial* next = q->next;
      if (q->s == r->s) {
        r->multiplicity += q->multiplicity;
        q->prev->next = q->next;
        if (q->next) q->next->prev = q->prev;
        delete q;
      }
      q = next;
    }
}

// The winding in 113 bits round the circle of centre c and radius rho,
// taken as resolved only where the circle twice as wide turns as often:
// far out, where G's share of G + sC nears the last bits, the phase can
// pass for smooth and still turn on rounding, and then the two disagree.
void steadyWinding(const PZpencil& p, cplx c, double rho, int* winding, bool* resolved) {
  int outer = 0;
  PZwideWinding(p, c, rho, winding, resolved);
  if (!*resolved) return;
  PZwideWinding(p, c, 2.0 * rho, &outer, resolved);
  if (*resolved && outer != *winding) *resolved = false;
}

// One seed of a root the search and its completion did not find.
struct OpenSeed {
  cplx z;
  int cluster = 0;
  int state = 0;   // 0 open, 1 a root was placed for it, 2 no root there, 3 not resolvable
};

// The roots of each multiplicity m > 1 the exact count shows and the list
// lacks: Newton steps for multiplicity m in 113 bits from each seed still
// open (QZ spreads such a root over a ring of eps^(1/m), and steps for
// multiplicity m go to its centre from all about it), then the winding
// round where they end: m turns more than the roots recorded inside, on a
// circle that holds no other root listed, is the root, m times.
int knownMultiple(const PZpencil& p, PZtrial** list, int* count, int total, int atZero, const std::vector<int>* known,
                  const std::vector<OpenSeed>& open) {
  if (!known) return OK;
  for (int m = static_cast<int>(known->size()); m >= 2 && *count < total; --m) {
    // Distinct roots of multiplicity m listed (a pair counts two).
    auto listed = [&]() {
      int k = 0;
      for (const PZtrial* r = *list; r; r = r->next)
        if (r->multiplicity == m && r->s != 0.0) k += r->s.imag() != 0.0 ? 2 : 1;
      return k;
    };
    for (const OpenSeed& o : open) {
      if (listed() >= (*known)[m - 1] || *count >= total) break;
      if (o.state == 1 || o.z.imag() < 0.0) continue;
      const bool real = std::fabs(o.z.imag()) <= 1e-3 * std::abs(o.z);
      cplx v;
      if (!PZwideNewton(p, real ? cplx{o.z.real(), 0.0} : o.z, m, 60, real, &v, atZero)) continue;
      if (!std::isfinite(v.real()) || !std::isfinite(v.imag()) || v == 0.0) continue;
      if (v.imag() < 0.0) v = std::conj(v);
      if (std::fabs(v.imag()) <= 1e-6 * std::abs(v)) v = v.real();
      const int each = v.imag() != 0.0 ? 2 : 1;
      if (*count + m * each > total) continue;
      bool placed = false;
      for (const double size : {1e-5, 1e-4, 1e-3}) {
        const double rho = size * std::abs(v);
        if (v.imag() != 0.0 && rho >= 0.5 * v.imag()) break;
        if (recordedWithin(*list, v, 2.0 * rho) != 0) break;
        int winding = 0;
        bool resolved = false;
        steadyWinding(p, v, rho, &winding, &resolved);
        if (!resolved) continue;
        if (winding == m) {
          for (int k = 0; k < m; ++k) addRoot(list, v);
          *count += m * each;
          placed = true;
        }
        break;
      }
      (void)placed;
    }
  }
  return OK;
}

// After the search and the seeds in double: every listed root is checked
// once more, and the roots still missing are sought in 113-bit arithmetic
// on the pencil.
//  - A complex root whose imaginary part is within its confirmation circle
//    is a real root: it counts once, not as a pair.
//  - A simple root is placed where secant steps on the determinant in 113
//    bits come to rest beside it and no other root. One they do not place
//    is in doubt (*doubt, with where the steps ended), as is a multiple
//    root QZ does not confirm: verifyRoots decides on them.
//  - A root found once may be multiple where QZ puts more eigenvalues about
//    it than roots are recorded there: its winding says how many roots
//    lie there (see multiplicities below).
//  - While roots are missing, each seed that no root accounts for is
//    judged on the determinant: secant steps from it, then the winding
//    round a small circle about where they end. More turns than roots
//    recorded inside: a root, placed there. As many, on a circle that
//    holds the seed: nothing is there.
//    Seeds closer than 1% to each other are judged together as well (a
//    root of multiplicity m, which QZ spreads over eps^(1/m)): the circle
//    round them all, and the root placed at their centre by Newton steps
//    for multiplicity m.
// Seeds that stay unresolved are named in the log; none lowers the count.
int inWideArithmetic(PZjob* job, int kind, const PZpencil& p, PZtrial** list, int* count, int total, int atZero,
                     const std::vector<int>* known,
                     const std::vector<cplx>& seeds, std::vector<std::pair<PZtrial*, cplx>>* doubt) {
  for (PZtrial* r = *list; r; r = r->next) {
    const cplx a = onAxisWithin(r->s);
    if (a != r->s) {
      r->s = a;
      *count -= r->multiplicity;
    }
  }
  mergeEqual(list);
  const bool wide = p.n <= kWideLimit;
  const int highest = known ? static_cast<int>(known->size()) : 1 << 20;
  for (PZtrial* r = *list; r; r = r->next) {
    if (r->s == 0.0) continue;
    if (r->multiplicity != 1) {
      // A multiple root the search met again: QZ spreads it, so only its
      // winding in 113 bits tells whether it is there (unless QZ agrees).
      if (wide && !agreesWithSeed(seeds, r->s, 1e-8)) doubt->emplace_back(r, r->s);
      continue;
    }
    cplx v;
    const bool real = r->s.imag() == 0.0;
    if (!wide) {
      // Found by the search and within 1e-10 of one of QZ's eigenvalues:
      // two methods agree, nothing to polish. (Where the pencil is checked
      // in 113 bits this is not taken for a proof: on a pencil that
      // amplifies rounding by 1e15, both can place the same root that is
      // not there.)
      bool agreed = false;
      for (const cplx& z : seeds)
        if (z != r->s && std::abs(z - r->s) <= 1e-10 * std::abs(r->s)) agreed = true;
      if (agreed) continue;
      // Too large for 113 bits: Newton steps in long double, kept where
      // they stay with this root.
      if (!PZlongNewton(p, r->s, 1, real, &v)) continue;
      if (std::abs(v - r->s) <= 1e-13 * std::abs(r->s)) continue;
      const bool close = std::abs(v - r->s) <= 1e-6 * std::abs(r->s);
      if (!PZlongNewton(p, close ? v : r->s, close ? 3 : 6, real, &v)) continue;
      const double move = std::abs(v - r->s);
      if (move < 0.5 * std::abs(r->s) && (real || v.imag() > 0.0) && aloneWithin(*list, r, 2.0 * move)) r->s = v;
      continue;
    }
    // Newton steps in long double bring the root closer where they settle
    // beside it; secant steps on the determinant in 113 bits then place it
    // (long double's steps can settle on a root that rounding makes, on a
    // pencil that amplifies rounding by 1e13). Where they do not come to
    // rest beside this root alone, the root is in doubt: its winding
    // decides (verifyRoots). A root within 1e-10 of one of QZ's eigenvalues
    // that a Newton step in long double moves by less than 1e-13 stands as
    // it is: three computations agree.
    cplx start = r->s;
    if (PZlongNewton(p, r->s, 1, real, &v) && std::abs(v - r->s) <= 1e-6 * std::abs(r->s)) {
      if (std::abs(v - r->s) <= 1e-13 * std::abs(r->s)) {
        bool agreed = false;
        for (const cplx& z : seeds)
          if (z != r->s && std::abs(z - r->s) <= 1e-10 * std::abs(r->s)) agreed = true;
        if (agreed) continue;
      }
      if (PZlongNewton(p, v, 3, real, &v) && std::isfinite(v.real()) && std::isfinite(v.imag())) start = v;
    }
    bool placed = PZwideSecant(p, start, 40, real, &v);
    if (!placed && start != r->s) placed = PZwideSecant(p, r->s, 40, real, &v);
    const double move = std::abs(v - r->s);
    if (placed && move < 0.5 * std::abs(r->s) && (real || v.imag() > 0.0) && aloneWithin(*list, r, 2.0 * move)) {
      r->s = v;
      continue;
    }
    doubt->emplace_back(r, placed ? r->s : v);
  }
  if (total < 0 || *count >= total) return OK;
  if (p.n > kWideLimit) {
    // Too large to check in 113 bits: the count stands.
  } else {
    // A root found once may be multiple: identical sections make roots of
    // multiplicity m, which the search in double sees as one and QZ spreads
    // over eps^(1/m). The determinant's winding in 113 bits round the root
    // counts them (their spread there is eps113^(1/m), 1e-4 at m = 8): on
    // the smallest of the circles 1e-4, 1e-3 and 1e-2 of |s| that holds no
    // other root found and no conjugate and that can be followed, turns
    // beyond the roots recorded inside are roots of the cluster, placed
    // at its centre by Newton steps for that multiplicity.
    auto multiplicities = [&]() -> int {
    for (PZtrial* r = *list; r && *count < total; r = r->next) {
      if (r->s == 0.0) continue;
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      const bool real = r->s.imag() == 0.0;
      // The centre: the mean of QZ's eigenvalues about the root (a
      // cluster's mean is as well conditioned as a simple root), when more
      // than one lies within 3 %.
      cplx centre = 0.0;
      int near = 0;
      for (const cplx& z : seeds)
        if (std::abs(z - r->s) < 3e-2 * std::abs(r->s)) {
          centre += z;
          ++near;
        }
      // No more eigenvalues about the root than roots recorded there: nothing
      // says it is multiple.
      if (near <= recordedWithin(*list, r->s, 3e-2 * std::abs(r->s))) continue;
      centre = near > 1 ? onAxisOf(r->s, centre / static_cast<double>(near)) : r->s;
      for (const double size : {1e-4, 1e-3, 1e-2}) {
        const double rho = size * std::abs(r->s);
        if (!real && rho >= 0.5 * r->s.imag()) break;
        if (!aloneWithin(*list, r, 2.0 * rho)) break;
        int winding = 0;
        bool resolved = false;
        if (std::abs(centre - r->s) > 0.5 * rho) continue;
        steadyWinding(p, centre, rho, &winding, &resolved);
        if (!resolved) continue;
        // Never beyond the highest multiplicity the exact count allows: a
        // circle that holds distinct roots close together is no multiple
        // root, and they are placed one by one; unless all of them lie
        // within 1e-6 of the root (the circle of that size about it holds
        // them), where listing them there is as close as each is placed.
        const int room = (total - *count) / (real ? 1 : 2);
        if (winding - r->multiplicity > highest - r->multiplicity && room > 0) {
          const double tight = 1e-6 * std::abs(r->s);
          if (!real && tight >= 0.5 * r->s.imag()) break;
          steadyWinding(p, r->s, tight, &winding, &resolved);
          const int more = resolved ? std::min(winding - r->multiplicity, room) : 0;
          if (more > 0) {
            r->multiplicity += more;
            *count += real ? more : 2 * more;
          }
          break;
        }
        const int more = std::min({winding - r->multiplicity, room, highest - r->multiplicity});
        if (more > 0) {
          cplx v;
          const int m = r->multiplicity + more;
          if (PZwideNewton(p, centre, m, 40, real, &v) && std::abs(v - centre) < rho) centre = v;
          if (smaller(p, centre, r->s)) r->s = centre;
          r->multiplicity = m;
          *count += real ? more : 2 * more;
        }
        break;
      }
    }
      return OK;
    };
    if (int rc = multiplicities(); rc != OK) return rc;
    const std::vector<cplx> found = listedRoots(*list);
    std::vector<OpenSeed> open;
    for (const cplx& z : unmatched(seeds, found)) open.push_back({z, 0, 0});
    // Clusters: seeds within 1% of each other, taken together.
    for (size_t i = 0; i < open.size(); ++i) open[i].cluster = static_cast<int>(i);
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 0; i < open.size(); ++i)
        for (size_t j = 0; j < open.size(); ++j) {
          const double d = std::abs(open[i].z - open[j].z);
          if (open[i].cluster < open[j].cluster &&
              d <= 1e-2 * std::max(std::abs(open[i].z), std::abs(open[j].z)) + 1e-9) {
            open[j].cluster = open[i].cluster;
            changed = true;
          }
        }
    }
    auto otherOpenWithin = [&](size_t self, cplx c, double rho) {
      for (size_t j = 0; j < open.size(); ++j) {
        if (j == self || open[j].state != 0) continue;
        if (open[j].z == std::conj(open[self].z)) continue;
        if (std::abs(open[j].z - c) < rho) return true;
      }
      return false;
    };
    PZpencil mirrored;   // the pencil in the reverse order, made when first needed
    // Whether secant steps from v on the determinant formed in the reverse
    // order (other roundings) end at v too.
    auto unmoved = [&](cplx v, const std::vector<cplx>& known) {
      if (mirrored.n == 0) {
        mirrored = p;
        if (mirrored.order.empty())
          for (int k = 0; k < p.n; ++k) mirrored.order.push_back(k);
        std::reverse(mirrored.order.begin(), mirrored.order.end());
      }
      cplx again;
      (void)PZwideSecant(mirrored, v, 60, false, &again, atZero, &known);
      return std::abs(again - v) <= 1e-10 * std::abs(v);
    };
    // Each seed by itself (those in the upper half plane or on the axis;
    // a pair's lower half follows).
    for (size_t i = 0; i < open.size() && *count < total; ++i) {
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      OpenSeed& o = open[i];
      if (o.z.imag() < 0.0) continue;
      cplx centre = o.z;
      cplx v;
      // Newton steps on the determinant without its roots at 0 go where
      // they go: a seed QZ smeared over eps^(1/m) of a cluster at 0 is far
      // from the root it stands for, and the winding below judges the
      // place they reach.
      // The roots recorded, but those at 0: atZero takes them out.
      std::vector<cplx> known = listedRoots(*list);
      known.erase(std::remove(known.begin(), known.end(), cplx{}), known.end());
      const bool rest = PZwideSecant(p, o.z, 60, false, &v, atZero, &known);
      if (std::isfinite(v.real()) && std::isfinite(v.imag()) && v != 0.0) centre = v;
      if (rest && v != 0.0) {
        // The steps came to rest on a root of the determinant (the roots
        // recorded divided out): placed there when it stands clear of
        // every root recorded, else the winding below judges.
        const cplx at = std::fabs(v.imag()) <= 1e-6 * std::abs(v) ? cplx{v.real(), 0.0}
                                                                  : cplx{v.real(), std::fabs(v.imag())};
        bool clear = *count + (at.imag() != 0.0 ? 2 : 1) <= total;
        for (const cplx& k : known)
          if (std::abs(k - at) <= 1e-9 * std::abs(at)) clear = false;
        // Steps on the determinant formed in the reverse order (other
        // roundings) end there too: a root does not move with the rounding;
        // where rounding makes the roots (a level stretch of noise on a
        // pencil that amplifies rounding beyond 113 bits, or the ring of
        // eps^(1/m) into which it splits a root of multiplicity m) the
        // steps stop elsewhere.
        if (clear && !unmoved(v, known)) clear = false;
        if (clear) {
          // And the winding there, where it can be followed: secant steps on
          // the determinant divided by the roots recorded can come to rest
          // where it has no root (a root recorded slightly off leaves a
          // dipole; the two orders of elimination share it). Where it shows
          // none, the steadier windings below decide. The circle starts
          // with 8 points: a simple root turns each arc by 45 degrees, a
          // pair straddling the axis by 90 (then halved); a multiple root's
          // turns beyond four per arc are lost, never gained, and a root
          // that shows too few goes to the steadier windings too. (32 cost
          // a Butterworth ladder of order 81 half its run again.)
          const double rho = 1e-6 * std::abs(at) + 1e-9;
          int winding = 0;
          bool resolved = false;
          if (aloneAt(*list, at, 2.0 * rho)) PZwideWinding(p, at, rho, &winding, &resolved, 8);
          const int need = at.imag() != 0.0 && rho > at.imag() ? 2 : 1;
          if (resolved && winding - recordedWithin(*list, at, rho) < need) clear = false;
        }
        if (clear) {
          addRoot(list, at);
          *count += at.imag() != 0.0 ? 2 : 1;
          o.state = 1;
          continue;
        }
      }
      bool decided = false;
      for (const double size : {1e-6, 1e-4}) {
        const double rho = size * std::abs(centre) + 1e-9;
        const cplx c = centre.imag() < 0.0 ? std::conj(centre) : centre;
        const cplx at = std::fabs(c.imag()) <= rho ? cplx{c.real(), 0.0} : c;
        if (otherOpenWithin(i, at, rho)) break;
        int winding = 0;
        bool resolved = false;
        steadyWinding(p, at, rho, &winding, &resolved);
        if (!resolved) continue;
        decided = true;
        const int need = at.imag() != 0.0 && rho > at.imag() ? 2 : 1;
        if (winding - recordedWithin(*list, at, rho) >= need && *count + (at.imag() != 0.0 ? 2 : 1) <= total) {
          if (!unmoved(at, known)) {
            // A root that moves with the rounding: one of a multiple
            // root's ring, which its cluster places at its centre.
            decided = false;
            break;
          }
          addRoot(list, at);
          *count += at.imag() != 0.0 ? 2 : 1;
          o.state = 1;
        } else if (std::abs(o.z - at) < rho || std::abs(std::conj(o.z) - at) < rho) {
          o.state = 2;
        } else {
          // The steps left the seed and found nothing where they ended
          // (the rounding of a multiple root scatters them over a ring
          // about it): that says nothing of the seed; its cluster judges.
          decided = false;
        }
        break;
      }
      if (!decided) o.state = 3;
    }
    // Seeds not decided by themselves: their cluster as a whole.
    for (size_t i = 0; i < open.size() && *count < total; ++i) {
      if (gFrontEnd->stop_test && gFrontEnd->stop_test(job) != 0) return ERR_PAUSE;
      if (static_cast<int>(i) != open[i].cluster) continue;
      std::vector<size_t> members;
      for (size_t j = 0; j < open.size(); ++j)
        if (open[j].cluster == open[i].cluster && open[j].state != 1 && open[j].state != 2) members.push_back(j);
      if (members.size() < 2) continue;
      cplx centre = 0.0;
      for (const size_t j : members) centre += open[j].z;
      centre /= static_cast<double>(members.size());
      double spread = 0.0;
      for (const size_t j : members) spread = std::max(spread, std::abs(open[j].z - centre));
      const double rho = 2.0 * spread + 1e-6 * std::abs(centre) + 1e-9;
      if (centre.imag() < -rho) continue;   // the mirror of a cluster above the axis
      const bool real = std::fabs(centre.imag()) <= rho;
      if (real) centre = centre.real();
      bool clash = false;
      for (size_t j = 0; j < open.size(); ++j)
        if (open[j].cluster != open[i].cluster && open[j].state == 0 && std::abs(open[j].z - centre) < rho)
          clash = true;
      if (clash) continue;
      int winding = 0;
      bool resolved = false;
      steadyWinding(p, centre, rho, &winding, &resolved);
      if (!resolved) continue;
      const int inside = winding - recordedWithin(*list, centre, rho);
      const int roots = inside;   // a complex cluster's circle holds no conjugate: each is a pair
      if (roots > highest) continue;   // distinct roots: not one multiple root at the centre
      for (const size_t j : members) open[j].state = 2;
      if (roots <= 0) continue;
      cplx v;
      if (PZwideNewton(p, centre, roots, 40, real, &v) && std::abs(v - centre) < rho) centre = v;
      for (int k = 0; k < roots; ++k) addRoot(list, centre);
      *count += real ? roots : 2 * roots;
      for (const size_t j : members) open[j].state = 1;
    }
    if (int rc = multiplicities(); rc != OK) return rc;
    if (int rc = knownMultiple(p, list, count, total, atZero, known, open); rc != OK) return rc;
    // A seed below the axis shares the verdict on its conjugate above.
    for (OpenSeed& o : open) {
      if (o.z.imag() >= 0.0) continue;
      const OpenSeed* mirror = nullptr;
      for (const OpenSeed& q : open)
        if (q.z.imag() > 0.0 && (!mirror || std::abs(q.z - std::conj(o.z)) < std::abs(mirror->z - std::conj(o.z))))
          mirror = &q;
      if (mirror && std::abs(mirror->z - std::conj(o.z)) <= 1e-9 * std::abs(o.z)) o.state = mirror->state;
    }
    // The seeds still open are named; they never lower the count.
    std::vector<cplx> noisy;
    for (const OpenSeed& o : open)
      if ((o.state == 0 || o.state == 3) && o.z.imag() >= 0.0) noisy.push_back(o.z);
    if (*count >= total) return OK;
    for (const cplx& s : noisy) {
      char line[220];
      std::snprintf(line, sizeof line,
                    "%s near %.4g%+.4gj rad/s left out: the determinant there is rounding noise in double "
                    "precision and in 113-bit arithmetic",
                    kind == PZ_POLES ? "Pole" : "Zero", s.real(), s.imag());
      CKTprintMessage(MSG_WARNING, line);
    }
  }
  return OK;
}

// Last, every root in doubt (one the polish could not place, or a multiple
// root no eigenvalue of QZ confirms to 1e-8) is checked on the determinant
// in 113 bits: on the smallest of the circles
// 1e-6 and 1e-4 of |s| about it that holds no other root listed (nor its
// conjugate) and whose winding is steady, fewer turns than the root's
// multiplicity mean the circuit has no root there (the search took a
// level stretch of rounding for one): it leaves the list, and the count
// found falls, not the count the circuit has.
void verifyRoots(const PZpencil& p, PZtrial** list, int* count,
                 const std::vector<std::pair<PZtrial*, cplx>>& doubt) {
  if (p.n > kWideLimit) return;
  for (const auto& [r, v] : doubt) {
    for (const double size : {1e-6, 1e-4}) {
      const double rho = size * std::abs(r->s);
      if (r->s.imag() != 0.0 && rho >= 0.5 * r->s.imag()) break;
      if (!aloneWithin(*list, r, 2.0 * rho)) break;
      int winding = 0;
      bool resolved = false;
      steadyWinding(p, r->s, rho, &winding, &resolved);
      if (!resolved) continue;
      if (winding < r->multiplicity) {
        // Not there. Where the polish's steps ended, alone, a root the
        // winding shows (and no root recorded) takes its place.
        const double near = 1e-6 * std::abs(v);
        if (r->multiplicity == 1 && v != r->s && std::isfinite(v.real()) && std::isfinite(v.imag()) &&
            (v.imag() == 0.0) == (r->s.imag() == 0.0) && (v.imag() == 0.0 || near < 0.5 * v.imag())) {
          const cplx old = r->s;
          r->s = v;
          int there = 0;
          bool steady = false;
          if (aloneWithin(*list, r, 2.0 * near)) steadyWinding(p, v, near, &there, &steady);
          if (steady && there >= 1 && recordedWithin(*list, v, near) == 1) break;
          r->s = old;
        }
        *count -= (r->s.imag() != 0.0 ? 2 : 1) * r->multiplicity;
        if (r->prev) r->prev->next = r->next;
        else *list = r->next;
        if (r->next) r->next->prev = r->prev;
        delete r;
      } else if (size > 1e-6 && r->multiplicity == 1) {
        // There, but confirmed only on the wider circle: the root lies
        // within it, not within 1e-6 of where it is listed. Newton steps in
        // 113 bits place it where a circle of 1e-7 about them turns once.
        cplx w;
        if (PZwideNewton(p, r->s, 1, 12, r->s.imag() == 0.0, &w) && std::abs(w - r->s) < rho &&
            (r->s.imag() == 0.0 || w.imag() > 0.0)) {
          const double tight = 1e-7 * std::abs(w);
          int there = 0;
          bool steady = false;
          if (r->s.imag() == 0.0 || tight < 0.5 * w.imag()) steadyWinding(p, w, tight, &there, &steady);
          if (steady && there == 1) r->s = w;
        }
      }
      break;
    }
  }
}

}  // namespace

int completeRoots(EngineCircuit* circuit, PZjob* job, int kind, const Count& count, Found* found) {
  if (int rc = fromSeeds(circuit, job, count.pencil, &found->roots, &found->count, count.total, count.seeds,
                         &found->loose);
      rc != OK)
    return rc;
  std::vector<std::pair<PZtrial*, cplx>> doubt;
  if (int rc = inWideArithmetic(job, kind, count.pencil, &found->roots, &found->count, count.total, count.atZero,
                                count.multiple ? &count.multiplicities : nullptr,
                                count.seeds, &doubt);
      rc != OK)
    return rc;
  verifyRoots(count.pencil, &found->roots, &found->count, doubt);
  return OK;
}

}  // namespace pz
