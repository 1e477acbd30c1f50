// Rectifiers at the default settings, at print steps from a ten-thousandth
// of the run to the whole run: each runs to its stop time, no point stands
// where a junction's equation cannot put it, and every point lies within 5 %
// of the peak of the circuit's own equations integrated here with a fine
// fixed step. Steps of milliseconds that reached over a diode turning off
// used to carry the charging current on through the whole step, lifting a
// 10 V half-wave rectifier's output to 13.5 V. A time point whose node
// voltages had settled while a diode's current still moved by far more than
// the tolerances used to be accepted: a blocking diode carried half an ampere
// backwards and the load followed the source to -1000 V, or the run ended
// "Timestep too small" at a time that depended on the print step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

// -- An independent integration of a rectifier's equations: node voltages
// and source currents by modified nodal analysis, the trapezoidal rule at a
// fixed step of a two-thousandth of the source's period, Newton's method with
// the junction voltage limited per iteration, dense Gaussian elimination
// (a five-hundredth of the period in the sanitized builds).
// Diodes are i = IS (exp(v / (N Vt)) - 1) + gmin v behind RS; their junction
// charges are left out (at most a few microcoulombs here, under 0.05 % of
// the peak on the loads' capacitors).

struct Element {
  char kind;        // 'R', 'C', 'D', 'V' or 'I' (a sine of amplitude value at 50 Hz, a current
                    // into b for 'I')
  const char* a;    // positive node ("0" is ground)
  const char* b;
  double value;     // ohms, farads, IS or amplitude
  double n = 1.0;   // emission coefficient
  double rs = 0.0;  // series resistance
};

constexpr double kVt = 1.3806226e-23 * 300.15 / 1.6021918e-19;
constexpr double kGmin = 1e-12;
constexpr double kFrequency = 50.0;

struct Reference {
  std::vector<double> time;
  std::vector<double> out;  // v(plus) - v(minus)
  double at(double t) const {
    const auto k = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(
        std::upper_bound(time.begin(), time.end(), t) - time.begin(), 1, static_cast<std::ptrdiff_t>(time.size()) - 1));
    const double w = (t - time[k - 1]) / (time[k] - time[k - 1]);
    return out[k - 1] + w * (out[k] - out[k - 1]);
  }
};

// Solves a x = b in place (partial pivoting); a is n x n, row-major.
void solveDense(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
      std::swap(b[c], b[p]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      if (f == 0.0) continue;
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double sum = b[r];
    for (int k = r + 1; k < n; ++k) sum -= a[r * n + k] * b[k];
    b[r] = sum / a[r * n + r];
  }
}

