// Transients whose course must not hang on the print step: a ring, a
// clock-driven RC and a buck converter run the same at print steps three
// decades apart (each taking over ten thousand points, far more than a
// thousand per coarse print step), and every corner of a clock is a time
// point whatever its edges are beside the minimum breakpoint distance, as
// is every time of a piecewise-linear source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

struct Waveform {
  std::vector<double> time;
  std::vector<double> value;
};

// Runs the deck, which must reach its stop time without a word of trouble,
// and gives the scale and one node's voltage.
Waveform runDeck(const std::string& text, const char* node, double stop) {
  Deck d(text);
  Waveform r;
  EXPECT_EQ(d.run(), 0) << d.log;
  EXPECT_EQ(d.log.find("too small"), std::string::npos) << d.log;
  const DataPlot* p = d.plot("TRAN");
  if (p == nullptr) {
    ADD_FAILURE() << "no plot";
    return r;
  }
  const int n = p->plot_scale->sample_count;
  for (int k = 0; k < n; ++k) {
    r.time.push_back(vec_real(p->plot_scale, k));
    r.value.push_back(Deck::real(p, node, k));
  }
  EXPECT_NEAR(r.time.back(), stop, 5e-5 * stop);  // the run ends within its minimum breakpoint distance
  return r;
}

// The run's value at t, linear between its points.
double at(const Waveform& r, double t) {
  const auto it = std::lower_bound(r.time.begin(), r.time.end(), t);
  if (it == r.time.begin()) return r.value.front();
  if (it == r.time.end()) return r.value.back();
  const std::size_t k = static_cast<std::size_t>(it - r.time.begin());
  const double f = (t - r.time[k - 1]) / (r.time[k] - r.time[k - 1]);
  return r.value[k - 1] + f * (r.value[k] - r.value[k - 1]);
}

// The distance from t to the nearest time point.
double nearestPoint(const Waveform& r, double t) {
  const auto it = std::lower_bound(r.time.begin(), r.time.end(), t);
  double d = std::numeric_limits<double>::infinity();
  if (it != r.time.end()) d = *it - t;
  if (it != r.time.begin()) d = std::min(d, t - *(it - 1));
  return d;
}

// Corners of pulse(v1 v2 td tr tf pw per) inside (0, stop).
std::vector<double> pulseCorners(double td, double tr, double tf, double pw, double per, double stop) {
  std::vector<double> corners;
  for (double k = 0.0;; k += 1.0) {
    const double base = per * k;
    if (base + td >= stop) break;
    for (double c : {0.0, tr, tr + pw, tr + pw + tf}) {
      const double t = base + td + c;
      if (t > 0.0 && t < stop) corners.push_back(t);
    }
  }
  return corners;
}

