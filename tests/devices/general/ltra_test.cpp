// Lossy transmission line: the line mathematics against reference values,
// set-up messages and line kinds, and the RLC, RC, LC and RG lines in DC, AC
// and transient against closed forms (the RC step against its erfc image
// series, the LC line against the lossless travelling wave); re-runs and the
// shared time list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "devices/general/ltra/ltradefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

using C = std::complex<double>;
constexpr double kPi = 3.141592653589793;

TEST(LossyLineMath, BesselErfcAndWeightsAgainstReferences) {
  for (double x : {0.0, 0.5, 2.0, 3.7499, 3.75, 6.0, 20.0}) {
    SCOPED_TRACE(x);
    const double i0 = std::cyl_bessel_i(0.0, x), i1 = std::cyl_bessel_i(1.0, x);
    EXPECT_NEAR(LTRAbesselI0(x), i0, 2e-7 * i0 * (x < 3.75 ? 1 : 1) + 1e-7 * i0);
    EXPECT_NEAR(LTRAbesselI1(x), i1, 3e-7 * i0);
    EXPECT_NEAR(LTRAbesselI1(-x), -LTRAbesselI1(x), 0.0);
    EXPECT_NEAR(LTRAbesselI1x(x), x == 0 ? 0.5 : i1 / x, 3e-7 * (x == 0 ? 1 : i0 / x));
    EXPECT_NEAR(LTRAerfc(x / 4), std::erfc(x / 4), 1.5e-7);
  }
  // h2 at t = T is T alpha^2 exp(-beta T) / 2; below T it is 0.
  EXPECT_NEAR(LTRAh2(2e-9, 2e-9, 1e8, 1e8), 2e-9 * 1e16 * std::exp(-0.2) / 2, 1e-12 * 1e7);
  EXPECT_EQ(LTRAh2(1e-9, 2e-9, 1e8, 1e8), 0.0);
  double w1 = -1, w2 = -1, w3 = -1;
  ASSERT_EQ(LTRAquadCoeffs(2.0, 1.0, 2.0, 4.0, &w1, &w2, &w3), 0);
  EXPECT_EQ(w2, 1.0);
  EXPECT_EQ(w1 + w3, 0.0);
  w1 = w2 = w3 = -7;
  EXPECT_EQ(LTRAquadCoeffs(2.5, 1.0, 1.0, 4.0, &w1, &w2, &w3), 1);
  EXPECT_EQ(w1, -7);
  // A quadratic is reproduced exactly: y = x^2 at 1, 2, 4, read at 3.
  ASSERT_EQ(LTRAquadCoeffs(3.0, 1.0, 2.0, 4.0, &w1, &w2, &w3), 0);
  EXPECT_NEAR(w1 * 1 + w2 * 4 + w3 * 16, 9.0, 1e-12);
  // Double integral of the line y = 1 + 2 (x - 1) from base 0: closed form.
  auto f2 = [](double x) { return x * x * x / 3.0 - x * x / 2.0; };  // integral of integral of (2u - 1) from 0
  EXPECT_NEAR(LTRAint2Linear(0.5, 2.0, 0.0, 1.0, 3.0, 1.0, 2.0), f2(2.0) - f2(0.5), 1e-12);
  EXPECT_EQ(LTRAcolinear(0, 1, 1, 2, 2, 3, 1e-3, 1e-12), 1);
  EXPECT_EQ(LTRAcolinear(0, 1, 1, 3, 2, 3, 1e-3, 1e-12), 0);
}

