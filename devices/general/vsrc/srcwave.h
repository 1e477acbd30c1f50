// Time functions of the independent sources (pulse, sine, exponential,
// piecewise linear, single-frequency FM), shared by the voltage and current
// source: the coefficient store, the value at a time and the breakpoints at
// the corners of pulse and piecewise-linear waveforms. Times in seconds.
#pragma once

#include "kernel/descriptors.h"

// Function kinds (the "function" parameter of both sources).
enum : int {
  SRC_NONE = 0,
  SRC_PULSE = 1,
  SRC_SINE = 2,
  SRC_EXP = 3,
  SRC_SFFM = 4,
  SRC_PWL = 5
};

// Given flags, the same bits in both sources.
enum : unsigned {
  SRC_GIVEN_DC = 0x1,
  SRC_GIVEN_AC = 0x2,
  SRC_GIVEN_ACMAG = 0x4,
  SRC_GIVEN_ACPHASE = 0x8,
  SRC_GIVEN_FUNCTION = 0x10,
  SRC_GIVEN_COEFFS = 0x20,
  SRC_GIVEN_DISTO = 0x40,
  SRC_GIVEN_DISTOF1 = 0x80,
  SRC_GIVEN_DISTOF2 = 0x100
};

// 2 pi as the FM function of each source uses it: the voltage source keeps
// the short decimal value, the current source the full-precision one.
inline constexpr double kVoltageSffmTwoPi = 6.283185308;
inline constexpr double kCurrentSffmTwoPi = 6.283185307179586;

// The part of a source record that its parameters fill.
struct SRCsettings {
  int functionKind;     // SRC_*
  int coeffCount;
  double* coeffs;       // the source's own copy (checked_alloc), freed with the instance
  double dcValue;
  double acPhase;       // degrees
  double acMagnitude;
  double acReal;
  double acImag;
  double distF1Magnitude;
  double distF2Magnitude;
  double distF1Phase;
  double distF2Phase;
  unsigned given;       // SRC_GIVEN_*
  // Where the last piecewise-linear look-ups ended, so that a long table is
  // searched from there instead of from its start (SRCsetFunction clears
  // them; a zeroed record is a valid start).
  int pwlOrder;         // 0 not yet looked at; 1 the times never decrease; -1 one goes back
  int pwlCursor;        // the index the last search found
  int pwlCornerFrom;    // the last corner search started at this index ...
  int pwlCorner;        // ... and found this corner (the first index of its time); -1: none kept
};

// Stores a function: 7 (changing nothing) for fewer than two values, 8 when
// the copy cannot be made (the old function then stays); else the kind, the
// count and a copy of the values, with the function and coefficient flags.
[[nodiscard]] int SRCsetFunction(SRCsettings* s, int kind, const ParamValue* value);
// The "ac" vector: none sets only the AC flag, one the magnitude, two the
// magnitude and phase; more gives 7.
[[nodiscard]] int SRCsetAcVector(SRCsettings* s, const ParamValue* value);
// "distof1"/"distof2" (which = 1 or 2): magnitude and phase, 1.0 and 0 when missing.
void SRCsetDistortion(SRCsettings* s, int which, const ParamValue* value);
// Frees the coefficient copy.
void SRCfreeFunction(SRCsettings* s);

// Temperature pass of one source: AC defaults, the missing-value warning
// (`withFunction` when a function is given, else `withoutFunction`, "%s" the
// instance name), the AC real and imaginary parts.
void SRCtemperature(SRCsettings* s, const char* name, const char* withFunction, const char* withoutFunction);

// Value of the function at time t. tstep and tstop are the transient's print
// step and stop time, which stand in for missing coefficients. Where the
// waveform jumps (a pulse whose period ends before its fall does, two
// piecewise-linear points at one time) the value at the jump is the one
// before it, and so is the value up to `jumpWidth` after it: a time point
// that close stands for the jump's left side (the transient passes half its
// minimum step; 0 elsewhere). The look-up position of a piecewise-linear
// table is kept in `s`.
double SRCfunctionValue(SRCsettings& s, double t, double tstep, double tstop, double sffmTwoPi,
                        double jumpWidth = 0.0);

// The source's value at a load: the DC value times the source factor in the
// DC modes when it was given; otherwise the function at time 0 (DC modes) or
// at the circuit's time, or with no function the DC value (times the source
// factor when `scaleBareDc`).
double SRCloadValue(SRCsettings& s, const EngineCircuit* circuit, double sffmTwoPi, bool scaleBareDc);

// Accept-pass breakpoints of one source (pulse and pwl only): the first
// corner past the accepted point, a corner being a time at which the
// waveform's slope changes or its value jumps (a point on a straight line
// or between equal levels is none); the first CKTaddCorner error.
// The longest time step over which a sine departs from its chord by at most
// the truncation test's tolerance, trtol (reltol |va| + absTol), absTol being
// vntol for a voltage and abstol for a current: steps of h depart by up to
// h^2 (2 pi f)^2 |va| / 8, and a longer step would pass over what the sine
// does between its points (a diode's whole conduction around the sine's
// peak) unseen. +infinity for every other function.
double SRCstepLimit(const SRCsettings& s, const EngineCircuit* circuit, double absTol);

[[nodiscard]] int SRCbreakpoints(SRCsettings& s, EngineCircuit* circuit, const char* name);

// Ask helpers: the coefficients, the (magnitude, phase) pair as a new list.
[[nodiscard]] int SRCaskCoefficients(const SRCsettings& s, ParamValue* value);
[[nodiscard]] int SRCaskAcPair(const SRCsettings& s, ParamValue* value);