Reference integrate(const std::vector<Element>& elements, double stop, const char* plus, const char* minus) {
  std::map<std::string, int> node;  // ground is -1
  node["0"] = -1;
  auto index = [&](const std::string& name) {
    const auto it = node.find(name);
    if (it != node.end()) return it->second;
    const int k = static_cast<int>(node.size()) - 1;
    node[name] = k;
    return k;
  };
  struct Placed {
    Element e;
    int a, b, inner, branch;
  };
  std::vector<Placed> parts;
  for (const Element& e : elements) parts.push_back({e, index(e.a), index(e.b), -1, -1});
  for (Placed& p : parts)
    if (p.e.kind == 'D' && p.e.rs > 0.0) p.inner = index(std::string(p.e.a) + "#inner");
  const int nodes = static_cast<int>(node.size()) - 1;
  int n = nodes;
  for (Placed& p : parts)
    if (p.e.kind == 'V') p.branch = n++;

#ifdef NDEBUG
  const double h = 1.0 / kFrequency / 2000.0;
#else
  const double h = 1.0 / kFrequency / 500.0;  // within 0.01 % of the finer step's
#endif
  std::vector<double> x(n, 0.0);
  std::vector<double> capCurrent(parts.size(), 0.0);
  auto v = [&](const std::vector<double>& y, int k) { return k < 0 ? 0.0 : y[k]; };
  Reference ref;
  const int ip = index(plus);
  const int im = index(minus);
  ref.time.push_back(0.0);
  ref.out.push_back(0.0);
  const int steps = static_cast<int>(std::lround(stop / h));
  std::vector<double> a(static_cast<std::size_t>(n) * n);
  std::vector<double> rhs(n);
  for (int step = 1; step <= steps; ++step) {
    const double t = step * h;
    std::vector<double> y = x;
    for (int iteration = 0;; ++iteration) {
      std::fill(a.begin(), a.end(), 0.0);
      std::fill(rhs.begin(), rhs.end(), 0.0);
      auto conductance = [&](int i, int j, double g) {
        if (i >= 0) a[i * n + i] += g;
        if (j >= 0) a[j * n + j] += g;
        if (i >= 0 && j >= 0) {
          a[i * n + j] -= g;
          a[j * n + i] -= g;
        }
      };
      auto current = [&](int i, int j, double c) {  // c flows from i to j inside the element
        if (i >= 0) rhs[i] -= c;
        if (j >= 0) rhs[j] += c;
      };
      for (std::size_t k = 0; k < parts.size(); ++k) {
        const Placed& p = parts[k];
        switch (p.e.kind) {
          case 'R': conductance(p.a, p.b, 1.0 / p.e.value); break;
          case 'C': {
            const double g = 2.0 * p.e.value / h;
            conductance(p.a, p.b, g);
            current(p.a, p.b, -g * (v(x, p.a) - v(x, p.b)) - capCurrent[k]);
            break;
          }
          case 'D': {
            const int anode = p.inner >= 0 ? p.inner : p.a;
            if (p.inner >= 0) conductance(p.a, p.inner, 1.0 / p.e.rs);
            const double nvt = p.e.n * kVt;
            const double vd = v(y, anode) - v(y, p.b);
            const double e = std::exp(vd / nvt);
            const double id = p.e.value * (e - 1.0) + kGmin * vd;
            const double gd = p.e.value * e / nvt + kGmin;
            conductance(anode, p.b, gd);
            current(anode, p.b, id - gd * vd);
            break;
          }
          case 'V': {
            const double value = p.e.value * std::sin(2.0 * M_PI * kFrequency * t);
            if (p.a >= 0) a[p.a * n + p.branch] += 1.0, a[p.branch * n + p.a] += 1.0;
            if (p.b >= 0) a[p.b * n + p.branch] -= 1.0, a[p.branch * n + p.b] -= 1.0;
            rhs[p.branch] = value;
            break;
          }
          case 'I': current(p.a, p.b, p.e.value * std::sin(2.0 * M_PI * kFrequency * t)); break;
        }
      }
      std::vector<double> next = rhs;
      solveDense(a, next, n);
      // Newton's step is shortened so that no junction voltage rises past
      // half a volt by more than the logarithm of the rise in N Vt (from a
      // reverse bias, to N Vt ln(v / N Vt)).
      double scale = 1.0;
      for (const Placed& p : parts) {
        if (p.e.kind != 'D') continue;
        const int anode = p.inner >= 0 ? p.inner : p.a;
        const double nvt = p.e.n * kVt;
        const double old = v(y, anode) - v(y, p.b);
        const double rise = v(next, anode) - v(next, p.b) - old;
        const double fresh = old + rise;
        if (rise <= 2.0 * nvt || fresh <= 0.5) continue;
        const double limited = old > 0.0 ? old + nvt * std::log1p(rise / nvt) : nvt * std::log(fresh / nvt);
        scale = std::min(scale, (limited - old) / rise);
      }
      for (int k = 0; k < n; ++k) next[k] = y[k] + scale * (next[k] - y[k]);
      double change = 0.0;
      for (int k = 0; k < nodes; ++k) change = std::max(change, std::fabs(next[k] - y[k]) / (1.0 + std::fabs(next[k])));
      y = next;
      // Where the nodes float on megohms the rounding of the solve leaves some
      // millivolts of play at a kilovolt (a thousandth of a percent).
      if (change < 1e-9 || (iteration > 20 && change < 1e-5)) break;
      if (iteration > 200) {
        ADD_FAILURE() << "the reference's Newton iteration does not converge at " << t;
        return ref;
      }
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const Placed& p = parts[k];
      if (p.e.kind != 'C') continue;
      const double g = 2.0 * p.e.value / h;
      capCurrent[k] = g * ((v(y, p.a) - v(y, p.b)) - (v(x, p.a) - v(x, p.b))) - capCurrent[k];
    }
    x = y;
    ref.time.push_back(t);
    ref.out.push_back(v(x, ip) - v(x, im));
  }
  return ref;
}

