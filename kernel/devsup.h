// Device support routines: Newton step limiting of junction, gate and
// drain-source voltages (volts), Meyer gate capacitances (farads), linear state
// prediction, and the two noise helpers every device noise routine uses.
//
// All of them are plain functions of their arguments and the circuit's vectors;
// none keeps state between calls.
#pragma once

struct EngineCircuit;
struct NoiseRecord;

// Limits a junction voltage step so the exponential stays in range.
// vnew: proposed voltage; vold: voltage of the last iteration; vt: thermal
// voltage (times emission coefficient); vcrit: critical voltage above which
// limiting starts. *limited (may be null) is set to 1 when the voltage was
// changed, else 0. Returns the voltage to use.
double DEVlimitJunction(double vnew, double vold, double vt, double vcrit, int* limited);

// Limits a FET gate (gate-source or gate-drain) voltage step around the
// threshold vto: an off device may not jump far above threshold, an on
// device moves by bounded amounts. Returns the voltage to use.
double DEVlimitGate(double vnew, double vold, double vto);

// Limits a FET drain-source voltage step. Returns the voltage to use.
double DEVlimitVds(double vnew, double vold);

// Meyer's gate capacitances of a MOSFET (half values: the caller adds the
// stored half of the previous point). vgs, vgd, vgb: terminal voltages (vgb is
// not used); von: turn-on voltage; vdsat: saturation voltage; phi: surface
// potential; cox: total oxide capacitance. Outputs capgs, capgd, capgb.
void DEVmeyerCaps(double vgs, double vgd, double vgb, double von, double vdsat,
                  double* capgs, double* capgd, double* capgb, double phi, double cox);

// Temperature shift (volts) of a junction's built-in potential at t kelvin,
// from the silicon energy gap 1.16 - 7.02e-4 t^2 / (t + 1108):
// -2 vt (1.5 ln(t / 300.15) + q (-Eg(t) / (2 k t) + Eg(300.15) / (2 k 300.15))).
// A junction potential vj at the nominal temperature becomes, at t,
// shift(t) + (t / 300.15) x (vj - shift(tnom)) / (tnom / 300.15).
double DEVjunctionPotentialShift(double t);

// Convergence test of one device current: true when the current predicted
// from the last iterate's linearisation and the present one differ by more
// than reltol x the larger of the two magnitudes plus abstol (the circuit's
// tolerances), so the device has not converged yet.
bool DEVcurrentUnconverged(double predicted, double present, const EngineCircuit* circuit);

// Conduction of a junction in a transient, judged at accepted time points
// from the current it conducts (forward, or in breakdown; 0 for leakage):
// it turns on when that current rises out of the leakage (above
// kJunctionConductionFloor times abstol), conducts while it stays above
// kJunctionConductionShare (1 %) of the largest current of that conduction,
// and can turn on again once its current has fallen back to the leakage. A
// step turns it on or off when its current crosses that threshold and
// changes within the step by more than half the threshold: a current that
// drifts across it, or that the circuit holds at it, has no corner to
// locate, and moves the state at the next point without one. A step over
// which a junction turned on or off holds a corner of the circuit's
// currents (the charging of whatever the junction feeds starts or stops)
// that neither integration rule steps over: the transient driver locates it
// (SOLVER_JUNCTION_SWITCHED), and the junction's charges are not tested
// over that step nor the one after it, whose differences reach back across
// it (a charge may jump within a step shorter than any the test passes).
struct JunctionConduction {
  int state = 0;                      // blocking, conducting or releasing
  double peak = 0.0;                  // A, the largest current of the present conduction
  const double* lastPoint = nullptr;  // the state vector last brought up to (not owned)
  bool switchedAtLastPoint = false;   // the step that reached that point held a switching
  bool flagged = false;               // the last step judged held one
};

// Starts a transient: blocking, nothing seen.
void DEVjunctionReset(JunctionConduction* j);

// Brings `j` up to the last accepted point (circuit->states[1], where the
// junction conducted `before`, A) and tells whether it turned on or off
// between that point and the new one (`after`). Idempotent for the same
// last point.
bool DEVjunctionSwitched(JunctionConduction* j, const EngineCircuit* circuit, double before, double after);

// Linear extrapolation of state entry `state` to the next time point from
// state vectors 1 and 2 and the last two steps.
double DEVpredictState(const EngineCircuit* circuit, int state);

// Noise source kinds of NOISEsourceDensity.
enum : int {
  NOISE_SHOT = 1,      // value is a current (A): 2 q |I|
  NOISE_THERMAL = 2,   // value is a conductance (S): 4 k T G
  NOISE_GAIN_ONLY = 3  // density is the gain from the two nodes to the output
};

// Density (V^2/Hz or A^2/Hz at the output) of one noise source between node1
// and node2 of kind `kind` with value `value`, using the adjoint solution in
// the circuit's right-hand side vectors. Stores the density and, for shot and
// thermal kinds, ln(max(density, 1e-38)). Any other kind changes nothing.
// Always returns 0.
int NOISEsourceDensity(double* density, double* logDensity, const EngineCircuit* circuit,
                       int kind, int node1, int node2, double value);

// Flicker (1/f) noise of a device current: density = gain x kf x
// |current|^af / frequency, gain being the transfer NOISE_GAIN_ONLY gives for
// the source's nodes; logDensity = ln(max(density, 1e-38)).
void NOISEflickerDensity(double* density, double* logDensity, double gain, double kf, double af, double current,
                         double frequency);

// Integral of a density over the present frequency step of `record`, the
// density taken as a power law between the last and the present frequency.
// density, logDensity: at the present frequency; lastLogDensity: at the last.
double NOISEintegrateStep(double density, double logDensity, double lastLogDensity,
                          const NoiseRecord* record);
