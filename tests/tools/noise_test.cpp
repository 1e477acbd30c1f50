// Noise analysis through netlist cards and the run loop: spectra and
// integrals against closed forms (thermal noise of a resistor, kT/C of an RC
// low-pass, shot noise of a diode), sweep layouts and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tools/smallsig_fixture.h"

namespace {

using smallsig::Deck;

constexpr double kBoltzmann = 1.3806226e-23;
constexpr double kCharge = 1.6021918e-19;
constexpr double kTemp = 300.15;

// R = 1k into C = 1u: output density 4kTR / (1 + (w R C)^2); referred to the
// 1 V input, 4kTR at every frequency. Over f1..f2 the output integral is
// (2kT / (pi C)) (atan(2 pi R C f2) - atan(2 pi R C f1)), kT/C over all f.
TEST(Noise, RcLowPassSpectraAndKtOverC) {
  Deck d("rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.noise v(out) v1 dec 20 1 1g\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* spectra = d.plot("NOISE");
  ASSERT_NE(spectra, nullptr);
  ASSERT_NE(spectra->plot_scale, nullptr);
  const int n = spectra->plot_scale->sample_count;
  EXPECT_EQ(n, 181);
  EXPECT_EQ(spectra->vector_count, 2);
  const double rc = 1e-3;
  for (int i = 0; i < n; i += 17) {
    const double f = vec_real(spectra->plot_scale, i);
    const double x = 2 * M_PI * f * rc;
    const double white = 4 * kBoltzmann * kTemp * 1e3;
    EXPECT_NEAR(Deck::real(spectra, "onoise_spectrum", i), white / (1 + x * x), 1e-9 * white) << f;
    EXPECT_NEAR(Deck::real(spectra, "inoise_spectrum", i), white, 1e-6 * white) << f;
  }
  const DataPlot* totals = spectra->next_member;
  ASSERT_NE(totals, nullptr);
  EXPECT_EQ(totals->plot_scale, nullptr);
  const double kTc = kBoltzmann * kTemp / 1e-6;
  const double band = kTc * (2 / M_PI) * (std::atan(2 * M_PI * rc * 1e9) - std::atan(2 * M_PI * rc * 1.0));
  EXPECT_NEAR(Deck::real(totals, "onoise_total"), band, 2e-3 * band);
  EXPECT_NEAR(Deck::real(totals, "onoise_total"), kTc, 1e-2 * kTc);
}

// A 1k / 1k divider: the output density 4kT (1k || 1k) is flat, so are the
// gain 1/2 and the input-referred density 4kT 500 / (1/2)^2; both integrals
// are the density times the band.
TEST(Noise, FlatDividerIntegrals) {
  Deck d("divider\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nr2 out 0 1k\n.noise v(out) v1 oct 3 10 10k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* spectra = d.plot("NOISE");
  ASSERT_NE(spectra, nullptr);
  const double out = 4 * kBoltzmann * kTemp * 500.0;
  const double band = vec_real(spectra->plot_scale, spectra->plot_scale->sample_count - 1) - 10.0;
  const DataPlot* totals = spectra->next_member;
  ASSERT_NE(totals, nullptr);
  EXPECT_NEAR(Deck::real(totals, "onoise_total"), out * band, 1e-9 * out * band);
  EXPECT_NEAR(Deck::real(totals, "inoise_total"), 4 * out * band, 4e-9 * out * band);
}

// A diode fed by a 1 mA source: referred to that source, its shot noise is
// 2 q I (the source sees the same small-signal resistance as the noise). The
// operating point holds I to the convergence tolerance (dV / nVt ~ 4e-5).
TEST(Noise, DiodeShotNoiseReferredToTheInputIsTwoQI) {
  Deck d("diode\ni1 0 a dc 1m ac 1\nd1 a 0 dm\n.model dm d\n.noise v(a) i1 dec 5 10 1k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* spectra = d.plot("NOISE");
  ASSERT_NE(spectra, nullptr);
  for (int i = 0; i < spectra->plot_scale->sample_count; ++i)
    EXPECT_NEAR(Deck::real(spectra, "inoise_spectrum", i), 2 * kCharge * 1e-3, 1e-4 * 2 * kCharge * 1e-3) << i;
}

TEST(Noise, SummariesListTheDeviceSourcesAtEveryFifthFrequency) {
  Deck d("rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.noise v(out) v1 dec 10 1 1k 5\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* spectra = d.plot("NOISE");
  ASSERT_NE(spectra, nullptr);
  ASSERT_EQ(spectra->plot_scale->sample_count, 7);  // indexes 0, 5, ..., 30 of 31
  for (int k = 0; k < 7; ++k)
    EXPECT_NEAR(vec_real(spectra->plot_scale, k), std::pow(10.0, k * 0.5), 1e-9 * std::pow(10.0, k * 0.5));
  ASSERT_NE(Deck::vector(spectra, "onoise_r1"), nullptr);
  EXPECT_NEAR(Deck::real(spectra, "onoise_r1", 3), Deck::real(spectra, "onoise_spectrum", 3), 1e-30);
  const DataPlot* totals = spectra->next_member;
  ASSERT_NE(totals, nullptr);
  EXPECT_NEAR(Deck::real(totals, "onoise_total_r1"), Deck::real(totals, "onoise_total"), 1e-25);
}

TEST(Noise, LinearAndEmptySweeps) {
  {
    Deck d("lin\nv1 in 0 dc 0 ac 1\nr1 in 0 1k\n.noise v(in) v1 lin 10 1k 12k\n.end\n");
    ASSERT_EQ(d.run(), 0) << d.log;
    const DataVector* f = d.plot("NOISE")->plot_scale;
    ASSERT_EQ(f->sample_count, 12);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(vec_real(f, i), 1e3 * (i + 1), 1e-6);
  }
  // No points per decade: no frequency is solved, and the sweep ends.
  for (const char* kind : {"dec", "oct"}) {
    Deck d(std::string("empty\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nr2 out 0 1k\n.noise v(out) v1 ") + kind +
           " 0 1 1k\n.end\n");
    ASSERT_EQ(d.run(), 0) << kind << d.log;
    const DataPlot* spectra = d.plot("NOISE");
    ASSERT_NE(spectra, nullptr) << kind;
    EXPECT_EQ(spectra->plot_scale->sample_count, 0) << kind;
    ASSERT_NE(spectra->next_member, nullptr) << kind;
    EXPECT_EQ(Deck::real(spectra->next_member, "onoise_total"), 0.0) << kind;
    EXPECT_EQ(Deck::real(spectra->next_member, "inoise_total"), 0.0) << kind;
  }
}

// Both plots carry the circuit's title as the front end gives it, the
// analysis's name, and the mark of a name of their own besides the job's.
TEST(Noise, PlotsCarryTheCircuitsTitle) {
  Deck d("RC Low-Pass Noise\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.noise v(out) v1 dec 5 1 1k\n.end\n");
  ASSERT_EQ(d.run(), 0) << d.log;
  const DataPlot* spectra = d.plot("NOISE");
  ASSERT_NE(spectra, nullptr);
  ASSERT_NE(spectra->next_member, nullptr);
  for (const DataPlot* p : {spectra, static_cast<const DataPlot*>(spectra->next_member)}) {
    EXPECT_STREQ(p->plot_title, "RC Low-Pass Noise");
    EXPECT_STREQ(p->type_name, "NOISE");
    EXPECT_NE(p->plot_flags & PF_NAME_DIFFERS, 0);
  }
}

// A sweep whose start is its stop solves that one frequency, whatever its
// step kind, and makes no integrated plot. A summary interval longer than
// the sweep writes the first frequency alone.
TEST(Noise, SingleFrequencySweepsAndLongSummaries) {
  const double white = 4 * kBoltzmann * kTemp * 1e3;
  const struct {
    const char* sweep;
    double f;
  } kCases[] = {{"dec 10 1k 1k", 1e3}, {"oct 4 1k 1k", 1e3}, {"lin 10 1k 1k", 1e3}, {"dec 10 1 1k 50", 1.0}};
  for (const auto& c : kCases) {
    Deck d(std::string("rc\nv1 in 0 dc 0 ac 1\nr1 in out 1k\nc1 out 0 1u\n.noise v(out) v1 ") + c.sweep +
           "\n.end\n");
    ASSERT_EQ(d.run(), 0) << c.sweep << d.log;
    const DataPlot* spectra = d.plot("NOISE");
    ASSERT_NE(spectra, nullptr) << c.sweep;
    ASSERT_EQ(spectra->plot_scale->sample_count, 1) << c.sweep;
    EXPECT_DOUBLE_EQ(vec_real(spectra->plot_scale, 0), c.f) << c.sweep;
    const double x = 2 * M_PI * c.f * 1e-3;
    EXPECT_NEAR(Deck::real(spectra, "onoise_spectrum"), white / (1 + x * x), 1e-9 * white) << c.sweep;
    const bool single = std::string(c.sweep).find("1k 1k") != std::string::npos;
    EXPECT_EQ(spectra->next_member == nullptr, single) << c.sweep;
  }
}

TEST(Noise, RefusedInputs) {
  const struct {
    const char* card;
    int code;
    const char* message;
  } kCases[] = {
      {".noise v(out) v2 dec 10 1 1k", 114, nullptr},   // no AC value on the source
      {".noise v(out) vx dec 10 1 1k", 14, "Noise input source vx not in circuit"},
  };
  for (const auto& c : kCases) {
    Deck d(std::string("refused\nv1 in 0 dc 0 ac 1\nv2 in2 0 dc 1\nr1 in out 1k\nr2 out in2 1k\n") + c.card +
           "\n.end\n");
    EXPECT_EQ(d.run(), c.code) << c.card;
    if (c.message) { EXPECT_NE(d.log.find(c.message), std::string::npos) << d.log; }
  }
}

}  // namespace
