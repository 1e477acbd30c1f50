// Integration coefficients against the textbook trapezoidal and backward-
// difference formulas, charge-state integration, the truncation-error step
// estimate and the step-limit pass.
#include "kernel/integrate.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// A circuit with eight state vectors of `entries` reals each (freed here,
// since the circuit was never prepared).
class Integrator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CKTinit(&c), OK);
    c->stateCount = 4;
    for (double*& s : c->states) s = static_cast<double*>(checked_alloc(4 * sizeof(double)));
  }
  void TearDown() override {
    for (double*& s : c->states) s = static_cast<double*>(checked_free(s));
    (void)CKTdelete(c);
  }
  void equalSteps(double h) {
    c->step = h;
    for (double& s : c->stepHistory) s = h;
  }
  // Trapezoidal order 1 at equal steps h on the charge q(t) = k t^2 (and its
  // current 2 k t), sampled at t0, t0 - h, t0 - 2h.
  void quadraticCharge(double h, double k, double t0) {
    equalSteps(h);
    c->method = METHOD_TRAPEZOIDAL;
    c->order = 1;
    for (int i = 0; i < 3; ++i) {
      const double t = t0 - i * h;
      c->states[i][0] = k * t * t;
      c->states[i][1] = 2 * k * t;
    }
  }
  EngineCircuit* c = nullptr;
};

TEST_F(Integrator, TrapezoidalCoefficients) {
  equalSteps(1e-3);
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 1;
  ASSERT_EQ(NIcoefficients(c), OK);
  EXPECT_DOUBLE_EQ(c->ag[0], 1000.0);
  EXPECT_DOUBLE_EQ(c->ag[1], -1000.0);
  c->order = 2;
  ASSERT_EQ(NIcoefficients(c), OK);
  EXPECT_DOUBLE_EQ(c->ag[0], 2000.0);
  EXPECT_DOUBLE_EQ(c->ag[1], 1.0);
}

// Backward-difference formulas with equal steps: h x'(n) = sum alpha_k x(n-k).
TEST_F(Integrator, GearCoefficientsWithEqualStepsAreTheTextbookOnes) {
  const std::vector<std::vector<double>> alpha = {
      {1.0, -1.0},
      {1.5, -2.0, 0.5},
      {11.0 / 6, -3.0, 1.5, -1.0 / 3},
      {25.0 / 12, -4.0, 3.0, -4.0 / 3, 0.25},
      {137.0 / 60, -5.0, 5.0, -10.0 / 3, 1.25, -0.2},
      {147.0 / 60, -6.0, 7.5, -20.0 / 3, 3.75, -1.2, 1.0 / 6},
  };
  const double h = 2e-6;
  equalSteps(h);
  c->method = METHOD_GEAR;
  for (int order = 1; order <= 6; ++order) {
    SCOPED_TRACE(order);
    c->order = order;
    for (double& a : c->ag) a = 99.0;   // every entry must be written
    ASSERT_EQ(NIcoefficients(c), OK);
    for (int k = 0; k < kStepHistory; ++k) {
      const double expected = k <= order ? alpha[order - 1][k] / h : 0.0;
      EXPECT_NEAR(c->ag[k] * h, expected * h, 1e-9) << "k = " << k;
    }
  }
}

// With unequal steps the formula must still differentiate every polynomial
// of degree <= order exactly at the new point.
TEST_F(Integrator, GearIsExactForPolynomialsWithUnequalSteps) {
  const double steps[kStepHistory] = {1.0e-3, 0.7e-3, 1.9e-3, 0.4e-3, 1.3e-3, 2.2e-3, 0.9e-3};
  for (int k = 0; k < kStepHistory; ++k) c->stepHistory[k] = steps[k];
  c->step = steps[0];
  c->method = METHOD_GEAR;
  for (int order = 1; order <= 6; ++order) {
    SCOPED_TRACE(order);
    c->order = order;
    ASSERT_EQ(NIcoefficients(c), OK);
    // Time of point a measured from the new point: -t_a.
    std::vector<double> t(order + 1, 0.0);
    for (int a = 1; a <= order; ++a) t[a] = t[a - 1] + steps[a - 1];
    for (int degree = 0; degree <= order; ++degree) {
      double derivative = 0.0;   // of (t - t_new)^degree at t_new
      double scale = 0.0;
      for (int a = 0; a <= order; ++a) {
        const double term = c->ag[a] * std::pow(-t[a], degree);
        derivative += term;
        scale += std::fabs(term);
      }
      EXPECT_NEAR(derivative, degree == 1 ? 1.0 : 0.0, 1e-9 * scale) << "degree " << degree;
    }
  }
}