struct Rectifier {
  const char* name;
  const char* circuit;  // without its .tran card
  double stop;          // seconds
  const char* plus;     // the output, v(plus) - v(minus)
  const char* minus;    // "" for ground
  double peak;          // the largest output the circuit can reach
  std::vector<Element> elements;  // the same circuit for the reference
};

const Rectifier kRectifiers[] = {
    {"half-wave 10 V",
     "half-wave\nv1 a 0 sin(0 10 50)\nd1 a p dm\nrl p 0 10k\ncl p 0 1u\n.model dm d is=1e-14 rs=1\n", 0.2, "p", "",
     10.0,
     {{'V', "a", "0", 10.0}, {'D', "a", "p", 1e-14, 1.0, 1.0}, {'R', "p", "0", 10e3}, {'C', "p", "0", 1e-6}}},
    {"half-wave 1 kV",
     "half-wave\nv1 a 0 sin(0 1000 50)\nd1 a p dm\nrl p 0 10k\ncl p 0 1u\n.model dm d is=1e-14 rs=1\n", 0.2, "p",
     "", 1000.0,
     {{'V', "a", "0", 1000.0}, {'D', "a", "p", 1e-14, 1.0, 1.0}, {'R', "p", "0", 10e3}, {'C', "p", "0", 1e-6}}},
    {"bridge 325 V",
     "bridge\nv1 a b sin(0 325 50)\nrgnd b 0 1meg\nd1 a p d4007\nd2 b p d4007\nd3 n a d4007\nd4 n b d4007\n"
     "cl p n 100u\nrl p n 2.2k\nrref n 0 1meg\n"
     ".model d4007 d is=7.02767e-09 rs=0.0341512 n=1.80803 tt=4.32e-06 cjo=1.86e-11 vj=0.865 m=0.386 bv=1000 "
     "ibv=1e-5\n",
     1.0, "p", "n", 325.0,
     {{'V', "a", "b", 325.0}, {'R', "b", "0", 1e6}, {'D', "a", "p", 7.02767e-09, 1.80803, 0.0341512},
      {'D', "b", "p", 7.02767e-09, 1.80803, 0.0341512}, {'D', "n", "a", 7.02767e-09, 1.80803, 0.0341512},
      {'D', "n", "b", 7.02767e-09, 1.80803, 0.0341512}, {'C', "p", "n", 100e-6}, {'R', "p", "n", 2.2e3},
      {'R', "n", "0", 1e6}}},
    {"bridge 1 kV",
     "bridge\nv1 a b sin(0 1000 50)\nrgnd b 0 1meg\nd1 a p dm\nd2 b p dm\nd3 n a dm\nd4 n b dm\nrl p n 10k\n"
     "cl p n 1u\nrref n 0 1meg\n.model dm d is=1e-14 rs=0.01\n",
     2.0, "p", "n", 1000.0,
     {{'V', "a", "b", 1000.0}, {'R', "b", "0", 1e6}, {'D', "a", "p", 1e-14, 1.0, 0.01}, {'D', "b", "p", 1e-14, 1.0, 0.01},
      {'D', "n", "a", 1e-14, 1.0, 0.01}, {'D', "n", "b", 1e-14, 1.0, 0.01}, {'R', "p", "n", 10e3}, {'C', "p", "n", 1e-6},
      {'R', "n", "0", 1e6}}},
    {"doubler 10 V",
     "doubler\nv1 a 0 sin(0 10 50)\nc1 a m 10u\nd1 0 m dm\nd2 m p dm\nc2 p 0 10u\nrl p 0 10k\n"
     ".model dm d is=1e-14 rs=1\n",
     0.2, "p", "", 20.0,
     {{'V', "a", "0", 10.0}, {'C', "a", "m", 10e-6}, {'D', "0", "m", 1e-14, 1.0, 1.0}, {'D', "m", "p", 1e-14, 1.0, 1.0},
      {'C', "p", "0", 10e-6}, {'R', "p", "0", 10e3}}},
};