// Source v1 behind `rs` ohm into port 1 ("in"); port 2 ("out") loaded by
// `load` ohm (open when < 0). The line's model: r, l, g, c per metre, len.
struct LossyBench {
  lin::Bench b;
  int src, in, out;
  InstanceRecord* vsrc;
  ModelRecord* model;
  InstanceRecord* line;
  // swapped: port 2 at "in", port 1 at "out".
  LossyBench(double r, double l, double g, double c, double len, double rs, double load, bool swapped = false) {
    src = b.node("src");
    in = b.node("in");
    out = b.node("out");
    vsrc = b.add("Vsource", "v1", {src, 0});
    EXPECT_EQ(b.set(vsrc, VSRC_AC_MAG, 1.0), OK);
    if (rs > 0) {
      EXPECT_EQ(b.set(b.add("Resistor", "rs", {src, in}), 1, rs), OK);
    } else {
      EXPECT_EQ(b.set(b.add("Vsource", "vshort", {src, in}), VSRC_DC, 0.0), OK);
    }
    model = b.model("LTRA", "lossy");
    const std::pair<int, double> values[] = {
        {LTRA_MOD_R, r}, {LTRA_MOD_L, l}, {LTRA_MOD_G, g}, {LTRA_MOD_C, c}, {LTRA_MOD_LEN, len}};
    for (auto [id, x] : values) {
      if (x >= 0) {
        EXPECT_EQ(b.setModel(model, id, x), OK);
      }
    }
    line = swapped ? b.add("LTRA", "t1", {out, 0, in, 0}, "lossy") : b.add("LTRA", "t1", {in, 0, out, 0}, "lossy");
    if (load > 0) {
      EXPECT_EQ(b.set(b.add("Resistor", "rl", {out, 0}), 1, load), OK);
    }
  }
  void step(double rise, double delay = 0.0) {
    EXPECT_EQ(b.setList(vsrc, VSRC_PULSE, {0.0, 1.0, delay, rise, rise, 1.0, 2.0}), OK);
  }
  double dc() {
    EXPECT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
    return b.v(out);
  }
};

double valueAt(const lin::Plot& p, const std::string& name, double t) {
  const int col = p.column(name);
  for (std::size_t k = 1; k < p.scale.size(); ++k) {
    if (p.scale[k] >= t) {
      const double a = (t - p.scale[k - 1]) / (p.scale[k] - p.scale[k - 1]);
      return p.real[k - 1][col] + a * (p.real[k][col] - p.real[k - 1][col]);
    }
  }
  return p.real.back()[col];
}

