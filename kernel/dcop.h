// Operating point: plain Newton iteration, then dynamic gmin stepping (a
// conductance on every diagonal lowered step by step toward zero), then
// source stepping (independent sources ramped from zero); on success the
// solution is stored in every node as its operating-point value.
//
// Plain Newton iteration takes its steps as they come. Once it has failed,
// every later attempt moves a node voltage by at most 1 MV per iteration,
// and when its iterates ran far out of range plain Newton iteration is first
// repeated from zero with steps so bounded (the log names it when it finds
// the point).
//
// When plain Newton iteration has failed and the pivot order the usual
// threshold chooses solves the linearisation at a fresh start with a large
// backward error (a long ring of gain stages), gmin and source stepping
// choose their pivot order at every iteration under a strict threshold (see
// below), as the further attempts do: with the usual order every step of
// theirs would fail at its full iteration limit.
//
// When all three reach their iteration limits, two further attempts follow,
// both with the pivot order chosen afresh at every iteration under a strict
// threshold: Newton iteration, then source stepping whose step halves on a
// failure (a transient's operating point ramps its voltage sources too, as
// the DC operating point does). A converged point is checked against the
// circuit's equations, each node's current sum against the tolerances of
// the currents flowing there (an unstable pivot order can make two wrong
// iterates agree); one that fails the check is replaced by what the further
// attempts find (a note says so), or kept, with a warning, when they find
// nothing better. The message log names the method that found the point.
//
// A point at which some unknown is left free is refused as the singular
// matrix it is, with the warning a factorisation that finds no pivot gives:
// a node that no device puts in the matrix (only a current source touches
// it), or a part of the circuit that no element carrying current ties to
// ground or to the rest (kernel/determined.h: a floating ring of resistors,
// a transistor with every terminal on one unconnected node, a loop only a
// controlled source's sensing input sees, an island whose current sums add
// up to nothing). The elimination's rounding may leave a tiny pivot there in
// place of a zero one, and the voltages it gives are an accident. gmin takes
// no part in this: a conductance ties a part whatever gmin is.
//
// A nodeset on a branch current is ignored, with a warning naming it:
// forcing it would replace the branch's own equation (a voltage source's
// voltage), and the circuit could be left without one.
//
// On every return the diagonal gmin is 0, the bypass setting is the one the
// call found and the source factor is 1.0, so no later factorisation carries
// stepping conductance. Progress goes to the job's status line, notes and
// warnings to the message log.
#pragma once

struct EngineCircuit;

// Solves the DC operating point. firstMode is the mode word of a fresh start
// (e.g. RUN_DCOP | INIT_JUNCTION), continueMode the one after a success
// (e.g. RUN_DCOP | INIT_FLOAT); the circuit's RUN_UIC bit is kept in both.
// limit is the Newton iteration limit (itl1). 0, -2 (stop), 103 when every
// method failed to converge, 102 when the point leaves an unknown free (see
// above), or another error code.
[[nodiscard]] int CKTsolveOp(EngineCircuit* circuit, int firstMode, int continueMode, int limit);

// The check CKTsolveOp makes of the point it found, made of a point Newton
// iteration converged to by itself (a DC sweep's first point): ERR_SINGULAR
// where its equations leave an unknown free (a node outside the matrix, by
// their structure or by their numbers); a point whose last solve misses its equations' rounding,
// or that breaks them, iterated again as the operating point is (refined,
// then under stricter pivot orders, then by the further attempts) and
// refused by name where nothing holds (103); a linear point refined to the
// rounding of its unknowns. The modes and limit as CKTsolveOp's. 0 when
// the point stands (its operating-point values are not stored).
[[nodiscard]] int CKTacceptPoint(EngineCircuit* circuit, int firstMode, int continueMode, int limit);

// The check of a converged point: whether the solution (with Newton's last
// iterate in the right-hand side vector) satisfies the circuit's equations,
// each equation's residual held to what the convergence tolerances let the
// unknowns of its terms be off by, reltol of its largest current, the floor
// (abstol, vntol for a branch equation) and the rounding a stable solve
// leaves. The circuit is loaded at the solution in its present mode and
// factored again; the vectors are put back. False after a load error.
[[nodiscard]] bool CKTsolutionHolds(EngineCircuit* circuit);

// Whether the circuit holds elements whose stamps carry gains: controlled
// sources (linear or behavioural) and lines. Their equations may be
// singular by their numbers alone, and their elimination may grow what it
// leaves by those gains.
[[nodiscard]] bool CKTholdsGains(const EngineCircuit* circuit);

// Whether every element of the circuit stamps constant values (resistors,
// capacitors, inductors and their couplings, independent and linear
// controlled sources): its equations at DC, or of a time step, are the same
// whatever point they are loaded at.
[[nodiscard]] bool CKTholdsOnlyLinearElements(const EngineCircuit* circuit);

// Whether the converged point determines every unknown: ERR_SINGULAR, with
// the warning a singular factorisation gives, naming a node that no device
// puts in the matrix or the first node of a part of the circuit that the
// equations leave free (see above); else 0. Loads and factors as
// CKTsolutionHolds does. CKTsolveOp makes this check on every point it
// finds.
[[nodiscard]] int CKTcheckDetermined(EngineCircuit* circuit);

// The same check of a time step's equations (the transient asks it of its
// first time step where CKTtimeStepsUnchecked says so): the integration coefficients
// for the larger of the circuit's step and its maximum step (a structure
// that leaves a part free does so at every step), and a load in the
// circuit's mode at the time the circuit's step reaches, as the step's
// first Newton iteration makes it; the circuit's time and step are put
// back. The matrix
// is left loaded, not factored, and the coefficients are the next step's to
// make. With `factor`, the loaded matrix is also ordered and factored, and
// a factorisation that finds no pivot is refused as Newton iteration
// refuses it (the next factorisation orders afresh).
[[nodiscard]] int CKTcheckStepDetermined(EngineCircuit* circuit, bool factor);

// Whether a transient's time steps solve equations that its operating point
// did not: with uic nothing was solved, and initial conditions forced at the
// operating point replace their nodes' equations there alone. (Where the
// operating point solved the circuit's own equations, the time steps' add
// the capacitances over the step and the inductances' terms, which leave
// them singular at no more than a few step lengths.)
[[nodiscard]] bool CKTtimeStepsUnchecked(const EngineCircuit* circuit);

// ERR_SINGULAR, with the warning a singular factorisation gives, naming the
// unknown of `equation` as one the equations leave free.
[[nodiscard]] int CKTrefuseUndetermined(EngineCircuit* circuit, int equation);

// Dynamic gmin stepping followed by one plain solve without gmin.
[[nodiscard]] int CKTgminStepping(EngineCircuit* circuit, int firstMode, int continueMode, int limit);

// Operating-point value of every node := its solution entry; marks it stored.
void CKTsaveOpValues(EngineCircuit* circuit);