TEST(Rectifiers, RunToTheirStopTimeWithinFivePercentOfTheirEquationsAtEveryPrintStep) {
#ifdef NDEBUG
  const std::vector<double> shares = {1e-4, 1e-3, 5e-3, 0.1, 1.0};
#else
  const std::vector<double> shares = {1e-4, 1.0};
#endif
  for (const Rectifier& r : kRectifiers) {
    const Reference ref = integrate(r.elements, r.stop, r.plus, *r.minus ? r.minus : "0");
    ASSERT_GT(ref.time.size(), 1u);
    for (const double share : shares) {
      char card[96];
      std::snprintf(card, sizeof card, ".tran %.17g %.17g\n.end\n", share * r.stop, r.stop);
      SCOPED_TRACE(std::string(r.name) + ": " + card);
      Deck d(std::string(r.circuit) + card);
      ASSERT_EQ(d.run(), 0) << d.log;
      EXPECT_EQ(d.log.find("Timestep too small"), std::string::npos) << d.log;
      EXPECT_EQ(d.log.find("convTest"), std::string::npos);
      const DataPlot* p = d.plot("TRAN");
      ASSERT_NE(p, nullptr);
      const DataVector* plus = Deck::vector(p, r.plus);
      ASSERT_NE(plus, nullptr);
      const int n = plus->sample_count;
      ASSERT_GT(n, 10);
      EXPECT_NEAR(vec_real(p->plot_scale, n - 1), r.stop, 1e-9 * r.stop);
      // The diodes block every current that would charge the load the other
      // way: the output never goes below zero by more than the rounding.
      // Nor above the most the circuit can reach.
      double lowest = 0.0;
      double highest = 0.0;
      double worst = 0.0;
      double worstAt = 0.0;
      for (int i = 0; i < n; ++i) {
        const double minus = *r.minus ? Deck::real(p, r.minus, i) : 0.0;
        const double out = vec_real(plus, i) - minus;
        lowest = std::min(lowest, out);
        highest = std::max(highest, out);
        const double t = vec_real(p->plot_scale, i);
        const double off = std::fabs(out - ref.at(t));
        if (off > worst) worst = off, worstAt = t;
      }
      EXPECT_GT(lowest, -1e-6 * r.peak);
      EXPECT_LT(highest, r.peak);
      EXPECT_LT(worst, 0.05 * r.peak) << "at " << worstAt;
    }
  }
}

// How far a deck's output v(p) lies from its reference over the run: its
// worst distance (and where), its lowest and highest values. The run must
// reach its stop time.
struct Off {
  double worst = 0.0, worstAt = 0.0;
  double lowest = 0.0, highest = 0.0;
};

Off runAgainst(const std::string& text, const Reference& ref, double stop) {
  Off off;
  Deck d(text);
  EXPECT_EQ(d.run(), 0) << d.log;
  const DataPlot* p = d.plot("TRAN");
  if (p == nullptr) {
    ADD_FAILURE() << "no transient plot";
    return off;
  }
  const int samples = p->plot_scale->sample_count;
  EXPECT_NEAR(vec_real(p->plot_scale, samples - 1), stop, 1e-9 * stop);
  for (int i = 0; i < samples; ++i) {
    const double t = vec_real(p->plot_scale, i);
    const double out = Deck::real(p, "p", i);
    off.lowest = std::min(off.lowest, out);
    off.highest = std::max(off.highest, out);
    const double distance = std::fabs(out - ref.at(t));
    if (distance > off.worst) off.worst = distance, off.worstAt = t;
  }
  return off;
}