TEST(LossyLine, SetUpMessagesAndLineKinds) {
  struct Case {
    const char* what;
    double r, l, g, c, len;
    int code;
    int kind;
    std::vector<std::string> messages;
  };
  const std::string w = "Warning: lossy: lossy line ", f = "Fatal error: lossy: ";
  const Case cases[] = {
      {"rlc", 1, 1e-7, -1, 1e-10, 1, OK, LTRA_RLC, {}},
      {"lc", 0, 1e-7, -1, 1e-10, 1, OK, LTRA_LC, {}},
      {"rc", 1, -1, -1, 1e-10, 1, OK, LTRA_RC, {w + "series inductance not given, assumed zero"}},
      {"rg without c goes on with a warning", 1, -1, 1e-3, -1, 1, OK, LTRA_RG,
       {w + "parallel capacitance not given, assumed zero"}},
      {"rl", 1, 1e-7, -1, -1, 1, ERR_UNSUPPORTED, LTRA_RL,
       {w + "parallel capacitance not given, assumed zero", f + "RL line not supported yet"}},
      {"g with l", 0, 1e-7, 1e-3, 1e-10, 1, ERR_UNSUPPORTED, LTRA_NONE,
       {f + "Nonzero G (except RG) line not supported yet"}},
      {"only c", -1, -1, -1, 1e-10, 1, ERR_BAD_VALUE, LTRA_NONE,
       {w + "series resistance not given, assumed zero", f + "At least two of R,L,G,C must be specified and nonzero"}},
      {"no length", 1, 1e-7, -1, 1e-10, -1, ERR_BAD_VALUE, LTRA_NONE, {f + "lossy line length must be given"}},
      // Length 0: the RG and RC lines' constants are finite (the ports are
      // joined); a line with inductance would have no delay.
      {"rg of length 0", 1, -1, 1e-3, -1, 0, OK, LTRA_RG, {w + "parallel capacitance not given, assumed zero"}},
      {"rc of length 0", 1, -1, -1, 1e-10, 0, OK, LTRA_RC, {w + "series inductance not given, assumed zero"}},
      {"lc of length 0", 0, 1e-7, -1, 1e-10, 0, ERR_BAD_VALUE, LTRA_LC,
       {f + "lossy line with inductance must have a length above 0 (it would have no delay)"}},
      {"rlc of length 0", 1, 1e-7, -1, 1e-10, 0, ERR_BAD_VALUE, LTRA_RLC,
       {f + "lossy line with inductance must have a length above 0 (it would have no delay)"}},
      {"infinite length", 1, -1, -1, 1e-10, HUGE_VAL, ERR_BAD_VALUE, LTRA_RC,
       {f + "lossy line length and per-metre values must be finite and not negative"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LossyBench l(c.r, c.l, c.g, c.c, c.len, 50, 50);
    ASSERT_EQ(l.b.prepare(), c.code);
    for (const std::string& m : c.messages) EXPECT_TRUE(l.b.saw(m)) << m;
    if (c.code == OK || c.kind != LTRA_NONE) {
      EXPECT_EQ(static_cast<LTRAmodel*>(l.model)->lineType, c.kind);
    }
  }
  // A negative value of an RC line (its square roots would be undefined).
  for (const int id : {int{LTRA_MOD_LEN}, int{LTRA_MOD_R}, int{LTRA_MOD_C}}) {
    SCOPED_TRACE(id);
    LossyBench l(1, -1, -1, 1e-10, 1, 50, 50);
    ASSERT_EQ(l.b.setModel(l.model, id, -1e-3), OK);
    ASSERT_EQ(l.b.prepare(), ERR_BAD_VALUE);
    EXPECT_TRUE(l.b.saw(f + "lossy line length and per-metre values must be finite and not negative"));
  }
}

TEST(LossyLine, InterpolationChoiceUnderTryToCompact) {
  for (int keyword : {0, int{LTRA_MOD_QUADINTERP}}) {
    LossyBench l(0, 1e-7, -1, 1e-10, 1, 50, 50);
    l.b.circuit()->optionFlags |= OPTFLAG_TRYTOCOMPACT;
    if (keyword != 0) {
      ASSERT_EQ(l.b.setModel(l.model, keyword, 1), OK);
    }
    ASSERT_EQ(l.b.prepare(), OK);
    ParamValue pv;
    ASSERT_EQ(CKTaskModel(l.b.circuit(), l.model, LTRA_MOD_LININTERP, &pv), OK);
    EXPECT_EQ(pv.iValue, keyword != 0 ? LTRA_MOD_QUADINTERP : LTRA_MOD_LININTERP);
    EXPECT_EQ(l.b.saw("Warning: lossy: using linear interpolation because trytocompact option specified"),
              keyword == 0);
  }
}

// Per metre values of a 50 ohm, 1 ns line of 1 m.
constexpr double kL = 50e-9, kC = 20e-12, kTd = 1e-9;

double pulse(double t) {
  // 0 to 1 V: delay 0.5 ns, rise 0.2 ns, width 1 ns, fall 0.2 ns.
  if (t <= 0.5e-9) return 0.0;
  t -= 0.5e-9;
  if (t < 0.2e-9) return t / 0.2e-9;
  t -= 0.2e-9;
  if (t <= 1e-9) return 1.0;
  t -= 1e-9;
  return t < 0.2e-9 ? 1.0 - t / 0.2e-9 : 0.0;
}

TEST(LossyLine, LcLineMatchesTheLosslessTravellingWave) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "matched");
    LossyBench l(0, kL, -1, kC, 1.0, 50, open ? -1 : 50);
    ASSERT_EQ(l.b.setList(l.vsrc, VSRC_PULSE, {0.0, 1.0, 0.5e-9, 0.2e-9, 0.2e-9, 1e-9, 1.0}), OK);
    ASSERT_EQ(l.b.prepare(), OK);
    ASSERT_EQ(l.b.runTran(0.01e-9, 5e-9, false, 0.01e-9), OK);
    const lin::Plot& p = l.b.plots.back();
    const int in = p.column("in"), out = p.column("out");
    double worstIn = 0, worstOut = 0;
    for (std::size_t k = 0; k < p.scale.size(); ++k) {
      const double t = p.scale[k];
      const double eIn = open ? 0.5 * pulse(t) + 0.5 * pulse(t - 2 * kTd) : 0.5 * pulse(t);
      const double eOut = open ? pulse(t - kTd) : 0.5 * pulse(t - kTd);
      worstIn = std::max(worstIn, std::fabs(p.real[k][in] - eIn));
      worstOut = std::max(worstOut, std::fabs(p.real[k][out] - eOut));
    }
    EXPECT_LT(worstIn, 0.01);
    EXPECT_LT(worstOut, 0.01);
  }
}

