// Helpers shared by the diode and bipolar transistor tests: an output
// recorder hooked into the bench's front-end table (plots, points), the
// operating-point call and its three roads, the thermal voltage and a bisection root finder for
// the independent solutions of the device equations.
#pragma once

#include <cmath>
#include <complex>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/descriptors.h"
#include "kernel/frontend_iface.h"
#include "kernel/noise.h"
#include "tests/devices/general/linear_bench_test.h"

namespace junction_test {

inline constexpr double kKoverQ = 8.617086918058125e-05;
inline constexpr double kRoomKelvin = 300.15;
inline double thermalVoltage(double kelvin) { return kelvin * kKoverQ; }

// Root of f on [lo, hi] (f(lo) and f(hi) of opposite signs) by bisection.
inline double bisect(const std::function<double(double)>& f, double lo, double hi) {
  double flo = f(lo);
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    const double fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// Records the plots the analysis drivers write through the front end of the
// bench it is made for (the bench's table is the installed one).
class Recorder {
 public:
  struct Plot {
    std::vector<std::string> names;
    std::vector<double> scale;
    std::vector<std::vector<double>> real;
    std::vector<std::vector<std::complex<double>>> complex;
    int dataKind = 0;
    bool ended = false;
    int column(const std::string& name) const {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<int>(i);
      }
      return -1;
    }
  };

  Recorder() {
    current() = this;
    gFrontEnd->stop_test = [](AnalysisJob*) { return 0; };
    gFrontEnd->output_begin_plot = [](EngineCircuit*, AnalysisJob*, const char*, const char*, int, int count,
                                      const char* const* names, int dataKind, DataPlot** plot) {
      Plot& p = current()->plots.emplace_back();
      for (int i = 0; i < count; ++i) p.names.push_back(names[i] != nullptr ? names[i] : "");
      p.dataKind = dataKind;
      *plot = reinterpret_cast<DataPlot*>(&p);
      return 0;
    };
    gFrontEnd->output_add_point = [](DataPlot* plot, const ParamValue* reference, const ParamValue* values) {
      auto* p = reinterpret_cast<Plot*>(plot);
      if (reference != nullptr) p->scale.push_back(reference->rValue);
      const int n = values->v.count;
      if (p->dataKind == PARAM_COMPLEX) {
        p->complex.emplace_back(values->v.cVec, values->v.cVec + n);
      } else {
        p->real.emplace_back(values->v.rVec, values->v.rVec + n);
      }
      return 0;
    };
    gFrontEnd->output_end_plot = [](DataPlot* plot) {
      if (plot != nullptr) reinterpret_cast<Plot*>(plot)->ended = true;
      return 0;
    };
    gFrontEnd->output_set_attributes = [](DataPlot*, const char*, int, const ParamValue*) { return 0; };
  }
  ~Recorder() { current() = nullptr; }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::deque<Plot> plots;

 private:
  static Recorder*& current() {
    static Recorder* recorder = nullptr;
    return recorder;
  }
};

// The DC operating point with gmin and source stepping; its code.
inline int operatingPoint(lin::Bench& b, int limit = 100) {
  b.circuit()->analysisKind = KIND_OP;
  return CKTsolveOp(b.circuit(), RUN_DCOP | INIT_JUNCTION, RUN_DCOP | INIT_FLOAT, limit);
}

// The three roads to an operating point: plain Newton; with plain Newton
// refused, gmin stepping; with gmin stepping off too, source stepping; and
// the note each stepping road prints.
struct Road {
  bool noPlain;
  int gminSteps;
  int sourceSteps;
  const char* note;
};
inline constexpr Road kRoads[] = {
    {false, 0, 0, nullptr},
    {true, 10, 0, "Note: Gmin stepping done"},
    {true, 0, 10, "Note: Source stepping done"},
};

// Sets the circuit up so its operating point takes `road`.
inline void takeRoad(lin::Bench& b, const Road& road) {
  if (road.noPlain) b.circuit()->flags |= CKTFLAG_NOOPITER;
  b.circuit()->gminSteps = road.gminSteps;
  b.circuit()->sourceSteps = road.sourceSteps;
}

// Tolerances tight enough that the converged point agrees with an
// independent solution to about 1e-7 (the defaults allow 1e-3).
inline void tighten(lin::Bench& b) {
  b.circuit()->reltol = 1e-9;
  b.circuit()->vntol = 1e-12;
  b.circuit()->abstol = 1e-18;
}

// One small-signal load at the present operating point (capacitances into
// the state vector, nothing stamped).
inline int smallSignalLoad(lin::Bench& b) { return b.load(RUN_DCOP | INIT_SMALLSIG); }

// A noise job on the circuit for this object's life: one point per
// summary, from startFreq.
struct NoiseJob {
  NoiseJob(EngineCircuit* circuit, double startFreq) : circuit(circuit) {
    job.type = ANALYSIS_NOISE;
    job.pointsPerSummary = 1;
    job.startFreq = startFreq;
    circuit->currentJob = &job;
  }
  ~NoiseJob() { circuit->currentJob = nullptr; }
  NoiseJob(const NoiseJob&) = delete;
  NoiseJob& operator=(const NoiseJob&) = delete;
  EngineCircuit* circuit;
  NOISEjob job{};
};

// The adjoint solution of a unit transfer from one node alone: equations 0
// to last cleared, then 1 at the node.
inline void unitTransfer(EngineCircuit* circuit, int node, int last) {
  for (int i = 0; i <= last; ++i) circuit->rhs[i] = circuit->irhs[i] = 0.0;
  circuit->rhs[node] = 1.0;
}

// A noise record set to take one density point at frequency f, its values
// into `values`, with the summaries on.
inline void densityPoint(NoiseRecord* rec, double f, double* values) {
  rec->outputValues = values;
  rec->frequency = f;
  rec->lastFrequency = f;
  rec->summaryFlag = 1;
}

// Sets a flag parameter ("off") through the kernel's dispatcher.
inline int setFlag(lin::Bench& b, InstanceRecord* instance, int id, int value) {
  ParamValue pv;
  pv.iValue = value;
  return CKTsetInstParam(b.circuit(), instance, id, &pv, nullptr);
}

}  // namespace junction_test
