// The sensitivity analysis driver ("SENS"): the sensitivity of one output
// (a node-pair voltage or a voltage source's current) to every real,
// readable and settable parameter of every device instance and its model,
// at DC or over a frequency sweep (hertz).
//
// Each parameter is perturbed in turn by a relative 1e-6 (1e-6 absolute for
// a zero main value). The change of the device's stamp is built in a
// separate delta matrix, turned into a right-hand side with the unperturbed
// solution and solved with the circuit's own factors, so n parameters cost n
// solves of one factorisation. Results are normalised: (dv/dp) x p x 100 / v
// per parameter (v := 1 when the output is below 1e-30), one vector per
// parameter, one point per frequency.
#pragma once

struct EngineCircuit;
struct ParameterDescriptor;

// Run routine of "SENS"; restart is not used. 0 done; -2 stopped (tested
// before every parameter); 14 (ERR_NOT_FOUND) when no parameter can be
// perturbed or the output is not in the circuit; the set routine's code
// (with a "SET ERROR" line) for a parameter that cannot be set; 7
// (ERR_BAD_PARAM, with a message naming it) for a parameter whose change
// makes or drops an internal node of its device, or that cannot be brought
// back to the value it answered; or the code
// of a device routine, of the operating point or of the plot.
//
// A parameter its device refuses to set, and one the card did not give
// whose being given would change the device (its stamp differs, or its
// descriptor row carries PARAM_SENS_REFUSED), contributes zero and is named
// once with a "SET ERROR ... (7)" line after the run.
//
// On every return (an exception included) the output streams are unmuted,
// bypass is back, every device works on the circuit's own matrix, and every
// model and instance record holds the parameter values and "given" marks it
// held before the run.
[[nodiscard]] int SENSan(EngineCircuit* circuit, int restart);

// Frequencies of a sweep: start and, for decade and octave, the factor (for
// linear, the increment) and the count. Points below 1 count as 1; decade
// and octave move a start not above 0 to 0.001 and a stop not above the
// start to one decade (octave) above it; DC and unknown kinds give one
// point. Returns the count (at least 1).
int SENSfreqSetup(int stepKind, int points, double* start, double* stop, double* step);
// The frequency after `frequency`.
double SENSnextFreq(double frequency, int stepKind, double step);

// Whether a parameter-table entry is of the kind that is perturbed (real,
// readable, settable, not a list, not marked never-perturbed) at DC or AC.
[[nodiscard]] bool SENSperturbable(const ParameterDescriptor& entry, bool dc);