TEST(LossyLine, RcStepFollowsTheErfcImageSeries) {
  // Ideal 1 V step into an RC line (r 1 kohm/m, c 1 nF/m, 1 m: rho = r c
  // len^2 = 1 us), far end open: v2 = 2 sum (-1)^n erfc((2n+1) sqrt(rho/4t)).
  const double rho = 1e-6;
  LossyBench l(1e3, -1, -1, 1e-9, 1.0, 0, -1);
  l.step(1e-10);
  ASSERT_EQ(l.b.prepare(), OK);
  ASSERT_EQ(l.b.runTran(0.02e-6, 4e-6, false, 0.02e-6), OK);
  const lin::Plot& p = l.b.plots.back();
  auto exact = [&](double t) {
    if (t <= 0) return 0.0;
    double v = 0;
    for (int n = 0; n < 50; ++n) v += (n % 2 ? -2.0 : 2.0) * std::erfc((2 * n + 1) * std::sqrt(rho / (4 * t)));
    return v;
  };
  double worst = 0;
  const int out = p.column("out");
  for (std::size_t k = 0; k < p.scale.size(); ++k) {
    worst = std::max(worst, std::fabs(p.real[k][out] - exact(p.scale[k] - 0.5e-10)));
  }
  EXPECT_LT(worst, 0.01);
  EXPECT_GT(p.real.back()[out], 0.99);
}

TEST(LossyLine, RlcDcAcAndTransient) {
  // r 5 ohm/m on the 50 ohm, 1 ns line, source and load 50 ohm.
  const double r = 5.0, len = 1.0, rs = 50, rl = 50;
  LossyBench l(r, kL, -1, kC, len, rs, rl);
  ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
  ASSERT_EQ(l.b.prepare(), OK);
  // DC: the line is its series resistance.
  EXPECT_NEAR(l.dc(), rl / (rs + r * len + rl), 1e-9);
  // AC: the exact two-port, port 2 loaded by rl.
  ASSERT_EQ(l.b.runAc(1e6, 1e9, 4), OK);
  const lin::Plot& ac = l.b.plots.back();
  const int out = ac.column("out"), freq = ac.column("frequency");
  for (std::size_t k = 0; k < ac.complex.size(); ++k) {
    const double f = freq >= 0 ? ac.complex[k][freq].real() : ac.scale[k];
    const double w = 2 * kPi * f;
    const C z(r, w * kL), y(0, w * kC);
    const C gamma = std::sqrt(z * y), zc = std::sqrt(z / y);
    // V1 = cosh V2 + zc sinh I2, I1 = sinh/zc V2 + cosh I2, I2 = V2 / rl; V1 = 1 - rs I1.
    const C ch = std::cosh(gamma * len), sh = std::sinh(gamma * len);
    const C v1PerV2 = ch + zc * sh / rl, i1PerV2 = sh / zc + ch / rl;
    const C v2 = 1.0 / (v1PerV2 + rs * i1PerV2);
    EXPECT_LT(std::abs(ac.complex[k][out] - v2), 1e-6) << f;
  }
  // Transient: the step front arrives one delay later, attenuated by
  // exp(-beta td) with beta = r / 2l; the end value is the DC one.
  LossyBench s(r, kL, -1, kC, len, rs, rl);
  s.step(1e-12, 0.5e-9);
  ASSERT_EQ(s.b.prepare(), OK);
  ASSERT_EQ(s.b.runTran(0.01e-9, 40e-9, false, 0.02e-9), OK);
  const lin::Plot& p = s.b.plots.back();
  const double beta = r / (2 * kL);
  EXPECT_NEAR(valueAt(p, "out", 0.5e-9 + kTd - 0.05e-9), 0.0, 0.005);
  EXPECT_NEAR(valueAt(p, "out", 0.5e-9 + kTd + 0.05e-9), 0.5 * std::exp(-beta * kTd), 0.01);
  EXPECT_NEAR(p.real.back()[p.column("out")], rl / (rs + r * len + rl), 0.005);
}

