// Lossless transmission line: a pulse through matched, open and shorted
// lines against the travelling-wave solution, breakpoints one delay after
// each corner, DC and AC against closed forms, set-up checks and re-runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "devices/general/tra/tradefs.h"
#include "devices/general/vsrc/vsrcdefs.h"
#include "kernel/errors.h"
#include "kernel/taskrun.h"
#include "tests/devices/general/linear_bench_test.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTd = 1e-9;

// The source pulse: 0 to 1 V, delay 0.5 ns, rise 0.2 ns, width 1 ns, fall 0.2 ns.
constexpr double kDelay = 0.5e-9, kRise = 0.2e-9, kWidth = 1e-9, kFall = 0.2e-9;
double pulse(double t) {
  if (t <= kDelay) return 0.0;
  t -= kDelay;
  if (t < kRise) return t / kRise;
  t -= kRise;
  if (t <= kWidth) return 1.0;
  t -= kWidth;
  if (t < kFall) return 1.0 - t / kFall;
  return 0.0;
}

// Source v1 (pulse) behind 50 ohm at port 1 ("in"); the far end "out" is
// terminated by `load` ohm, left open (load < 0) or shorted (load == 0).
struct LineBench {
  lin::Bench b;
  int src, in, out;
  TRAinstance* line;
  explicit LineBench(double load, double z0 = 50.0) {
    src = b.node("src");
    in = b.node("in");
    // Shorted, the far end is ground itself: no node "out" (a node nothing
    // touches has no operating point).
    out = load == 0.0 ? 0 : b.node("out");
    auto* v = b.add("Vsource", "v1", {src, 0});
    EXPECT_EQ(b.set(v, VSRC_DC, 0.0), OK);
    EXPECT_EQ(b.setList(v, VSRC_PULSE, {0.0, 1.0, kDelay, kRise, kFall, kWidth, 1.0}), OK);
    EXPECT_EQ(b.set(v, VSRC_AC_MAG, 1.0), OK);
    EXPECT_EQ(b.set(b.add("Resistor", "rs", {src, in}), 1, 50.0), OK);
    line = static_cast<TRAinstance*>(b.add("Tranline", "t1", {in, 0, load == 0.0 ? 0 : out, 0}));
    EXPECT_EQ(b.set(line, TRA_Z0, z0), OK);
    EXPECT_EQ(b.set(line, TRA_TD, kTd), OK);
    if (load > 0.0) {
      EXPECT_EQ(b.set(b.add("Resistor", "rl", {out, 0}), 1, load), OK);
    }
  }
};

double worst(const lin::Plot& p, const std::string& name, double (*f)(double)) {
  const int col = p.column(name);
  EXPECT_GE(col, 0) << name;
  double w = 0.0;
  for (std::size_t k = 0; k < p.scale.size(); ++k) w = std::max(w, std::fabs(p.real[k][col] - f(p.scale[k])));
  return w;
}

bool hasPoint(const lin::Plot& p, double t) {
  return std::any_of(p.scale.begin(), p.scale.end(), [&](double s) { return std::fabs(s - t) < 1e-15; });
}

// Incident wave at port 1 is half the source (50 ohm divider into z0); the
// far end reflects with coefficient +1 (open), 0 (matched) or -1 (short); the
// reflection is absorbed by the matched source resistance.
struct Termination {
  const char* what;
  double load;
  double (*in)(double);
  double (*out)(double);
};

TEST(LosslessLine, PulseThroughMatchedOpenAndShortedEnds) {
  const Termination cases[] = {
      {"matched", 50.0, [](double t) { return 0.5 * pulse(t); }, [](double t) { return 0.5 * pulse(t - kTd); }},
      {"open", -1.0, [](double t) { return 0.5 * pulse(t) + 0.5 * pulse(t - 2 * kTd); },
       [](double t) { return pulse(t - kTd); }},
      {"shorted", 0.0, [](double t) { return 0.5 * pulse(t) - 0.5 * pulse(t - 2 * kTd); },
       [](double) { return 0.0; }},
  };
  for (const Termination& c : cases) {
    SCOPED_TRACE(c.what);
    LineBench l(c.load);
    ASSERT_EQ(l.b.prepare(), OK);
    ASSERT_EQ(l.b.runTran(0.01e-9, 5e-9, false, 0.01e-9), OK);
    const lin::Plot& p = l.b.plots.back();
    EXPECT_LT(worst(p, "in", c.in), 0.01);
    if (c.load != 0.0) {
      EXPECT_LT(worst(p, "out", c.out), 0.01);
    }
  }
}

