// Tests of the elementary functions over vectors: values, kinds, units and
// the range errors, with results derived by hand.
#include "frontend/fn_elementary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "prefs/preferences.h"
#include "fn_test_vectors.h"
#include "frontend/fn_common.h"
#include "frontend/functions.h"

namespace {

using fntest::capture;
using fntest::Vectors;
using C = std::complex<double>;
const double kPi = 3.14159265358979323846;

// Restores Degrees after a test changes it.
struct DegreesGuard {
  // Read when the guard is constructed, so the guard must be declared before the test stores its
  // own value; the destructor then restores it even after an ASSERT returns early.
  int32_t saved = gDegrees.load();
  ~DegreesGuard() { gDegrees.store(saved); }
};

// Reads real_data directly, so the caller must first make sure that the vector is there and not
// complex; expect_reals does both.
std::vector<double> reals(const DataVector* r) {
  return std::vector<double>(r->real_data, r->real_data + r->sample_count);
}
std::vector<C> complexes(const DataVector* r) {
  std::vector<C> out;
  for (int i = 0; i < r->sample_count; ++i) out.emplace_back(r->complex_data[i].re, r->complex_data[i].im);
  return out;
}

void expect_reals(const DataVector* r, std::vector<double> want, const char* what) {
  ASSERT_NE(r, nullptr) << what;
  // The kind is checked before the samples are copied, since the two kinds keep them in different
  // arrays.
  ASSERT_FALSE(vec_is_complex(r)) << what;
  auto got = reals(r);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << what << " " << i;
}

// Counterpart of expect_reals for complex results: a real vector fails here even if its values
// match with zero imaginary parts.
void expect_complexes(const DataVector* r, std::vector<C> want, const char* what) {
  ASSERT_NE(r, nullptr) << what;
  ASSERT_TRUE(vec_is_complex(r)) << what;
  auto got = complexes(r);
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].real(), want[i].real(), 1e-12) << what << " " << i;
    EXPECT_NEAR(got[i].imag(), want[i].imag(), 1e-12) << what << " " << i;
  }
}

// Some rows pin a convention. The phase of a real is 0 even for -1, and db takes the magnitude, so
// -10 gives 20. bilin is (x-1)/(x+1), so 3 gives 2/4 = 0.5. norm divides by the largest magnitude
// and keeps the sign: -4, 2 becomes -1, 0.5. sum is a running total, while mean gives one value.
// vector counts up from 0 over the truncated magnitude, 3.7 giving three samples, with at least
// one sample for 0.
TEST(FnElementary, RealInRealOutTable) {
  DegreesGuard guard;
  gDegrees.store(1);
  struct Case { const char* what; FunctionRoutine f; std::vector<double> in, want; } cases[] = {
      {"mag", func_magnitude, {-3, 4}, {3, 4}},
      {"ph of reals", func_phase, {-1, 2}, {0, 0}},
      {"re", func_real, {-1, 2}, {-1, 2}},
      {"im of reals", func_imag, {-1, 2}, {0, 0}},
      {"pos", func_pos, {-1, 0, 2}, {0, 0, 1}},
      {"db", func_db, {-10, 0.1}, {20, -20}},
      {"log10", func_log10, {100, 0.001}, {2, -3}},
      {"ln", func_ln, {1, std::exp(2.0)}, {0, 2}},
      {"exp", func_exp, {0, 1}, {1, std::exp(1.0)}},
      {"sqrt", func_sqrt, {4, 0}, {2, 0}},
      {"sin deg", func_sin, {30, 90}, {0.5, 1}},
      {"cos deg", func_cos, {60, 0}, {0.5, 1}},
      {"tan deg", func_tan, {45, 0}, {1, 0}},
      {"atan deg", func_atan, {1, -1}, {45, -45}},
      {"bilin", func_bilin, {1, 3}, {0, 0.5}},
      {"norm", func_norm, {-4, 2}, {-1, 0.5}},
      {"sum", func_sum, {1, 2, 3}, {1, 3, 6}},
      {"vector", func_vector, {3.7}, {0, 1, 2}},
      {"vector of 0", func_vector, {0}, {0}},
      {"vector of -2", func_vector, {-2}, {0, 1}},
      {"unitvec", func_unitvec, {5, 6}, {1, 1}},
      {"length", func_length, {5, 6, 7}, {3}},
      {"max", func_max, {1, 5, -7}, {5}},
      {"min", func_min, {1, 5, -7}, {-7}},
      {"mean", func_mean, {1, 2, 6}, {3}},
  };
  for (const auto& c : cases) {
    Vectors vs;
    expect_reals(vs.keep(c.f(vs.real(c.in))), c.want, c.what);
  }
}