TEST(LossyLine, RcAndRgLinesInDcAndAc) {
  // RC in DC: the ports joined through r len. RG: the resistive ladder,
  // V2 / V1 = 1 / (cosh x + zc sinh x / rl), x = sqrt(r g) len, zc = sqrt(r/g),
  // the same in DC, AC and at the end of a transient.
  {
    LossyBench l(100, -1, -1, 1e-9, 2.0, 50, 150);
    ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
    ASSERT_EQ(l.b.prepare(), OK);
    EXPECT_NEAR(l.dc(), 150.0 / (50 + 200 + 150), 1e-9);
  }
  const double r = 10, g = 1e-2, len = 3, rl = 20;
  const double x = std::sqrt(r * g) * len, zc = std::sqrt(r / g);
  const double expected = 1.0 / (std::cosh(x) + zc * std::sinh(x) / rl);
  LossyBench l(r, -1, g, -1, len, 0, rl);
  ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
  ASSERT_EQ(l.b.prepare(), OK);
  EXPECT_NEAR(l.dc(), expected, 1e-9);
  ASSERT_EQ(l.b.runAc(1e3, 1e6, 2), OK);
  for (const auto& row : l.b.plots.back().complex) {
    EXPECT_NEAR(std::abs(row[l.b.plots.back().column("out")] - C(expected, 0)), 0.0, 1e-9);
  }
  ASSERT_EQ(l.b.runTran(1e-6, 1e-5, false), OK);
  EXPECT_NEAR(l.b.plots.back().real.back()[l.b.plots.back().column("out")], expected, 1e-9);
}

// RG lines of many length constants, driven at either port: with
// q = e^-x, coth x = (1 + q^2) / (1 - q^2) and csch x = 2 q / (1 - q^2),
// the currents into the ports are i = y0 (coth x v - csch x v_other), so the
// far end loaded by rl is at v2 = k v1 with k = y0 csch / (1 / rl + y0 coth),
// and the source behind rs sees v1 = 1 / (1 + rs y0 (coth - k csch)). From
// x = 710 on e^x overflows; the far end's voltage is then below what a
// double holds (e^-1000 = 5e-435), and 0.
TEST(LossyLine, LongRgLinesFromEitherEnd) {
  const double r = 0.05, g = 20, rs = 1, rl = 10;
  for (const double len : {3.0, 8.0, 30.0, 100.0, 709.0, 720.0, 1000.0}) {
    for (const bool swapped : {false, true}) {
      SCOPED_TRACE(std::to_string(len) + (swapped ? " swapped" : ""));
      const long double q = std::exp(-std::sqrt(static_cast<long double>(r) * g) * len), q2 = q * q;
      const long double y0 = std::sqrt(static_cast<long double>(g) / r);
      const long double coth = (1 + q2) / (1 - q2), csch = 2 * q / (1 - q2);
      const long double k = y0 * csch / (1 / static_cast<long double>(rl) + y0 * coth);
      const long double v1 = 1 / (1 + rs * y0 * (coth - k * csch));
      LossyBench l(r, -1, g, -1, len, rs, rl, swapped);
      ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
      ASSERT_EQ(l.b.prepare(), OK);
      const double v2 = static_cast<double>(k * v1);
      EXPECT_NEAR(l.dc(), v2, 1e-9 * v2 + 1e-300);
      EXPECT_NEAR(l.b.v(l.in), static_cast<double>(v1), 1e-9);
      ASSERT_EQ(l.b.runAc(1e3, 1e6, 1), OK);
      const lin::Plot& ac = l.b.plots.back();
      for (const auto& row : ac.complex) {
        EXPECT_NEAR(std::abs(row[ac.column("out")] - C(v2, 0)), 0.0, 1e-9 * v2 + 1e-300);
        EXPECT_NEAR(std::abs(row[ac.column("in")] - C(static_cast<double>(v1), 0)), 0.0, 1e-9);
      }
    }
  }
}

