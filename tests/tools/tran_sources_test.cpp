// Pulse and piecewise-linear sources in whole transients: sawtooths and
// pulses whose period ends before their fall does follow the exact response
// of an RC to them, with both sides of each drop as time points, and so do
// ramps that start after long levels, as closely as the same tables; a long
// table has its every corner as a time point; points where the waveform's
// slope does not change cost no time points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

struct RcRun {
  std::vector<double> time, in, out;
};

// Runs an RC (1 kOhm, 1 nF: tau 1 us) driven at node 1 by `source` (or
// by what `between` puts between node 1 and the resistor's node 3), which
// must reach its stop time without a word of trouble.
RcRun runRc(const std::string& source, const std::string& tran, const std::string& between = "") {
  Deck d("rc\nv1 1 0 " + source + "\n" + (between.empty() ? "r1 1 2 1k\n" : between + "r1 3 2 1k\n") +
         "c1 2 0 1n\n" + tran + "\n.end\n");
  RcRun r;
  EXPECT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(d.log.find("too small"), std::string::npos) << d.log;
  const DataPlot* p = d.plot("TRAN");
  if (p == nullptr) {
    ADD_FAILURE() << "no plot";
    return r;
  }
  for (int k = 0; k < p->plot_scale->sample_count; ++k) {
    r.time.push_back(vec_real(p->plot_scale, k));
    r.in.push_back(Deck::real(p, "1", k));
    r.out.push_back(Deck::real(p, "2", k));
  }
  return r;
}

constexpr double kTau = 1e-6;

// A piecewise-linear input: at each knot the value just before it and just
// after it (equal but at a jump); straight between knots, level after the
// last.
struct Knot {
  double t, before, after;
};

// The exact response of the RC to the input at ascending times `at`:
// on a stretch starting at t0 with value a and slope b, the capacitor's
// voltage is v(t0 + s) = a + b (s - tau) + (v(t0) - a + b tau) e^(-s/tau),
// and it is continuous across the input's jumps.
std::vector<double> rcResponse(const std::vector<Knot>& knots, const std::vector<double>& at) {
  std::vector<double> out;
  out.reserve(at.size());
  double v = knots.front().before;
  std::size_t next = 0;
  auto along = [](double v0, double a, double b, double s) {
    return a + b * (s - kTau) + (v0 - a + b * kTau) * std::exp(-s / kTau);
  };
  for (std::size_t j = 0; j < knots.size(); ++j) {
    const double t0 = knots[j].t, a = knots[j].after;
    const bool last = j + 1 == knots.size();
    const double t1 = last ? std::numeric_limits<double>::infinity() : knots[j + 1].t;
    const double b = last ? 0.0 : (knots[j + 1].before - a) / (t1 - t0);
    while (next < at.size() && at[next] <= t1) out.push_back(along(v, a, b, at[next++] - t0));
    if (!last) v = along(v, a, b, t1 - t0);
  }
  return out;
}

// The knots of pulse(v1 v2 td tr tf pw per) up to `stop`, each period cut
// off at its end (a drop to v1 where the period ends before the fall does).
std::vector<Knot> pulseKnots(double v1, double v2, double td, double tr, double tf, double pw, double per,
                             double stop) {
  auto shape = [&](double u) {
    if (u <= 0.0 || u >= tr + pw + tf) return v1;
    if (u < tr) return v1 + (v2 - v1) * u / tr;
    if (u <= tr + pw) return v2;
    return v2 + (v1 - v2) * (u - tr - pw) / tf;
  };
  std::vector<Knot> knots{{0.0, v1, v1}};
  // Period starts as per x k + td, as the source places them.
  for (double k = 0.0; per * k + td < stop; k += 1.0) {
    const double base = per * k + td;
    if (knots.back().t != base) knots.push_back({base, v1, v1});
    for (double c : {tr, tr + pw, tr + pw + tf}) {
      if (c < per) knots.push_back({base + c, shape(c), shape(c)});
    }
    knots.push_back({per * (k + 1.0) + td, shape(per), v1});
  }
  return knots;
}

double worstError(const RcRun& r, const std::vector<Knot>& knots) {
  const std::vector<double> exact = rcResponse(knots, r.time);
  double worst = 0.0;
  for (std::size_t k = 0; k < r.time.size(); ++k) worst = std::max(worst, std::fabs(r.out[k] - exact[k]));
  return worst;
}