// The square root takes the branch whose imaginary part is not negative, so 3-4j gives -2+1j and
// not the usual principal root 2-1j; squaring it gives 4-1-4j = 3-4j. norm divides by the largest
// magnitude, 5 here, which makes 1j into 0.2j. The trigonometric rows expect radians.
TEST(FnElementary, ComplexTable) {
  DegreesGuard guard;
  // The mode is shared by the trigonometric and phase functions, so it is set explicitly rather
  // than taken from an earlier test.
  gDegrees.store(0);
  struct Case { const char* what; FunctionRoutine f; std::vector<C> in, want; } cases[] = {
      {"j", func_j, {{1, 2}}, {{-2, 1}}},
      {"log10", func_log10, {{-1, 0}}, {{0, kPi}}},
      {"ln", func_ln, {{0, 1}}, {{0, kPi / 2}}},
      {"exp", func_exp, {{0, kPi}}, {{-1, std::sin(kPi)}}},
      {"sqrt", func_sqrt, {{3, -4}, {-3, 4}, {0, 0}, {0, 8}, {0, -8}, {4, 0}, {-4, 0}},
       {{-2, 1}, {1, 2}, {0, 0}, {2, 2}, {-2, 2}, {2, 0}, {0, 2}}},
      {"bilin", func_bilin, {{0, 1}}, {{0, 1}}},
      {"norm", func_norm, {{3, 4}, {0, 1}}, {{0.6, 0.8}, {0, 0.2}}},
      {"mean", func_mean, {{1, 1}, {3, -1}}, {{2, 0}}},
      {"sum", func_sum, {{1, 1}, {3, -1}}, {{1, 1}, {4, 0}}},
      {"sin rad", func_sin, {{kPi / 2, 1}}, {{std::cosh(1.0), 0}}},
      {"cos rad", func_cos, {{0, 1}}, {{std::cosh(1.0), 0}}},
      {"tan rad", func_tan, {{kPi / 4, 0}}, {{1, 0}}},
  };
  for (const auto& c : cases) {
    Vectors vs;
    expect_complexes(vs.keep(c.f(vs.complex(c.in))), c.want, c.what);
  }
}

TEST(FnElementary, ComplexToRealAndMixedKinds) {
  DegreesGuard guard;
  gDegrees.store(1);
  Vectors vs;
  expect_reals(vs.keep(func_magnitude(vs.complex({{3, 4}}))), {5}, "mag");
  expect_reals(vs.keep(func_phase(vs.complex({{0, 1}, {-1, 0}}))), {90, 180}, "ph deg");
  expect_reals(vs.keep(func_imag(vs.complex({{3, 4}}))), {4}, "im");
  expect_reals(vs.keep(func_db(vs.complex({{3, 4}}))), {20 * std::log10(5.0)}, "db");
  expect_reals(vs.keep(func_atan(vs.complex({{1, 7}}))), {45}, "atan ignores the imaginary part");
  // Complex samples are ranked by magnitude, so 6j beats 3+4j with 6 against 5; the result is a
  // real magnitude, not the winning sample.
  expect_reals(vs.keep(func_max(vs.complex({{3, 4}, {0, 6}}))), {6}, "max of magnitudes");
  expect_reals(vs.keep(func_min(vs.complex({{3, 4}, {0, 6}}))), {5}, "min of magnitudes");
  // Multiplying by j makes a real input complex, so the kind of the result differs from that of
  // the argument.
  expect_complexes(vs.keep(func_j(vs.real({2}))), {{0, 2}}, "j of real");
  // A real vector with a negative sample has a complex root.
  expect_complexes(vs.keep(func_sqrt(vs.real({4, -9}))), {{2, 0}, {0, 3}}, "sqrt(4, -9)");
  // Imaginary part of tan near pi/4 is about sec^2 times the offset: 0.02.
  gDegrees.store(0);
  DataVector* t = vs.keep(func_tan(vs.complex({{kPi / 4, 0.01}})));
  ASSERT_NE(t, nullptr);
  EXPECT_NEAR(t->complex_data[0].im, 0.02, 1e-5);
  expect_reals(vs.keep(func_phase(vs.complex({{0, 1}}))), {kPi / 2}, "ph rad");
}