// An LC line of 1e-30 m has a delay of 1e-39 s, below any time step: the
// transient refuses it by name, as it refuses a length of 0, where the
// steps would shrink to the smallest one and fail. The operating point and
// AC joins its ports.
TEST(LossyLine, DelayBelowTheSmallestStepIsRefusedByTheTransient) {
  for (const double r : {0.0, 5.0}) {
    SCOPED_TRACE(r);
    LossyBench l(r, kL, -1, kC, 1e-30, 50, 50);
    ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
    ASSERT_EQ(l.b.prepare(), OK);
    EXPECT_NEAR(l.dc(), 0.5, 1e-12);
    ASSERT_EQ(l.b.runAc(1e3, 1e9, 2), OK);
    for (const auto& row : l.b.plots.back().complex) {
      EXPECT_NEAR(std::abs(row[l.b.plots.back().column("out")] - C(0.5, 0)), 0.0, 1e-9);
    }
    // The run ends with the refusal's own cause: the steps it needs are too
    // small.
    EXPECT_EQ(l.b.runTran(0.01e-9, 3e-9, false, 0.01e-9), ERR_TIMESTEP);
    // The smallest step is 1e-9 of the largest, here 1e-20 s.
    EXPECT_TRUE(l.b.saw("Fatal error: lossy: lossy line with inductance must have a delay of at least the smallest "
                        "time step, 1e-20 s (its delay is 1e-39 s)"));
  }
}

// A line of length 0 joins its ports: with a source behind rs and a load
// rl, v(out) = v(in) = v(src) rl / (rs + rl) at every time and frequency.
// The RG line's two-port, V1 = cosh(x) V2 + zc sinh(x) I2 and I1 =
// sinh(x) / zc V2 + cosh(x) I2 with x = sqrt(r g) len, zc = sqrt(r / g), is
// that divider at x = 0; at len = 1e-9 and 1 it gives the ladder's values.
// The RC line at len = 1e-9 (r c len^2 = 1e-30 s) follows the same divider.
TEST(LossyLine, ZeroLengthRgAndRcLinesJoinTheirPorts) {
  const double rs = 50, rl = 10;
  const double divider = rl / (rs + rl);
  {
    const double r = 0.05, g = 20;
    for (double len : {0.0, 1e-9, 1.0}) {
      SCOPED_TRACE(len);
      const double x = std::sqrt(r * g) * len, zc = std::sqrt(r / g);
      const double v1PerV2 = std::cosh(x) + zc * std::sinh(x) / rl;
      const double i1PerV2 = std::sinh(x) / zc + std::cosh(x) / rl;
      const double expected = 1.0 / (v1PerV2 + rs * i1PerV2);
      if (len == 0.0) {
        EXPECT_DOUBLE_EQ(expected, divider);
      }
      LossyBench l(r, -1, g, -1, len, rs, rl);
      ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
      ASSERT_EQ(l.b.prepare(), OK);
      EXPECT_NEAR(l.dc(), expected, 1e-12);
      ASSERT_EQ(l.b.runAc(1e3, 1e9, 2), OK);
      const lin::Plot& ac = l.b.plots.back();
      for (const auto& row : ac.complex) EXPECT_LT(std::abs(row[ac.column("out")] - C(expected, 0)), 1e-12);
    }
  }
  for (double len : {0.0, 1e-9}) {
    SCOPED_TRACE(len);
    for (bool rc : {false, true}) {
      SCOPED_TRACE(rc ? "rc" : "rg");
      // The RG line's gain at 1e-9 m: the ladder above, 1.7e-7 below the
      // divider (rs g len against 1 + rs / rl); the RC line's r len is
      // 5e-11 ohm.
      const double x = std::sqrt(0.05 * 20) * len, zc = std::sqrt(0.05 / 20);
      const double gain = rc ? divider
                             : 1.0 / (std::cosh(x) + zc * std::sinh(x) / rl +
                                      rs * (std::sinh(x) / zc + std::cosh(x) / rl));
      LossyBench l(0.05, -1, rc ? -1 : 20, rc ? 20e-12 : -1, len, rs, rl);
      ASSERT_EQ(l.b.setList(l.vsrc, VSRC_PULSE, {0.0, 1.0, 0.5e-9, 0.2e-9, 0.2e-9, 1e-9, 1.0}), OK);
      ASSERT_EQ(l.b.prepare(), OK);
      ASSERT_EQ(l.b.runTran(0.01e-9, 3e-9, false, 0.01e-9), OK);
      const lin::Plot& p = l.b.plots.back();
      const int in = p.column("in"), out = p.column("out");
      double worst = 0;
      for (std::size_t k = 0; k < p.scale.size(); ++k) {
        worst = std::max(worst, std::fabs(p.real[k][out] - gain * pulse(p.scale[k])));
        EXPECT_NEAR(p.real[k][out], p.real[k][in], 1e-9) << p.scale[k];
      }
      EXPECT_LT(worst, 1e-9);
      if (rc) {
        ASSERT_EQ(l.b.runAc(1e3, 1e9, 2), OK);
        const lin::Plot& ac = l.b.plots.back();
        for (const auto& row : ac.complex) EXPECT_LT(std::abs(row[ac.column("out")] - C(divider, 0)), 1e-9);
      }
    }
  }
}

