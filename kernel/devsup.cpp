// Device support routines: voltage limiting (volts), Meyer capacitances
// (farads), state prediction and noise helpers.
#include "kernel/devsup.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"
#include "kernel/noise.h"

double DEVlimitJunction(double vnew, double vold, double vt, double vcrit, int* limited) {
  int flag = 0;
  if (vnew > vcrit && std::fabs(vnew - vold) > vt + vt) {
    if (vold > 0) {
      const double arg = 1 + (vnew - vold) / vt;
      vnew = arg > 0 ? vold + vt * std::log(arg) : vcrit;
      flag = 1;
    } else if (vnew > 0) {
      vnew = vt * std::log(vnew / vt);
      flag = 1;
    }
    // A non-positive vnew above a negative critical voltage has no logarithm;
    // it is small anyway, so it passes unchanged.
  }
  if (limited != nullptr) *limited = flag;
  return vnew;
}

double DEVlimitGate(double vnew, double vold, double vto) {
  const double vtsthi = std::fabs(2 * (vold - vto)) + 2;
  const double vtstlo = vtsthi / 2 + 2;
  const double vtox = vto + 3.5;
  const double delv = vnew - vold;

  if (vold >= vto) {
    if (vold >= vtox) {
      if (delv <= 0) {
        if (vnew >= vtox) {
          if (-delv > vtstlo) return vold - vtstlo;
          return vnew;
        }
        return std::max(vnew, vto + 2);
      }
      if (delv >= vtsthi) return vold + vtsthi;
      return vnew;
    }
    // Between threshold and threshold + 3.5 V.
    if (delv <= 0) return std::max(vnew, vto - 0.5);
    return std::min(vnew, vto + 4);
  }
  // Device off.
  if (delv <= 0) {
    if (-delv > vtsthi) return vold - vtsthi;
    return vnew;
  }
  if (vnew > vto + 0.5) return vto + 0.5;
  if (delv > vtstlo) return vold + vtstlo;
  return vnew;
}

double DEVlimitVds(double vnew, double vold) {
  if (vold >= 3.5) {
    if (vnew > vold) return std::min(vnew, 3 * vold + 2);
    if (vnew < 3.5) return std::max(vnew, 2.0);
    return vnew;
  }
  if (vnew > vold) return std::min(vnew, 4.0);
  return std::max(vnew, -0.5);
}

void DEVmeyerCaps(double vgs, double vgd, double /*vgb*/, double von, double vdsat,
                  double* capgs, double* capgd, double* capgb, double phi, double cox) {
  const double vgst = vgs - von;
  if (vgst <= -phi) {
    *capgb = cox / 2;
    *capgs = 0;
    *capgd = 0;
    return;
  }
  if (vgst <= -phi / 2) {
    *capgb = -vgst * cox / (2 * phi);
    *capgs = 0;
    *capgd = 0;
    return;
  }
  if (vgst <= 0) {
    *capgb = -vgst * cox / (2 * phi);
    *capgs = vgst * cox / (1.5 * phi) + cox / 3;
    *capgd = 0;
    return;
  }
  const double vds = vgs - vgd;
  if (vdsat <= vds) {
    *capgs = cox / 3;
    *capgd = 0;
    *capgb = 0;
    return;
  }
  const double vddif = 2.0 * vdsat - vds;
  const double vddif1 = vdsat - vds;
  const double vddif2 = vddif * vddif;
  *capgd = cox * (1.0 - vdsat * vdsat / vddif2) / 3;
  *capgs = cox * (1.0 - vddif1 * vddif1 / vddif2) / 3;
  *capgb = 0;
}

namespace {

constexpr double kBoltzmann = 1.3806226e-23;           // J/K
constexpr double kCharge = 1.6021918e-19;              // C
constexpr double kReferenceTemperature = 300.15;       // K
constexpr double kGapTerm = 1.3454442398941469e+20;    // energy gap at 300.15 K over 2 k x 300.15

}  // namespace

double DEVjunctionPotentialShift(double t) {
  const double vt = t * kBoltzmannOverCharge;
  const double energyGap = 1.16 - (7.02e-4 * t * t) / (t + 1108);
  const double arg = -energyGap / (2 * kBoltzmann * t) + kGapTerm;
  return -2 * vt * (1.5 * std::log(t / kReferenceTemperature) + kCharge * arg);
}

bool DEVcurrentUnconverged(double predicted, double present, const EngineCircuit* circuit) {
  return std::fabs(predicted - present) >
         circuit->reltol * std::max(std::fabs(predicted), std::fabs(present)) + circuit->abstol;
}

double DEVpredictState(const EngineCircuit* circuit, int state) {
  // Straight line through the last two accepted points, extended by one step.
  const double x = circuit->step / circuit->stepHistory[1];
  return (1 + x) * circuit->states[1][state] - x * circuit->states[2][state];
}

