// Test device kit: a conductance, an ideal voltage source, an ideal current
// source, an exponential junction and a scripted trouble-maker, registered
// only in test programs, plus KitBench, which builds small circuits of them
// with a stand-in front end (unique names, captured messages).
//
//   kit::KitBench b;                         // installs the kit's device list
//   int a = b.node("a");
//   b.addV("v1", a, 0, 5.0);  b.addG(a, 0, 1e-3);
//   ASSERT_EQ(b.prepare(), OK);              // matrix, set-up, vectors, temperature
//   NInewton(b.circuit(), 100);
//   b.voltage(a);                            // from the solution vector
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/frontend_iface.h"
#include "tests/kit/stand_in.h"

namespace kit {

// Device-type indexes in the kit's list.
enum : int { KIT_G = 0, KIT_V = 1, KIT_I = 2, KIT_D = 3, KIT_TRAP = 4, kKitDeviceCount = 5 };

// Conductance g (S) between terminals 0 and 1 (also its small-signal stamp).
// Parameter 1: g.
struct KitG : InstanceRecord {
  double g;
  double *pp, *pn, *np, *nn;
};

// Ideal voltage source: V(t0) - V(t1) = volts x source factor, with a branch
// current equation "<name>#branch"; small signal: AC magnitude volts.
// Parameter 1: volts.
struct KitV : InstanceRecord {
  double volts;
  int branch;
  double *pb, *nb, *bp, *bn;
};

// Ideal current source: `amps` x source factor flows from terminal 0 through
// the source into terminal 1 (out of node 0, into node 1 of the circuit).
// Parameter 1: amps.
struct KitI : InstanceRecord {
  double amps;
};

// Exponential junction, anode terminal 0, cathode terminal 1:
// i = is (exp(v / (n vt)) - 1) + gmin v, with junction limiting and a device
// convergence test. Parameters 1: is, 2: n, 3: off. Three states: v, i, g.
struct KitD : InstanceRecord {
  double is;
  double n;
  int off;
  double *pp, *pn, *np, *nn;
};

// Scripted trouble: injects a current into terminal 0 (returning through
// terminal 1). While the script's refuse() answers true the current flips
// between +amplitude and -amplitude on every load, so no iteration can
// converge on that node; otherwise it injects nothing.
struct KitTrap : InstanceRecord {
  double amplitude;
  int sign;
};

// What every load of a trap saw (to check stepping sequences).
struct TrapLoad {
  int mode;
  double diagGmin;
  double sourceFactor;
  int bypass;
};

// The trap's script and log (one for all traps).
struct TrapScript {
  bool (*refuse)(const EngineCircuit* circuit) = nullptr;  // null: never refuse
  int convTestFailures = 0;  // convTest raises the non-convergence count this many times
  int limitLoads = 0;        // load raises the non-convergence count this many times
  std::vector<TrapLoad> loads;
};
extern TrapScript gTrap;

// The kit's ordered device list ("KitG", "KitV", "KitI", "KitD", "KitTrap").
const DeviceDescriptor* const* deviceList();
// Installs the kit's list as the kernel's device list (CKTsetDeviceList);
// KitBench does this itself for its lifetime.
[[nodiscard]] int installDeviceList();

// Builds a circuit of kit devices. Installs the kit's device list and a
// stand-in front end for its lifetime and restores the previous ones after.
// Texts, node records and engine messages live in the inherited stand-in.
class KitBench : public StandIn {
 public:
  KitBench();
  ~KitBench();
  KitBench(const KitBench&) = delete;
  KitBench& operator=(const KitBench&) = delete;

  EngineCircuit* circuit() { return circuit_; }

  // A new voltage node; returns its equation number.
  int node(const std::string& name);
  CircuitNode* nodeRecord(int number);

  KitG* addG(int a, int b, double g);
  KitV* addV(const std::string& name, int plus, int minus, double volts);
  KitI* addI(int from, int to, double amps);
  KitD* addD(int anode, int cathode, double is, double n = 1.0);
  KitTrap* addTrap(int a, int b, double amplitude);

  // Matrix, set-up pass, state vectors, solution vectors, temperature pass.
  [[nodiscard]] int prepare();

  double voltage(int number) const { return circuit_->solution[number]; }

 private:
  InstanceRecord* addInstance(int type, const std::string& name, std::initializer_list<int> terminals);

  EngineCircuit* circuit_ = nullptr;
  const DeviceDescriptor* const* savedList_ = nullptr;
  int savedCount_ = 0;
  int instanceCount_ = 0;
};

}  // namespace kit
