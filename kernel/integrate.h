// Numerical integration of charge and flux states in time (trapezoidal rule,
// orders 1-2, and Gear's backward-difference formulas, orders 1-6) and the
// local truncation-error estimate that limits the transient step. Times in
// seconds, charges in coulombs (fluxes in webers), currents in amperes.
//
// Protocol during a transient run:
//   driver:  NIcoefficients(circuit)           once per attempted step
//   device load:
//            state0[q] = charge (or flux) at the present iterate
//            NIintegrateState(circuit, &geq, &ceq, capacitance, q)
//                                               state0[q+1] := its derivative
//            stamp geq on the diagonal and ceq into the right-hand side
//   device trunc routine (after a solved point):
//            CKTtruncError(q, circuit, stepLimit) for each of its charges
//   driver:  CKTstepLimit(circuit, &step)       combines every proposal
//
// A charge state q occupies two consecutive state entries: q holds the charge,
// q + 1 its time derivative (the current through the storage element).
#pragma once

struct EngineCircuit;

// Fills circuit->ag[0..6] for the circuit's method, order and step history
// (stepHistory[0] is the step being taken, stepHistory[k] the k-th older one).
//   Trapezoidal 1: ag0 = 1/h, ag1 = -1/h.
//   Trapezoidal 2: ag0 = 2/h, ag1 = 1 (used as s0' = ag0 (s0 - s1) - ag1 s1').
//   Gear n (1..6): ag0..agn solve the variable-step backward-difference
//                  conditions; ag(n+1)..ag6 are 0.
// 104 (ERR_ORDER) for an order outside what the method supports, 105
// (ERR_METHOD) for a method other than trapezoidal or Gear; 0 otherwise.
[[nodiscard]] int NIcoefficients(EngineCircuit* circuit);

// Integrates charge state q with the present coefficients: writes the
// derivative into state vector 0 entry q + 1 and gives the companion model of
// the element, i = geq v + ceq, with geq = ag0 x capacitance (siemens) and
// ceq = i - ag0 q (amperes). geq and ceq may not be null.
// 104 or 105 as NIcoefficients (outputs then untouched); 0 otherwise.
[[nodiscard]] int NIintegrateState(EngineCircuit* circuit, double* geq, double* ceq, double capacitance,
                                   int q);

// The derivative of charge state q by the trapezoidal rule of order 1 or 2
// from coefficients ag0 and ag1, as NIintegrateState takes it: inline for a
// load that integrates its instances without a call for each.
inline double NItrapezoidDerivative(bool firstOrder, double ag0, double ag1, const double* s0, const double* s1,
                                    int q) {
  return firstOrder ? ag0 * s0[q] + ag1 * s1[q] : ag0 * (s0[q] - s1[q]) - ag1 * s1[q + 1];
}

// Lowers *step to the step that keeps the local truncation error of charge
// state q within the circuit's tolerances (reltol, abstol, chgtol, trtol),
// estimated from divided differences of the charge over the last order + 1
// accepted points (on the first step after a breakpoint, firstAfterCorner,
// from the charge and its current at the breakpoint and the new point).
// Called by device trunc routines with the step-limit address they were
// handed. Does nothing for an order or method the integration does not
// support. Where the charge rings (its current follows an underdamped
// resonance, fitted point by point, since the corner that set it going or
// for two periods), the step is held further, to a fixed share of the
// period (see kRingBudget in integrate.cpp); what the charge shows is kept
// in circuit->ringing, and every variant below does the same.
void CKTtruncError(int q, EngineCircuit* circuit, double* step);
// The same for a state that cannot vanish within a step: a charge set by
// its own voltage alone (a capacitor's, a depletion layer's) or an
// inductor's flux. It is not tested for the trapezoidal echo (see
// SOLVER_TRAP_RINGING): it stays put only while its voltage (current) does,
// and its current flipping then is the ringing of the node, whose charges
// the truncation test already limits, not the echo of a charge that
// vanished. Solving such points again cost a ring of 101 level-2 inverters
// with 10 fF loads a tenth more time points, and a chain of 100 level-1
// inverters with junction capacitances 5 % more Newton iterations.
void CKTtruncErrorWithoutEcho(int q, EngineCircuit* circuit, double* step);
// The same with the charge the tolerance is relative to given by the device,
// for a charge kept as a running sum of capacitance times voltage steps (a
// Meyer gate charge): its value drifts from cycle to cycle by what such a sum
// fails to conserve, and a tolerance relative to it would loosen with time.
// Such a charge is not tested for the trapezoidal echo (see SOLVER_TRAP_RINGING):
// where its capacitance falls to zero within a step (the gate-drain
// capacitance of a MOSFET without overlap capacitance entering saturation,
// at every switching of every gate) the sum stays put while its current
// echoes the step before, and solving each such point again by the
// first-order rule damped a ring of 101 level-1 inverters enough to shorten
// its period by 2.7 % (by 1.4 % with the first-order point's own step
// control, at 55 % more time points), where leaving the echo alone keeps it
// within 1.4 % of the period a 5 ps maximum step gives. Such a charge is
// not watched for ringing either: a ringing of its node shows in the other
// charges and fluxes at it, and watching the three gate charges of every
// MOSFET cost a chain of 31 level-2 inverters 4 % more instructions.
void CKTtruncErrorRelativeTo(int q, EngineCircuit* circuit, double* step, double chargeMagnitude);

// The reals circuit->ringing keeps per state entry (stateCount of them):
// what each charge state shows of a ringing.
inline constexpr int kRingingPerState = 6;

// Forgets what every charge showed of a ringing (circuit->ringing), at the
// start of a run.
void CKTresetRinging(EngineCircuit* circuit);

// The step-limit pass: every device type's trunc routine lowers a limit that
// starts at +infinity; then *step := min(2 x *step, limit), and *truncLimit
// (when given) := the limit alone. Returns the first trunc routine error (the
// step is then unchanged) or 0.
[[nodiscard]] int CKTstepLimit(EngineCircuit* circuit, double* step, double* truncLimit = nullptr);