int NOISEsourceDensity(double* density, double* logDensity, const EngineCircuit* circuit, int kind,
                       int node1, int node2, double value) {
  // During noise analysis the right-hand side vectors hold the adjoint
  // solution: the transfer from a unit source between the two nodes to the
  // output.
  const double dr = circuit->rhs[node1] - circuit->rhs[node2];
  const double di = circuit->irhs[node1] - circuit->irhs[node2];
  const double gain = dr * dr + di * di;
  switch (kind) {
    case NOISE_SHOT:
      *density = 2.0 * 1.6021918e-19 * std::fabs(value) * gain;
      *logDensity = std::log(std::max(*density, 1e-38));
      break;
    case NOISE_THERMAL:
      *density = 4.0 * 1.3806226e-23 * circuit->temperature * value * gain;
      *logDensity = std::log(std::max(*density, 1e-38));
      break;
    case NOISE_GAIN_ONLY:
      *density = gain;
      break;
    default:
      break;
  }
  return 0;
}

void NOISEflickerDensity(double* density, double* logDensity, double gain, double kf, double af, double current,
                         double frequency) {
  *density = gain * kf * std::exp(af * std::log(std::max(std::fabs(current), 1e-38))) / frequency;
  *logDensity = std::log(std::max(*density, 1e-38));
}

double NOISEintegrateStep(double density, double logDensity, double lastLogDensity,
                          const NoiseRecord* record) {
  // Between the two frequencies the density is taken as a * f^exponent and
  // integrated exactly; a flat density is density x frequency step. Two equal
  // frequencies span nothing (and would make the exponent 0/0).
  if (record->logFrequencyStep == 0) return density * record->frequencyStep;
  double exponent = (logDensity - lastLogDensity) / record->logFrequencyStep;
  if (std::fabs(exponent) < 1e-10) return density * record->frequencyStep;
  const double a = std::exp(logDensity - exponent * record->logFrequency);
  exponent += 1.0;
  if (std::fabs(exponent) < 1e-10) return a * (record->logFrequency - record->lastLogFrequency);
  return a * (std::exp(exponent * record->logFrequency) - std::exp(exponent * record->lastLogFrequency)) /
         exponent;
}

namespace {
// Blocking (the current in the leakage), conducting, or releasing (turned
// off, its current not yet back in the leakage).
enum : int { kJunctionBlocking = 0, kJunctionConducting = 1, kJunctionReleasing = 2 };
constexpr double kJunctionConductionShare = 0.01;
constexpr double kJunctionConductionFloor = 100.0;  // times abstol
// A step turns a junction on or off where its current crosses the
// threshold (the floor, or the share of the peak) and changes within the
// step by more than this part of that threshold. A current that drifts
// across it over many steps, or that the circuit holds at it (a junction
// biased there, its current changing only in the digits Newton leaves), has
// no corner for the search to locate: flagged at every step, each search
// would end shorter than the last, down to femtoseconds.
constexpr double kJunctionCrossingChange = 0.5;
}  // namespace

void DEVjunctionReset(JunctionConduction* j) { *j = JunctionConduction{}; }

bool DEVjunctionSwitched(JunctionConduction* j, const EngineCircuit* circuit, double before, double after) {
  const double floor = kJunctionConductionFloor * circuit->abstol;
  // A new last point: whether it turned the junction on or off is noted
  // once. The state vectors rotate at each accepted point, so the last
  // point's vector differs from the one before it.
  const bool newPoint = circuit->states[1] != j->lastPoint;
  const int stateBefore = j->state;
  if (j->state == kJunctionConducting) {
    j->peak = std::max(j->peak, before);
    if (before < kJunctionConductionShare * j->peak) j->state = kJunctionReleasing;
  }
  if (j->state == kJunctionReleasing && before <= floor) j->state = kJunctionBlocking;
  if (j->state == kJunctionBlocking && before > floor) {
    j->state = kJunctionConducting;
    j->peak = before;
  }
  if (newPoint) {
    j->lastPoint = circuit->states[1];
    // Only a switching that the step reaching the point held was located:
    // a state moved by a drift was stepped over under the charges' tests.
    j->switchedAtLastPoint = j->flagged && j->state != stateBefore && j->state != kJunctionBlocking;
  }
  const double threshold = j->state == kJunctionConducting ? kJunctionConductionShare * j->peak : floor;
  const double change = kJunctionCrossingChange * threshold;
  switch (j->state) {
    case kJunctionConducting: j->flagged = after < threshold && before - after > change; break;
    case kJunctionBlocking: j->flagged = after > threshold && after - before > change; break;
    default: j->flagged = false;
  }
  return j->flagged;
}