TEST(LosslessLine, BreakpointsOneDelayAfterEachCorner) {
  // The default slope tolerances (rel 1, abs 1) only catch reversals of the
  // slope; tighter ones see every corner of the pulse.
  LineBench l(50.0);
  ASSERT_EQ(l.b.set(l.line, TRA_REL, 0.5), OK);
  ASSERT_EQ(l.b.prepare(), OK);
  ASSERT_EQ(l.b.runTran(0.05e-9, 4e-9, false, 0.05e-9), OK);
  const lin::Plot& p = l.b.plots.back();
  for (double corner : {kDelay, kDelay + kRise, kDelay + kRise + kWidth, kDelay + kRise + kWidth + kFall}) {
    EXPECT_TRUE(hasPoint(p, corner + kTd)) << corner;
  }
  // Landing on the corners makes the delayed copy exact up to round-off.
  EXPECT_LT(worst(p, "out", [](double t) { return 0.5 * pulse(t - kTd); }), 1e-9);
}

TEST(LosslessLine, OperatingPointTiesThePorts) {
  // 1 V behind 50 ohm into the line: a 150 ohm load takes 0.75 V, an open
  // end the full volt, as if the line were a wire.
  for (double load : {150.0, -1.0}) {
    lin::Bench b;
    const int src = b.node("src"), in = b.node("in"), out = b.node("out");
    ASSERT_EQ(b.set(b.add("Vsource", "v1", {src, 0}), VSRC_DC, 1.0), OK);
    ASSERT_EQ(b.set(b.add("Resistor", "rs", {src, in}), 1, 50.0), OK);
    ASSERT_EQ(b.set(b.add("Tranline", "t1", {in, 0, out, 0}), TRA_Z0, 75.0), OK);
    if (load > 0) {
      ASSERT_EQ(b.set(b.add("Resistor", "rl", {out, 0}), 1, load), OK);
    }
    ASSERT_EQ(b.prepare(), OK);
    ASSERT_EQ(b.newton(RUN_DCOP | INIT_JUNCTION, KIND_OP), OK);
    const double expected = load > 0 ? load / (load + 50.0) : 1.0;
    EXPECT_NEAR(b.v(out), expected, 1e-9);
    EXPECT_NEAR(b.v(in), expected, 1e-9);
  }
}

TEST(LosslessLine, AcPhaseOfAMatchedLineIsMinusOmegaTd) {
  LineBench l(50.0);
  ASSERT_EQ(l.b.prepare(), OK);
  ASSERT_EQ(l.b.runAc(1e7, 1e10, 5), OK);
  const lin::Plot& p = l.b.plots.back();
  const int in = p.column("in"), out = p.column("out"), f = p.column("frequency");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ASSERT_FALSE(p.complex.empty());
  for (std::size_t k = 0; k < p.complex.size(); ++k) {
    const double freq = f >= 0 ? p.complex[k][f].real() : p.scale[k];
    const std::complex<double> h = p.complex[k][out] / p.complex[k][in];
    const std::complex<double> expected = std::polar(1.0, -2 * kPi * freq * kTd);
    EXPECT_LT(std::abs(h - expected), 1e-9) << freq;
    EXPECT_NEAR(std::abs(p.complex[k][in]), 0.5, 1e-9);  // no reflection at the source
  }
}