// Half-wave rectifiers drawn at random (a seeded sweep): amplitude 1 V to
// 1 kV, load 100 ohm to 100 kohm beside 0.1 to 100 uF, diodes of is 1e-15 to
// 1e-8 with rs 0.01 to 10 ohm and n 1 to 2, at the default settings of a
// ten-period run and its whole run as print step: within 5 % of the peak of
// their own equations, never above the peak nor below zero.
TEST(Rectifiers, RandomHalfWaveRectifiersStayWithinFivePercentOfTheirEquations) {
#ifdef NDEBUG
  const int count = 12;
#else
  const int count = 2;
#endif
  std::mt19937_64 random(109);
  auto logUniform = [&](double lo, double hi) {
    return lo * std::pow(hi / lo, std::uniform_real_distribution<double>(0.0, 1.0)(random));
  };
  for (int k = 0; k < count; ++k) {
    const double amplitude = logUniform(1.0, 1000.0);
    const double load = logUniform(100.0, 1e5);
    const double cap = logUniform(1e-7, 1e-4);
    const double is = logUniform(1e-15, 1e-8);
    const double rs = logUniform(0.01, 10.0);
    const double n = 1.0 + std::uniform_real_distribution<double>(0.0, 1.0)(random);
    char text[512];
    std::snprintf(text, sizeof text,
                  "half-wave\nv1 a 0 sin(0 %.17g 50)\nd1 a p dm\nrl p 0 %.17g\ncl p 0 %.17g\n"
                  ".model dm d is=%.17g rs=%.17g n=%.17g\n.tran 0.2 0.2\n.end\n",
                  amplitude, load, cap, is, rs, n);
    SCOPED_TRACE(text);
    const Reference ref = integrate(
        {{'V', "a", "0", amplitude}, {'D', "a", "p", is, n, rs}, {'R', "p", "0", load}, {'C', "p", "0", cap}}, 0.2,
        "p", "0");
    ASSERT_GT(ref.time.size(), 1u);
    const Off off = runAgainst(text, ref, 0.2);
    EXPECT_GT(off.lowest, -1e-6 * amplitude);
    EXPECT_LT(off.highest, amplitude);
    EXPECT_LT(off.worst, 0.05 * amplitude) << "at " << off.worstAt;
  }
}

// A current source's sine limits the step as a voltage source's does: a
// rectifier it drives through 1 kohm (its whole conduction some 4 ms of the
// 20 ms period) follows its equations within 1 % of its output's peak at
// every print step, where steps of milliseconds across a conduction left it
// 2-3 % off.
TEST(Rectifiers, RectifierFedByACurrentSineFollowsItsEquationsWithinOnePercent) {
#ifdef NDEBUG
  const std::vector<double> shares = {1e-4, 1e-2, 1.0};
#else
  const std::vector<double> shares = {1.0};
#endif
  const Reference ref = integrate({{'I', "0", "a", 20e-3},
                                   {'R', "a", "0", 1e3},
                                   {'D', "a", "p", 1e-14, 1.8, 1.0},
                                   {'C', "p", "0", 10e-6},
                                   {'R', "p", "0", 10e3}},
                                  0.2, "p", "0");
  ASSERT_GT(ref.time.size(), 1u);
  const double peak = *std::max_element(ref.out.begin(), ref.out.end());
  ASSERT_GT(peak, 10.0);
  for (const double share : shares) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "current-fed\ni1 0 a sin(0 20m 50)\nra a 0 1k\nd1 a p dm\nc1 p 0 10u\nrl p 0 10k\n"
                  ".model dm d is=1e-14 rs=1 n=1.8\n.tran %.17g 0.2\n.end\n",
                  share * 0.2);
    SCOPED_TRACE(text);
    const Off off = runAgainst(text, ref, 0.2);
    EXPECT_LT(off.worst, 0.01 * peak) << "at " << off.worstAt;
  }
}

}  // namespace