TEST(LossyLine, RerunsReleasesAndTemperaturePassesStartFresh) {
  // Set-up, two transients with a temperature pass between them, release;
  // three times. The waveform is the same each time and nothing leaks.
  LossyBench l(5.0, kL, -1, kC, 1.0, 50, -1);
  l.step(0.1e-9, 0.5e-9);
  const int equations = l.b.circuit()->nextEquation;
  std::vector<double> first;
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(l.b.prepare(), OK);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(l.b.runTran(0.05e-9, 6e-9, false, 0.05e-9), OK);
      const lin::Plot& p = l.b.plots.back();
      std::vector<double> out;
      for (const auto& row : p.real) out.push_back(row[p.column("out")]);
      if (first.empty()) first = out;
      ASSERT_EQ(out.size(), first.size());
      for (std::size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], first[k], 1e-12);
      ASSERT_EQ(CKTtempUpdate(l.b.circuit()), OK);
      EXPECT_EQ(static_cast<LTRAmodel*>(l.model)->h1dashCoeffs, nullptr);
      EXPECT_EQ(static_cast<LTRAinstance*>(l.line)->v1hist, nullptr);
    }
    ASSERT_EQ(CKTrelease(l.b.circuit()), OK);
    EXPECT_EQ(l.b.circuit()->nextEquation, equations);
  }
}

TEST(LossyLine, TimeListGrowsAndCompactsOnAStraightWaveform) {
  // A quiet LC line for 200 steps: the list and the histories grow past
  // their first ten entries; with trytocompact every straight point is
  // dropped again and the list stays short.
  for (bool compact : {false, true}) {
    LossyBench l(0, kL, -1, kC, 1.0, 50, 50);
    ASSERT_EQ(l.b.set(l.vsrc, VSRC_DC, 1.0), OK);
    if (compact) l.b.circuit()->optionFlags |= OPTFLAG_TRYTOCOMPACT;
    ASSERT_EQ(l.b.prepare(), OK);
    ASSERT_EQ(l.b.runTran(0.05e-9, 10e-9, false, 0.05e-9), OK);
    const int last = l.b.circuit()->timePointLast;
    if (compact) {
      EXPECT_LT(last, 5);
    } else {
      EXPECT_GT(last, 150);
      EXPECT_GE(static_cast<LTRAinstance*>(l.line)->histCapacity, last + 1);
    }
    EXPECT_NEAR(l.b.plots.back().real.back()[l.b.plots.back().column("out")], 0.5, 1e-9);
  }
}

}  // namespace