// The index of the time point nearest t.
std::size_t nearest(const RcRun& r, double t) {
  const auto it = std::lower_bound(r.time.begin(), r.time.end(), t);
  std::size_t k = static_cast<std::size_t>(it - r.time.begin());
  if (k == r.time.size() || (k > 0 && t - r.time[k - 1] < r.time[k] - t)) --k;
  return k;
}

TEST(TransientSources, PulsesWhosePeriodEndsBeforeTheirFallFollowTheirExactResponse) {
  struct Case {
    const char* what;
    double v1, v2, td, tr, tf, pw, per;
    const char* tran;
    double stop;
  } cases[] = {
      {"sawtooth", 0, 1, 0, 10e-6, 1e-9, 1e-9, 10e-6, ".tran 1u 200u", 200e-6},
      {"trapezoid cut in its top", 0, 1, 0.5e-6, 1e-6, 1e-6, 2e-6, 3e-6, ".tran 20n 20u", 20e-6},
      {"trapezoid cut in its fall", 0, 1, 0, 1e-6, 1e-6, 2.5e-6, 4e-6, ".tran 20n 20u", 20e-6},
      {"rise cut at 70 %", -1, 1, 0, 10e-6, 1e-9, 1e-9, 7e-6, ".tran 1u 200u", 200e-6},
      {"sawtooth of one tau", 0, 1, 0, 1e-6, 1e-9, 1e-9, 1e-6, ".tran 10n 20u", 20e-6},
      {"delayed sawtooth", 0, 1, 3e-6, 10e-6, 1e-9, 1e-9, 10e-6, ".tran 1u 200u", 200e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream source;
    source.precision(17);
    source << "pulse(" << c.v1 << " " << c.v2 << " " << c.td << " " << c.tr << " " << c.tf << " " << c.pw << " "
           << c.per << ")";
    const RcRun r = runRc(source.str(), c.tran);
    ASSERT_GT(r.time.size(), 10u);
    const std::vector<Knot> knots = pulseKnots(c.v1, c.v2, c.td, c.tr, c.tf, c.pw, c.per, c.stop);
    const double swing = std::fabs(c.v2 - c.v1);
    EXPECT_LT(worstError(r, knots), 0.01 * swing);
    // Each drop: a point on it with the value before it, and the next point
    // close after it with (nearly) the value after it.
    int drops = 0;
    for (const Knot& k : knots) {
      if (k.before == k.after || k.t <= 0.0 || k.t >= c.stop * (1.0 - 1e-12)) continue;
      ++drops;
      const std::size_t i = nearest(r, k.t);
      ASSERT_EQ(r.time[i], k.t);
      EXPECT_NEAR(r.in[i], k.before, 1e-9 * swing) << k.t;
      ASSERT_LT(i + 1, r.time.size());
      EXPECT_LT(r.time[i + 1] - k.t, 1e-4 * c.per) << k.t;
      EXPECT_NEAR(r.in[i + 1], k.after, 1e-3 * swing) << k.t;
    }
    EXPECT_GE(drops, 4);
  }
}

// pulse(v1 v2 td tr tf pw per) as the source's card writes it.
std::string pulseCard(double v1, double v2, double td, double tr, double tf, double pw, double per) {
  std::ostringstream card;
  card.precision(17);
  card << "pulse(" << v1 << " " << v2 << " " << td << " " << tr << " " << tf << " " << pw << " " << per << ")";
  return card.str();
}

std::string tranCard(double printStep, double stop) {
  std::ostringstream card;
  card.precision(17);
  card << ".tran " << printStep << " " << stop;
  return card.str();
}

TEST(TransientSources, SawtoothsFollowTheirExactResponseAsCloselyAsTheSameTable) {
  // Rising and falling sawtooths of periods from the RC's time constant to a
  // hundred times it, twenty periods at default settings: each within 1 % of
  // its swing (the steps that double after a drop reach the time constant of
  // the exponential it starts when only that much time has passed), and as
  // close as the same waveform written as a table whose drops take 1 ps
  // (within 0.2 % of the swing: 0.55 % against 0.46 % at the longest periods).
  for (double per : {1e-6, 2e-6, 5e-6, 10e-6, 20e-6, 50e-6, 100e-6}) {
    for (const bool rising : {true, false}) {
      const double v1 = rising ? 0.0 : 1.0, v2 = rising ? 1.0 : 0.0;
      SCOPED_TRACE(testing::Message() << (rising ? "rising" : "falling") << " sawtooth of period " << per);
      const double stop = 20.0 * per;
      std::ostringstream table;
      table.precision(17);
      table << "pwl(0 " << v1;
      for (int k = 1; k <= 20; ++k) table << " " << k * per << " " << v2 << " " << k * per + 1e-12 << " " << v1;
      table << ")";
      const std::vector<Knot> knots = pulseKnots(v1, v2, 0, per, 1e-9, 1e-9, per, stop);
      const std::string tran = tranCard(per / 10.0, stop);
      const double asPulse = worstError(runRc(pulseCard(v1, v2, 0, per, 1e-9, 1e-9, per), tran), knots);
      const double asTable = worstError(runRc(table.str(), tran), knots);
      EXPECT_LT(asPulse, 0.01);
      EXPECT_LT(asTable, 0.01);
      EXPECT_LT(asPulse, asTable + 2e-3);
    }
  }
}

TEST(TransientSources, ShortPeriodPulsesFollowTheirExactResponse) {
  // Pulses whose period ends before their fall does, at default settings:
  // periods from a third of the RC's time constant to a hundred times it,
  // edges from 1 ns to the period, cut in their rise, top or fall, each
  // within 1 % of its swing. Fixed cases, then a seeded random sweep.
  struct Case {
    double v1, v2, tr, tf, pw, per;
  } cases[] = {
      {0, 1, 1e-9, 1e-9, 5e-6, 3e-6},        // a square wave cut in its top
      {1, 0, 1e-9, 1e-9, 5e-6, 3e-6},        // falling
      {0, 1, 1e-9, 5e-6, 1e-9, 3e-6},        // cut in its fall
      {0, 1, 5e-6, 1e-9, 5e-6, 7e-6},        // half ramp, half top
      {0, 1, 1e-9, 1e-9, 0.5e-6, 0.3e-6},    // period well below the time constant
      {0, 1, 1e-9, 1e-9, 200e-6, 100e-6},    // period well above it
      {-1, 1, 1e-6, 1e-9, 20e-6, 10e-6},     // a 1 us rise, then a long top
  };
  auto check = [](double v1, double v2, double tr, double tf, double pw, double per, int periods, double printStep) {
    SCOPED_TRACE(pulseCard(v1, v2, 0, tr, tf, pw, per) + " " + tranCard(printStep, periods * per));
    const double stop = periods * per;
    const RcRun r = runRc(pulseCard(v1, v2, 0, tr, tf, pw, per), tranCard(printStep, stop));
    ASSERT_GT(r.time.size(), 10u);
    EXPECT_LT(worstError(r, pulseKnots(v1, v2, 0, tr, tf, pw, per, stop)), 0.01 * std::fabs(v2 - v1));
  };
  for (const Case& c : cases) check(c.v1, c.v2, c.tr, c.tf, c.pw, c.per, 20, c.per / 10.0);

#ifdef NDEBUG
  const int draws = 40;
#else
  const int draws = 8;
#endif
  std::mt19937 rng(1100);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < draws; ++i) {
    const double per = 1e-6 * std::pow(10.0, -0.5 + 2.5 * unit(rng));
    const bool rising = unit(rng) < 0.5;
    const double tr = 1e-9 + per * std::pow(unit(rng), 2.0);
    const double tf = 1e-9 + per * std::pow(unit(rng), 2.0);
    double pw = per * unit(rng);
    if (tr + pw + tf <= per) pw = per - tr - tf + per * (0.01 + 0.49 * unit(rng));
    const int periods = 4 + static_cast<int>(9.0 * unit(rng));
    const double printShare = std::pow(10.0, -1.0 - std::floor(3.0 * unit(rng)));
    check(rising ? 0.0 : 1.0, rising ? 1.0 : 0.0, tr, tf, pw, per, periods, printShare * periods * per);
  }
}