TEST(LosslessLine, DelayFromNormalisedLengthAndSetUpChecks) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> params;
    int code;
    double td;
    const char* message;
  };
  const Case cases[] = {
      {"defaults", {{TRA_Z0, 50}}, OK, 0.25e-9, nullptr},
      {"nl and f", {{TRA_Z0, 50}, {TRA_NL, 0.5}, {TRA_FREQ, 100e6}}, OK, 5e-9, nullptr},
      {"td wins", {{TRA_Z0, 50}, {TRA_TD, 2e-9}, {TRA_FREQ, 0}}, OK, 2e-9, nullptr},
      {"no z0", {{TRA_TD, 1e-9}}, ERR_BAD_PARAM, 0, "Fatal error: t1: transmission line z0 must be given"},
      {"zero z0", {{TRA_Z0, 0}, {TRA_TD, 1e-9}}, ERR_BAD_PARAM, 0,
       "Fatal error: t1: transmission line z0 must not be zero"},
      {"zero f", {{TRA_Z0, 50}, {TRA_FREQ, 0}}, ERR_BAD_PARAM, 0,
       "Fatal error: t1: transmission line frequency must not be zero without td"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lin::Bench b;
    const int a = b.node("a"), o = b.node("o");
    auto* t = b.add("Tranline", "t1", {a, 0, o, 0});
    for (auto [id, x] : c.params) ASSERT_EQ(b.set(t, id, x), OK);
    ASSERT_EQ(b.prepare(), c.code);
    if (c.message != nullptr) {
      EXPECT_TRUE(b.saw(c.message));
      continue;
    }
    double td = 0;
    ASSERT_EQ(b.ask(t, TRA_TD, &td), OK);
    EXPECT_NEAR(td, c.td, c.td * 1e-12);
  }
}

TEST(LosslessLine, InitialConditionVectorAndUic) {
  // "ic" 1, 2 sets v1 and i1 only. With uic, end 2 of an open line is driven
  // at the first point by v1 + z0 i1 = 1 + 50 x 0.01 = 1.5 V (open end: the
  // port sees that wave, no current flows).
  lin::Bench b;
  const int a = b.node("a"), o = b.node("o");
  auto* t = b.add("Tranline", "t1", {a, 0, o, 0});
  ASSERT_EQ(b.set(t, TRA_Z0, 50.0), OK);
  ASSERT_EQ(b.set(t, TRA_TD, 1e-9), OK);
  ASSERT_EQ(b.set(t, TRA_V2, 7.0), OK);
  ASSERT_EQ(b.setList(t, TRA_IC, {1.0, 0.01}), OK);
  EXPECT_EQ(b.setList(t, TRA_IC, {1, 2, 3, 4, 5}), ERR_BAD_PARAM);
  double x = 0;
  ASSERT_EQ(b.ask(t, TRA_V1, &x), OK);
  EXPECT_EQ(x, 1.0);
  ASSERT_EQ(b.ask(t, TRA_I1, &x), OK);
  EXPECT_EQ(x, 0.01);
  ASSERT_EQ(b.ask(t, TRA_V2, &x), OK);
  EXPECT_EQ(x, 7.0);
  ASSERT_EQ(b.set(b.add("Resistor", "ra", {a, 0}), 1, 50.0), OK);
  ASSERT_EQ(b.prepare(), OK);
  ASSERT_EQ(b.runTran(0.1e-9, 0.5e-9, true), OK);
  const lin::Plot& p = b.plots.back();
  ASSERT_GE(p.scale.size(), 2u);
  EXPECT_NEAR(p.real[1][p.column("o")], 1.5, 1e-9);
}

TEST(LosslessLine, RerunsAndSetUpCyclesStartFresh) {
  // Each cycle: set-up, transient, release. The same waveform comes back
  // every time, the equations are removed, and the leak checker sees no
  // history left behind.
  LineBench l(-1.0);
  const int equations = l.b.circuit()->nextEquation;
  std::vector<double> first;
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(l.b.prepare(), OK);
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(l.b.runTran(0.05e-9, 4e-9, false, 0.05e-9), OK);
      const lin::Plot& p = l.b.plots.back();
      std::vector<double> out;
      for (const auto& row : p.real) out.push_back(row[p.column("out")]);
      if (first.empty()) first = out;
      ASSERT_EQ(out.size(), first.size());
      for (std::size_t k = 0; k < out.size(); ++k) EXPECT_NEAR(out[k], first[k], 1e-12);
    }
    ASSERT_EQ(CKTrelease(l.b.circuit()), OK);
    EXPECT_EQ(l.b.circuit()->nextEquation, equations);
  }
}

}  // namespace