// The mean period of rising crossings of `level` after `from`.
double meanPeriod(const Waveform& r, double level, double from) {
  std::vector<double> crossings;
  for (std::size_t k = 1; k < r.time.size(); ++k) {
    if (r.time[k] <= from || !(r.value[k - 1] < level && r.value[k] >= level)) continue;
    const double f = (level - r.value[k - 1]) / (r.value[k] - r.value[k - 1]);
    crossings.push_back(r.time[k - 1] + f * (r.time[k] - r.time[k - 1]));
  }
  if (crossings.size() < 2) return 0.0;
  return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

// A maximum step as long as the run, the same in both runs, leaves the print
// step as the only difference (it also sets the first step). The coarse
// print step is 1000 times the fine one.
std::string tranCard(double printStep, double stop) {
  std::ostringstream card;
  card << ".tran " << printStep << " " << stop << " 0 " << stop << "\n.end\n";
  return card.str();
}

TEST(TransientPrintStep, RingRunsTheSameAtEveryPrintStep) {
  // Five level-1 inverters, about 2.2 GHz: some 33 points a nanosecond.
  const std::string ring =
      "ring\nvdd dd 0 3\n"
      ".model nm nmos level=1 vto=0.7 kp=100u lambda=0.02 cgso=1e-10 cgdo=1e-10\n"
      ".model pm pmos level=1 vto=-0.7 kp=40u lambda=0.02 cgso=1e-10 cgdo=1e-10\n"
      ".subckt inv a y dd\nmp y a dd dd pm w=4u l=1u\nmn y a 0 0 nm w=2u l=1u\nc1 y 0 5f\n.ends\n"
      "x1 n1 n2 dd inv\nx2 n2 n3 dd inv\nx3 n3 n4 dd inv\nx4 n4 n5 dd inv\nx5 n5 n1 dd inv\n.ic v(n1)=0\n";
  const double stop = 350e-9;
  const Waveform fine = runDeck(ring + tranCard(0.1e-9, stop), "n1", stop);
  const Waveform coarse = runDeck(ring + tranCard(100e-9, stop), "n1", stop);
  ASSERT_GT(coarse.time.size(), 10000u);
  const double period = meanPeriod(fine, 1.5, 20e-9);
  ASSERT_GT(period, 0.3e-9);
  ASSERT_LT(period, 0.7e-9);
  EXPECT_NEAR(meanPeriod(coarse, 1.5, 20e-9), period, 0.01 * period);
}

TEST(TransientPrintStep, ClockDrivenRcRunsTheSameAtEveryPrintStep) {
  // A 1 MHz trapezoid (50 ns edges) into an RC of 1 us: every corner a time
  // point in both runs, and the same waveform.
  const std::string rc = "rc\nv1 1 0 pulse(0 1 1u 50n 50n 0.45u 1u)\nr1 1 2 1k\nc1 2 0 1n\n";
  const double stop = 500e-6;
  const Waveform fine = runDeck(rc + tranCard(0.1e-6, stop), "2", stop);
  const Waveform coarse = runDeck(rc + tranCard(100e-6, stop), "2", stop);
  ASSERT_GT(coarse.time.size(), 10000u);
  for (double t : pulseCorners(1e-6, 50e-9, 50e-9, 0.45e-6, 1e-6, stop)) {
    ASSERT_LT(nearestPoint(fine, t), 1e-9 * 50e-9) << t;
    ASSERT_LT(nearestPoint(coarse, t), 1e-9 * 50e-9) << t;
  }
  double worst = 0.0;
  for (double t = 0.0; t < stop; t += 7.3e-9) worst = std::max(worst, std::fabs(at(fine, t) - at(coarse, t)));
  EXPECT_LT(worst, 2e-3);
}

TEST(TransientPrintStep, BuckConverterRunsTheSameAtEveryPrintStep) {
  // 12 V to about 5 V at 1 MHz through an ideal switch and a diode: its
  // output over the last 50 us agrees to 0.5 %.
  const std::string buck =
      "buck\nvin in 0 12\nvg g 0 pulse(0 5 0 10n 10n 4.8e-07 1e-06)\ns1 in sw g 0 swm\n"
      ".model swm sw vt=2.5 vh=0 ron=0.05 roff=1meg\nd1 0 sw dm\n.model dm d is=1e-14 rs=0.01 cjo=100p\n"
      "l1 sw out 10u\nc1 out 0 10u\nrl out 0 5\n";
  const double stop = 300e-6;
  const Waveform fine = runDeck(buck + tranCard(0.1e-6, stop), "out", stop);
  const Waveform coarse = runDeck(buck + tranCard(100e-6, stop), "out", stop);
  ASSERT_GT(coarse.time.size(), 10000u);
  double fineMean = 0.0, coarseMean = 0.0, worst = 0.0;
  int samples = 0;
  for (double t = stop - 50e-6; t < stop; t += 3.7e-9, ++samples) {
    fineMean += at(fine, t);
    coarseMean += at(coarse, t);
    worst = std::max(worst, std::fabs(at(fine, t) - at(coarse, t)));
  }
  fineMean /= samples;
  coarseMean /= samples;
  EXPECT_GT(fineMean, 3.0);
  EXPECT_NEAR(coarseMean, fineMean, 0.005 * fineMean);
  EXPECT_LT(worst, 0.05);
}

TEST(TransientPrintStep, EveryClockCornerIsATimePointWhateverItsEdges) {
  // A 1 MHz clock into a resistor. The maximum step defaults to a fiftieth
  // of the run and the minimum breakpoint distance to 5e-5 of that; the
  // edges range from a tenth of that distance to ten times it.
#ifdef NDEBUG
  const double periods = 5000;
#else
  const double periods = 1000;
#endif
  const double per = 1e-6, pw = 0.4e-6, stop = periods * per;
  const double minBreak = stop / 50 * 5e-5;
  for (double share : {0.1, 0.5, 1.0, 2.0, 10.0}) {
    SCOPED_TRACE(share);
    const double edge = share * minBreak;
    std::ostringstream deck;
    deck.precision(17);
    deck << "clock\nv1 g 0 pulse(0 5 0 " << edge << " " << edge << " " << pw << " " << per << ")\nr1 g 0 1k\n"
         << ".tran 10u " << stop << "\n.end\n";
    const Waveform r = runDeck(deck.str(), "g", stop);
    const std::vector<double> corners = pulseCorners(0.0, edge, edge, pw, per, stop);
    ASSERT_GT(corners.size(), 4 * periods - 4);
    int missed = 0;
    for (double t : corners) {
      if (nearestPoint(r, t) > 1e-6 * edge) ++missed;
    }
    EXPECT_EQ(missed, 0);
    // The value at each flat top's middle is the top.
    for (double k = 0; k < periods; k += 97) EXPECT_NEAR(at(r, k * per + edge + pw / 2), 5.0, 1e-9) << k;
  }
}

TEST(TransientPrintStep, EveryPwlCornerIsATimePointWhateverItsSpacing) {
  // Steps of 5 V that rise in a tenth of the minimum breakpoint distance
  // (5e-5 of a fiftieth of the 5 ms run, 5 ns), then hold: each of the
  // list's times is a time point, and the holds read 5 V and 0 V.
  const double stop = 5e-3, rise = 0.1 * (stop / 50 * 5e-5);
  std::vector<double> corners;
  std::ostringstream deck;
  deck.precision(17);
  deck << "pwl\nv1 g 0 pwl(0 0";
  for (int k = 1; k <= 40; ++k) {
    const double t = k * 100e-6;
    const double from = (k % 2) ? 0.0 : 5.0, to = 5.0 - from;
    deck << " " << t << " " << from << " " << t + rise << " " << to;
    corners.push_back(t);
    corners.push_back(t + rise);
  }
  deck << ")\nr1 g 0 1k\n.tran 10u " << stop << "\n.end\n";
  const Waveform r = runDeck(deck.str(), "g", stop);
  for (double t : corners) EXPECT_LT(nearestPoint(r, t), 1e-6 * rise) << t;
  for (int k = 1; k < 40; ++k) EXPECT_NEAR(at(r, (k + 0.5) * 100e-6), (k % 2) ? 5.0 : 0.0, 1e-9) << k;
}

}  // namespace