// The same waveform as a table: each drop as two points 1 ps apart.
std::string tableCard(const std::vector<Knot>& knots) {
  std::ostringstream card;
  card.precision(17);
  card << "pwl(";
  for (const Knot& k : knots) {
    card << k.t << " " << k.before << " ";
    if (k.after != k.before) card << k.t + 1e-12 << " " << k.after << " ";
    card << "\n+ ";
  }
  card << ")";
  return card.str();
}

TEST(TransientSources, RampsAfterLongLevelsFollowTheirExactResponseAsCloselyAsTheSameTable) {
  // A ramp several time constants long that starts after a level long
  // enough for the steps to grow past it: the first step after its corner
  // is first-order and a tenth of the ramp, about the time constant, where
  // differences reaching back across the corner let it be off by 1.3 % of
  // the swing. Each pulse within 1 % of its swing, and about as close as the
  // same waveform written as a table (within 0.4 % of the swing of it: the
  // drops' right sides lie 1 ps after them in the table and further in the
  // pulse, and the steps after them differ).
  struct Pulse {
    double v1, v2, td, tr, tf, pw, per, stop, printStep;
  };
  auto check = [](const Pulse& p) {
    const std::string card = pulseCard(p.v1, p.v2, p.td, p.tr, p.tf, p.pw, p.per);
    SCOPED_TRACE(card + " " + tranCard(p.printStep, p.stop));
    const std::vector<Knot> knots = pulseKnots(p.v1, p.v2, p.td, p.tr, p.tf, p.pw, p.per, p.stop);
    const double swing = std::fabs(p.v2 - p.v1);
    const RcRun asPulse = runRc(card, tranCard(p.printStep, p.stop));
    const RcRun asTable = runRc(tableCard(knots), tranCard(p.printStep, p.stop));
    if (asPulse.time.size() < 10 || asTable.time.size() < 10) {
      ADD_FAILURE() << "too few points";
      return 0.0;
    }
    const double pulseError = worstError(asPulse, knots) / swing;
    const double tableError = worstError(asTable, knots) / swing;
    EXPECT_LT(pulseError, 0.01);
    EXPECT_LT(tableError, 0.01);
    EXPECT_LT(pulseError, tableError + 4e-3);
    return pulseError;
  };
  // The ramp that starts after the delay's 28 us level, nine periods.
  EXPECT_LT(check({1, 0, 28e-6, 8.1e-6, 0.22e-6, 48.6e-6, 39.6e-6, 28e-6 + 9 * 39.6e-6, 3.96e-6}), 0.0075);

  // Seeded draws, both polarities, print steps from a tenth to a
  // thousandth of the run: half of them a ramp of 3-30 time constants
  // after a level 2-8 times as long (the delay's, or the top's before a
  // fall that the period cuts); half of them periods from a third of the
  // time constant to 160 times it, cut in their rise, top or fall, with
  // and without a delay.
#ifdef NDEBUG
  const int draws = 48;
#else
  const int draws = 6;
#endif
  std::mt19937 rng(1101);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < draws; ++i) {
    Pulse p{};
    const bool rising = unit(rng) < 0.5;
    p.v1 = rising ? 0.0 : 1.0;
    p.v2 = rising ? 1.0 : 0.0;
    int periods = 0;
    if (i % 2 == 0) {
      const double ramp = kTau * std::pow(10.0, 0.5 + unit(rng));
      const double level = ramp * (2.0 + 6.0 * unit(rng));
      const double edge = 1e-9 + 0.01 * ramp * unit(rng);
      if (unit(rng) < 0.5) {  // ramp, then a level that the period cuts
        p.tr = ramp;
        p.per = ramp + level;
        p.pw = p.per * (1.0 + unit(rng));
        p.tf = edge;
        p.td = p.per * (0.5 + 1.5 * unit(rng));
      } else {  // a top before a fall that the period cuts
        p.tr = edge;
        p.pw = level;
        p.per = edge + level + ramp;
        p.tf = ramp * (1.2 + 1.8 * unit(rng));
        p.td = unit(rng) < 0.5 ? p.per * unit(rng) : 0.0;
      }
      periods = 6 + static_cast<int>(5.0 * unit(rng));
    } else {
      p.per = kTau * std::pow(10.0, -0.5 + 2.7 * unit(rng));
      const double edge = 1e-9 + 0.05 * p.per * unit(rng);
      const double shape = unit(rng);
      if (shape < 1.0 / 3.0) {  // a ramp, then a level that the period cuts
        p.tr = p.per * (0.05 + 0.45 * unit(rng));
        p.pw = p.per * (1.0 + unit(rng));
        p.tf = edge;
      } else if (shape < 2.0 / 3.0) {  // a top before a long fall that the period cuts
        p.tr = edge;
        p.pw = p.per * (0.2 + 0.7 * unit(rng));
        p.tf = (p.per - p.tr - p.pw) * (1.2 + 2.8 * unit(rng));
      } else {  // a long rise that the period cuts, in the rise or the top
        p.tr = p.per * (0.3 + 1.2 * unit(rng));
        p.pw = p.per * unit(rng);
        p.tf = edge;
        if (p.tr + p.pw + p.tf <= p.per) p.pw = p.per - p.tr - p.tf + p.per * (0.01 + 0.49 * unit(rng));
      }
      p.td = unit(rng) < 0.6 ? 60.0 * kTau * unit(rng) : 0.0;
      periods = 3 + static_cast<int>(8.0 * unit(rng));
    }
    p.stop = p.td + periods * p.per;
    p.printStep = std::pow(10.0, -1.0 - std::floor(3.0 * unit(rng))) * p.stop;
    check(p);
  }
}