TEST_F(Integrator, UnsupportedOrderOrMethodIsRefused) {
  equalSteps(1e-3);
  struct Case {
    int method, order, code;
  } cases[] = {
      {METHOD_TRAPEZOIDAL, 0, ERR_ORDER}, {METHOD_TRAPEZOIDAL, 3, ERR_ORDER}, {METHOD_GEAR, 0, ERR_ORDER},
      {METHOD_GEAR, 7, ERR_ORDER},        {0, 1, ERR_METHOD},                 {3, 2, ERR_METHOD},
  };
  for (const Case& k : cases) {
    c->method = k.method;
    c->order = k.order;
    EXPECT_EQ(NIcoefficients(c), k.code);
    double geq = -5.0, ceq = -6.0;
    EXPECT_EQ(NIintegrateState(c, &geq, &ceq, 1e-6, 0), k.code);
    EXPECT_EQ(geq, -5.0);
    EXPECT_EQ(ceq, -6.0);
  }
}

TEST_F(Integrator, IntegrateStateGivesTheCompanionModel) {
  const double h = 1e-3, cap = 2e-6;
  equalSteps(h);
  const int q = 2;
  // Trapezoidal order 1 (backward Euler): i = (q0 - q1) / h.
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 1;
  ASSERT_EQ(NIcoefficients(c), OK);
  c->states[0][q] = 3e-6;
  c->states[1][q] = 1e-6;
  double geq = 0, ceq = 0;
  ASSERT_EQ(NIintegrateState(c, &geq, &ceq, cap, q), OK);
  EXPECT_DOUBLE_EQ(c->states[0][q + 1], 2e-6 / h);
  EXPECT_DOUBLE_EQ(geq, cap / h);
  EXPECT_DOUBLE_EQ(ceq, 2e-6 / h - 3e-6 / h);

  // Trapezoidal order 2: i0 = 2 (q0 - q1) / h - i1.
  c->order = 2;
  ASSERT_EQ(NIcoefficients(c), OK);
  c->states[1][q + 1] = 5e-4;
  ASSERT_EQ(NIintegrateState(c, &geq, &ceq, cap, q), OK);
  EXPECT_DOUBLE_EQ(c->states[0][q + 1], 2.0 * 2e-6 / h - 5e-4);
  EXPECT_DOUBLE_EQ(geq, 2.0 * cap / h);

  // Gear order 2: i0 = (1.5 q0 - 2 q1 + 0.5 q2) / h.
  c->method = METHOD_GEAR;
  c->states[2][q] = 0.5e-6;
  ASSERT_EQ(NIcoefficients(c), OK);
  ASSERT_EQ(NIintegrateState(c, &geq, &ceq, cap, q), OK);
  EXPECT_NEAR(c->states[0][q + 1], (1.5 * 3e-6 - 2 * 1e-6 + 0.5 * 0.5e-6) / h, 1e-12);
  EXPECT_NEAR(geq, 1.5 * cap / h, 1e-15);
}

TEST_F(Integrator, ConstantChargeIsLimitedOnlyByTheAbstolFloor) {
  equalSteps(1e-6);
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 1;
  const int q = 0;
  for (double* s : c->states) {
    s[q] = 1e-9;
    s[q + 1] = 0.0;
  }
  // Tolerance: charge term reltol x 1e-9 / h = 1e-6 beats abstol 1e-12.
  const double expected = c->trtol * (c->reltol * 1e-9 / 1e-6) / c->abstol;
  double step = 1e300;
  CKTtruncError(q, c, &step);
  EXPECT_NEAR(step, expected, expected * 1e-12);
  double small = 1e-9;
  CKTtruncError(q, c, &small);
  EXPECT_EQ(small, 1e-9);   // never raises a step
}