// Phase and atan take their units from gDegrees at the time of the call, so the store has to come
// first. Magnitude and max keep the input's volts, while log10 and length give a plain number.
TEST(FnElementary, ResultUnits) {
  DegreesGuard guard;
  Vectors vs;
  gDegrees.store(1);
  EXPECT_EQ(vs.keep(func_phase(vs.complex({{0, 1}})))->vector_units, kPhaseDegreesUnits);
  EXPECT_EQ(vs.keep(func_atan(vs.real({1})))->vector_units, kPhaseDegreesUnits);
  gDegrees.store(0);
  EXPECT_EQ(vs.keep(func_phase(vs.complex({{0, 1}})))->vector_units, kPhaseRadiansUnits);
  EXPECT_EQ(vs.keep(func_db(vs.real({1})))->vector_units, kDecibelUnits);
  EXPECT_EQ(vs.keep(func_pos(vs.real({1})))->vector_units, kBoolUnits);
  EXPECT_EQ(vs.keep(func_log10(vs.real({1})))->vector_units, UNITS_NONE);
  EXPECT_EQ(vs.keep(func_magnitude(vs.real({1})))->vector_units, UNITS_VOLT);
  EXPECT_EQ(vs.keep(func_max(vs.real({1})))->vector_units, UNITS_VOLT);
  EXPECT_EQ(vs.keep(func_length(vs.real({1})))->vector_units, UNITS_NONE);
  // sqrt of volts squared is volts.
  DataVector* sq = vs.real({4});
  // Replaces the volts that the helper gives a vector, so that halving the exponent can be seen in
  // the result.
  sq->vector_units = UNITS_VOLT_SQUARED;
  EXPECT_EQ(vs.keep(func_sqrt(sq))->vector_units, UNITS_VOLT);
}

// One bad sample rejects the whole vector: db of {1, 0} gives null although its first sample is
// valid. An empty input is refused before a sample is read, and a requested length of 1e12 is
// refused rather than allocated.
TEST(FnElementary, RangeErrors) {
  struct Case { const char* what; FunctionRoutine f; bool complex; std::vector<double> re; const char* err; } cases[] = {
      {"db 0", func_db, false, {1, 0}, "Error: argument out of range for Log\n"},
      {"db 0j", func_db, true, {0}, "Error: argument out of range for Log\n"},
      {"log10 -1", func_log10, false, {-1}, "Error: argument out of range for Log\n"},
      {"log10 0j", func_log10, true, {0}, "Error: argument out of range for Log\n"},
      {"ln 0", func_ln, false, {0}, "Error: argument out of range for ln\n"},
      {"norm 0", func_norm, false, {0, 0}, "Error: can't normalize a 0 vector\n"},
      {"mean empty", func_mean, false, {}, "Error: argument out of range for mean\n"},
      {"max empty", func_max, false, {}, "Error: v is empty\n"},
      {"sum empty", func_sum, false, {}, "Error: v is empty\n"},
      {"vector empty", func_vector, false, {}, "Error: v is empty\n"},
      {"mag empty", func_magnitude, false, {}, "Error: v is empty\n"},
      {"vector huge", func_vector, false, {1e12}, "Error: argument out of range for vector\n"},
  };
  for (const auto& c : cases) {
    Vectors vs;
    // Complex rows take their numbers as real parts with imaginary part 0, and are named "v"
    // explicitly because the helper would otherwise name them "z".
    DataVector* v = c.complex ? vs.complex(std::vector<C>(c.re.begin(), c.re.end()), "v") : vs.real(c.re);
    DataVector* r = nullptr;
    auto s = capture([&] { r = vs.keep(c.f(v)); });
    EXPECT_EQ(r, nullptr) << c.what;
    EXPECT_EQ(s.err, c.err) << c.what;
  }
  // length of an empty vector is simply 0.
  Vectors vs;
  expect_reals(vs.keep(func_length(vs.real({}))), {0}, "length of empty");
}

