// Test bench for the linear device modules: a circuit on the built-in device
// list with a stand-in front end (unique names, captured engine messages),
// helpers that make models and instances through the simulator routines and
// set their parameters, and readers of the stamped matrix and vectors.
//
//   lin::Bench b;
//   int a = b.node("a");
//   auto* r = b.add("Resistor", "r1", {a, 0});
//   b.set(r, 1, 1e3);
//   ASSERT_EQ(b.prepare(), OK);       // set-up pass, vectors, temperature pass
//   b.load(RUN_DCOP | INIT_FLOAT);    // clear and run the load pass
//   b.at(a, a);                       // 1e-3
#pragma once

#include <complex>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/frontend_iface.h"
#include "tests/kit/stand_in.h"

namespace lin {

// One output plot as the drivers wrote it.
struct Plot {
  std::vector<std::string> names;
  std::vector<double> scale;
  std::vector<std::vector<double>> real;                   // per point
  std::vector<std::vector<std::complex<double>>> complex;  // per point
  bool ended = false;
  int column(const std::string& name) const;               // -1 when absent
};

// Texts, node records and engine messages live in the inherited stand-in.
class Bench : public kit::StandIn {
 public:
  Bench();
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  EngineCircuit* circuit() { return circuit_; }

  // A new voltage node; its equation number.
  int node(const std::string& name);
  // The model of that name of the type (made on first use; "" names the
  // type's default model).
  ModelRecord* model(const char* type, const std::string& name = "");
  // A new instance of the type with its terminals bound to equation numbers.
  InstanceRecord* add(const char* type, const std::string& name, std::initializer_list<int> terminals,
                      const std::string& modelName = "");

  // Parameter setters through the kernel's dispatchers; their codes.
  int set(InstanceRecord* instance, int id, double value);
  int setList(InstanceRecord* instance, int id, std::vector<double> values);
  int setName(InstanceRecord* instance, int id, const std::string& name);  // instance-name parameter
  int setModel(ModelRecord* model, int id, double value);
  // Ask routines; the code, the value in *out.
  int ask(InstanceRecord* instance, int id, double* out);
  int askModel(ModelRecord* model, int id, double* out);

  // CKTprepare and the temperature pass.
  [[nodiscard]] int prepare();
  // Clears the matrix and right-hand sides, sets the mode and runs the load
  // pass (or the small-signal load pass with `ac`); the pass's code.
  int load(int mode);
  int acLoad(double omega);
  // Newton iteration in that mode; its code. Results in solution().
  int newton(int mode, int kind, int limit = 100);

  // Whole analyses through the drivers (after prepare()); the driver's code.
  // The transient's points, the AC sweep's and the DC sweep's land in plots.
  int runTran(double step, double stop, bool uic, double maxStep = 0.0);
  int runAc(double startFreq, double stopFreq, int pointsPerDecade);
  // A DC sweep of one source from start to stop in steps of step.
  int runDc(const InstanceRecord* source, double start, double stop, double step);
  std::deque<Plot> plots;
  // The drivers' stop test answers -1 (pause) on its call number pauseAt
  // (1-based; 0: never).
  int pauseAt = 0;
  int stopTests = 0;

  double at(int row, int column) const;      // real part of an element (0 when absent)
  double atImag(int row, int column) const;  // imaginary part
  bool has(int row, int column) const;       // the element exists
  double rhs(int i) const { return circuit_->rhs[i]; }
  double irhs(int i) const { return circuit_->irhs[i]; }
  double v(int i) const { return circuit_->solution[i]; }
  // Equation number of "<name>#branch", 0 when there is none.
  int branch(const std::string& name) const;

  // An engine message as the front end prints it ("Warning: ...") was given.
  bool saw(const std::string& line) const;

 private:
  EngineCircuit* circuit_ = nullptr;
  const DeviceDescriptor* const* savedList_ = nullptr;
  int savedCount_ = 0;
  std::vector<std::unique_ptr<std::vector<double>>> lists_;
};

}  // namespace lin