TEST(TransientSources, EveryCornerOfALongTableIsATimePoint) {
  // Random points over 1 ms, some of them drops (two points at one time):
  // each time of the table is a time point, with the table's value there
  // (the value before the drop at a drop), and the response follows the
  // exact one.
#ifdef NDEBUG
  const int n = 100000;
#else
  const int n = 10000;
#endif
  const double stop = 1e-3;
  std::mt19937 rng(110);
  std::uniform_real_distribution<double> spacing(0.5, 1.5), level(0.0, 1.0);
  std::vector<double> ts{0.0}, vs{level(rng)};
  double acc = 0.0;
  for (int i = 1; i < n; ++i) acc += spacing(rng);
  const double scale = 0.999 * stop / acc;
  acc = 0.0;
  for (int i = 1; i < n; ++i) {
    acc += spacing(rng);
    if (i % 97 == 0) {  // a drop
      ts.push_back(ts.back());
      vs.push_back(level(rng));
    }
    ts.push_back(acc * scale);
    vs.push_back(level(rng));
  }
  std::string text = "pwl(";
  char number[64];
  for (std::size_t i = 0; i < ts.size(); ++i) {
    std::snprintf(number, sizeof number, "%.17g %.17g%s", ts[i], vs[i], i % 4 == 3 ? "\n+ " : " ");
    text += number;
  }
  text += ")";
  const RcRun r = runRc(text, ".tran 1u 1m");
  std::vector<Knot> knots;
  int missed = 0;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (!knots.empty() && knots.back().t == ts[i]) {
      knots.back().after = vs[i];
      continue;
    }
    knots.push_back({ts[i], vs[i], vs[i]});
    if (ts[i] == 0.0) continue;
    const std::size_t k = nearest(r, ts[i]);
    if (r.time[k] != ts[i] || std::fabs(r.in[k] - vs[i]) > 1e-9) ++missed;
  }
  EXPECT_EQ(missed, 0);
  EXPECT_LT(worstError(r, knots), 2e-3);
}