// A charge q(t) = k t^2 sampled at equal steps has second divided difference
// k, so the trapezoidal order-1 estimate is trtol tol / (0.5 k).
TEST_F(Integrator, QuadraticChargeGivesTheDividedDifferenceEstimate) {
  const double h = 1e-3, k = 4e-3, t0 = 10e-3;
  quadraticCharge(h, k, t0);
  const double currentTol = c->reltol * 2 * k * t0 + c->abstol;
  const double chargeTol = c->reltol * k * t0 * t0 / h;
  const double tol = std::max(currentTol, chargeTol);
  double step = 1.0;
  CKTtruncError(0, c, &step);
  EXPECT_NEAR(step, c->trtol * tol / (0.5 * k), 1e-9);

  // Order 2 on a cubic q = k t^3: third divided difference k, factor 1/12,
  // square root of the ratio.
  c->order = 2;
  for (int i = 0; i < 4; ++i) {
    const double t = t0 - i * h;
    c->states[i][0] = k * t * t * t;
    c->states[i][1] = 3 * k * t * t;
  }
  const double tol2 = std::max(c->reltol * 3 * k * t0 * t0 + c->abstol, c->reltol * k * t0 * t0 * t0 / h);
  step = 1.0;
  CKTtruncError(0, c, &step);
  EXPECT_NEAR(step, std::sqrt(c->trtol * tol2 / (0.08333333333 * k)), 1e-9);
}

// Charges below the normal range (k t^2 with k = 1e-300): against an
// ordinary abstol the denominator is abstol; with abstol 0 the divided
// difference k itself sets the step, however small it is.
TEST_F(Integrator, SubnormalChargesAgainstOrdinaryAndZeroAbstol) {
  const double h = 1e-6, k = 1e-300;
  quadraticCharge(h, k, 1e-5);
  ASSERT_LT(c->states[0][0], 2.2250738585072014e-308);
  const double tol = c->reltol * c->chgtol / h;
  double step = 1e308;
  CKTtruncError(0, c, &step);
  EXPECT_NEAR(step, c->trtol * tol / c->abstol, 1e-12 * step);

  c->abstol = 0.0;
  step = 1e308;
  CKTtruncError(0, c, &step);
  const double expected = c->trtol * tol / (0.5 * k);
  EXPECT_NEAR(step, expected, 1e-6 * expected);
}

// The trapezoidal rule's undamped mode: a current of +-i that flips at each
// point while the charge stays put is flagged, a sampled sine current of the
// same size (crossing zero between the points, its charge moving as it
// integrates) is not, whatever the phase, nor are the flipping currents under
// order 1 or Gear's rule, nor a charge kept as a sum of capacitance times
// voltage steps, nor one that cannot vanish within a step.
TEST_F(Integrator, TrapezoidalEchoIsFlaggedAndRealCurrentsAreNot) {
  const double h = 5e-11;
  equalSteps(h);
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 2;
  const auto flagged = [&] {
    c->solverFlags &= ~SOLVER_TRAP_RINGING;
    double step = 1.0;
    CKTtruncError(0, c, &step);
    return (c->solverFlags & SOLVER_TRAP_RINGING) != 0;
  };
  // q0 - q1 = h / 2 (i0 + i1) for every pair, as the rule makes them.
  const auto fill = [&](const double current[4]) {
    c->states[3][0] = 1e-22;
    for (int i = 3; i >= 0; --i) {
      c->states[i][1] = current[i];
      if (i < 3) c->states[i][0] = c->states[i + 1][0] + h / 2 * (current[i] + current[i + 1]);
    }
  };
  const double echo[4] = {2.88e-4, -2.881e-4, 2.88e-4, -2.88e-4};
  fill(echo);
  EXPECT_TRUE(flagged());
  // A charge summed from its capacitance (Meyer's) is not tested for it,
  // nor one set by its own voltage alone, though both still limit the step.
  c->solverFlags &= ~SOLVER_TRAP_RINGING;
  double summedStep = 1.0, linearStep = 1.0;
  CKTtruncErrorRelativeTo(0, c, &summedStep, 1e-14);
  CKTtruncErrorWithoutEcho(0, c, &linearStep);
  EXPECT_EQ(c->solverFlags & SOLVER_TRAP_RINGING, 0);
  EXPECT_LT(summedStep, 1.0);
  EXPECT_LT(linearStep, 1.0);
  c->order = 1;
  EXPECT_FALSE(flagged());
  c->order = 2;
  c->method = METHOD_GEAR;
  EXPECT_FALSE(flagged());
  c->method = METHOD_TRAPEZOIDAL;
  // Within a hundred truncation tolerances the flip is left alone.
  const double tiny[4] = {2e-6, -2e-6, 2e-6, -2e-6};  // ten tolerances (the charge tolerance, 2e-7)
  fill(tiny);
  EXPECT_FALSE(flagged());
  // i = I sin(w t) sampled at twelve points a period (the step the
  // truncation test lets a sine have), at phases round the circle.
  const double pi = std::acos(-1.0), w = 2 * pi / (12 * h);
  for (int k = 0; k < 24; ++k) {
    const double phase = k * pi / 12;
    double sine[4];
    for (int i = 0; i < 4; ++i) sine[i] = 2.88e-4 * std::sin(phase - w * i * h);
    fill(sine);
    EXPECT_FALSE(flagged()) << "phase " << phase;
  }
}