TEST(FnElementary, RandomIntegersFollowTheGenerator) {
  // x = x 214013 + 2531011 from 17 gives 94, 26602, 30017.
  fe_random_seed(17);
  Vectors vs;
  // Each sample takes the next generator value modulo its truncated magnitude: 94 % 10 = 4 and
  // 26602 % 10 = 2. The bound 0.5 is cut to 0, which gives 0 instead of a division by zero.
  expect_reals(vs.keep(func_rnd(vs.real({10, 10, 0.5}))), {4, 2, 0}, "rnd");
  // Seeding again restarts the sequence at 94. The sign of -10 is dropped, giving 4 again, and
  // 1e30 is held to a bound above 26602, so that value passes through unchanged.
  fe_random_seed(17);
  expect_reals(vs.keep(func_rnd(vs.real({-10, 1e30}))), {4, 26602}, "rnd of negative and huge n");
  fe_random_seed(17);
}

// The first vector supplies the lowest bit and each next one the bit above it, sample by sample.
// At sample 1 only c is high, giving 4; at sample 3 only a is, giving 1, with b already ended.
TEST(FnElementary, HexAndDecSumTheBitsOfAGroup) {
  // Built from the current preference, so the samples stay high whatever the threshold is set to.
  const double high = gDigitalThreshold.load() + 1.0;
  Vectors vs;
  DataVector* a = vs.real({high, 0, 0, high});
  DataVector* b = vs.real({high, 0, 0});  // shorter: missing samples count as 0
  DataVector* c = vs.real({high, high, 0, 0});
  a->next_vector = vs.release(b);  // hex frees the other members of the group
  b->next_vector = vs.release(c);
  DataVector* r = vs.keep(func_hex(a));
  expect_reals(r, {7, 4, 0, 1}, "hex");
  EXPECT_TRUE(r->vector_flags & VF_HEX);
  EXPECT_EQ(a->next_vector, nullptr);  // the arguments were taken into the group
  EXPECT_EQ(a->chain_next, nullptr);
  // A threshold value itself is not high.
  Vectors vs2;
  DataVector* d = vs2.real({gDigitalThreshold.load(), high});
  // The comparison is strict: the sample equal to the threshold gives 0, the one above it 1.
  DataVector* rd = vs2.keep(func_dec(d));
  expect_reals(rd, {0, 1}, "dec");
  EXPECT_TRUE(rd->vector_flags & VF_DEC);
}

TEST(FnElementary, HexGroupsOnlyTheFirstArgumentsPlot) {
  // b comes from another plot: it is not a bit of a's bus and goes back to
  // a as an argument, to be freed with it.
  DataPlot p1, p2;
  const double high = gDigitalThreshold.load() + 1.0;
  // Declared after the plots and so destroyed before them, which keeps the vectors' owner_plot
  // pointers valid for as long as vs exists.
  Vectors vs;
  DataVector* a = vs.real({high, 0});
  DataVector* b = vs.real({high, high});
  DataVector* c = vs.real({high, high});
  a->owner_plot = c->owner_plot = &p1;
  b->owner_plot = &p2;
  a->next_vector = vs.release(b);
  b->next_vector = vs.release(c);
  DataVector* r = vs.keep(func_dec(a));
  // The skipped b takes up no bit position: c counts as 2, so the sums are 1+2 = 3 and 2. Had b
  // kept its place, c would count as 4 and give 5 and 4.
  expect_reals(r, {3, 2}, "dec over a and c");
  EXPECT_EQ(a->next_vector, b);
  EXPECT_EQ(b->next_vector, nullptr);
  // Ownership of b was released before the call and came back with a, so vs has to take it again
  // for it to be freed.
  vs.keep(b);
  // Unlinks b now that vs holds it directly, so that it cannot also be reached, and freed a second
  // time, through a.
  a->next_vector = nullptr;
}

TEST(FnElementary, HexRejectsComplexFirstArgument) {
  Vectors vs;
  DataVector* z = vs.complex({{1, 0}});
  DataVector* r = nullptr;
  auto s = capture([&] { r = vs.keep(func_hex(z)); });
  EXPECT_EQ(r, nullptr);
  // The message carries the vector's name, here the helper's default "z", and the call returns
  // null.
  EXPECT_EQ(s.err, "Error: z must be real for Hex function\n");
}

}  // namespace