TEST(TransientSources, PointsWhereTheSlopeHoldsAddNoTimePoint) {
  // Each source beside its plainest equal: as many time points.
  const int n = 10000;
  std::ostringstream line, level, bent;
  line.precision(17);
  level.precision(17);
  bent.precision(17);
  line << "pwl(";
  level << "pwl(";
  bent << "pwl(";
  for (int i = 0; i < n; ++i) {
    const double t = i * (1e-3 / (n - 1));
    line << t << " " << 2.0 * t / 1e-3 << "\n+ ";
    level << t << " 0.5\n+ ";
    // Decimal times and values on one line: 0.1 us apart, 0.3 V a step.
    bent << i << "e-7 " << 0.3 * i << "\n+ ";
  }
  line << ")";
  level << ")";
  bent << "1.2e-3 " << 0.3 * n + 1.0 << ")";  // one corner, at the table's last time
  const std::string sine = "v2 3 1 sin(0 1 10k)\n";  // in series with the source
  struct Case {
    const char* what;
    std::string source, plain, extra;
  } cases[] = {
      {"straight line", line.str(), "pwl(0 0 1m 2)", ""},
      {"one level", level.str(), "dc 0.5", sine},
      {"pulse with equal levels", "pulse(1 1 0 1n 1n 10n 25n)", "dc 1", sine},
      {"decimal points on a line", bent.str(), "pwl(0 0 " + std::to_string(n - 1) + "e-7 " +
                                                    std::to_string(0.3 * (n - 1)) + " 1.2e-3 " +
                                                    std::to_string(0.3 * n + 1.0) + ")",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tran = ".tran 1u 1m";
    const RcRun r = runRc(c.source, tran, c.extra);
    const RcRun plain = runRc(c.plain, tran, c.extra);
    ASSERT_GT(plain.time.size(), 10u);
    EXPECT_LE(r.time.size(), plain.time.size() + 2);
  }
}

}  // namespace