TEST_F(Integrator, StepLimitWithoutProposalsDoublesTheStep) {
  double step = 3e-6;
  ASSERT_EQ(CKTstepLimit(c, &step), OK);
  EXPECT_EQ(step, 6e-6);
}

// A charge that rings (a cosine walked at a twentieth of its period from
// the corner at 0) is held to the step whose trapezoidal period error is
// 0.21 % (0.159 / w at the defaults, and tighter with reltol); charges that
// settle (an exponential) or ramp keep the truncation test's step, and so
// does a ringing whose limit would fall under twenty minimum breakpoint
// distances.
TEST_F(Integrator, RingingChargeIsHeldToAShareOfItsPeriod) {
  c->ringing = static_cast<double*>(checked_alloc(kRingingPerState * sizeof(double) * 4));
  c->method = METHOD_TRAPEZOIDAL;
  c->order = 2;
  const double omega = 2.0 * M_PI * 1e6;
  const double h = 0.05 * 2.0 * M_PI / omega;
  equalSteps(h);
  auto walk = [&](auto charge, auto current, bool withRinging) {
    double* ringing = c->ringing;
    if (!withRinging) c->ringing = nullptr;
    if (ringing != nullptr) CKTresetRinging(c);
    double limit = 0.0;
    for (int k = 3; k < 50; ++k) {
      c->time = k * h;
      for (int i = 0; i < 4; ++i) {
        c->states[i][0] = charge((k - i) * h);
        c->states[i][1] = current((k - i) * h);
      }
      limit = 1.0;
      CKTtruncError(0, c, &limit);
    }
    c->ringing = ringing;
    return limit;
  };
  const auto cosine = [&](double t) { return 1e-9 * std::cos(omega * t); };
  const auto sine = [&](double t) { return -1e-9 * omega * std::sin(omega * t); };
  const double held = walk(cosine, sine, true);
  EXPECT_NEAR(held * omega, std::sqrt(12.0 * 0.3 * 1e-3 * 7.0), 0.01);
  EXPECT_GT(walk(cosine, sine, false) * omega, 0.5);
  c->reltol = 1e-4;
  EXPECT_NEAR(walk(cosine, sine, true) / held, std::sqrt(0.1), 0.01);
  c->reltol = 1e-3;
  c->minBreak = held;
  EXPECT_EQ(walk(cosine, sine, true), walk(cosine, sine, false));
  c->minBreak = 0.0;

  const double tau = 1e-6;
  const auto decay = [&](double t) { return 1e-9 * std::exp(-t / tau); };
  const auto decayCurrent = [&](double t) { return -1e-9 / tau * std::exp(-t / tau); };
  EXPECT_EQ(walk(decay, decayCurrent, true), walk(decay, decayCurrent, false));
  const auto ramp = [&](double t) { return 1e-9 + 1e-3 * t * t; };
  const auto rampCurrent = [&](double t) { return 2e-3 * t; };
  EXPECT_EQ(walk(ramp, rampCurrent, true), walk(ramp, rampCurrent, false));
  c->ringing = static_cast<double*>(checked_free(c->ringing));
}

}  // namespace
