// Lossless transmission line ("Tranline"): instance record, parameter ids and
// the routines of its descriptor. Ohm, second, hertz, volt, ampere.
//
// Each port is the characteristic impedance z0 in series with a controlled
// voltage: the wave launched at the other port one delay td earlier.
//
//   P1+ --[z0]-- int1 --(+ input 1 -)-- P1-      branch 1 carries I1 from
//   P2+ --[z0]-- int2 --(+ input 2 -)-- P2-      int1 to P1- (likewise end 2)
//
// The wave launched at end k is wk = V(Pk+) - V(Pk-) + z0 I(branch k). In a
// transient the line keeps a history {time, w2, w1} of those waves and reads
// it at time - td by quadratic interpolation; in DC the two branch equations
// tie the ports together; in AC the delay is the phase factor exp(-j omega td).
#pragma once

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Instance parameter ids.
enum : int {
  TRA_Z0 = 1,
  TRA_TD = 2,
  TRA_NL = 3,
  TRA_FREQ = 4,
  TRA_V1 = 5,
  TRA_I1 = 6,
  TRA_V2 = 7,
  TRA_I2 = 8,
  TRA_IC = 9,
  TRA_REL = 10,
  TRA_ABS = 11,
  TRA_POS_NODE1 = 12,
  TRA_NEG_NODE1 = 13,
  TRA_POS_NODE2 = 14,
  TRA_NEG_NODE2 = 15,
  TRA_DELAYS = 18
};

// Given flags.
enum : unsigned {
  TRA_GIVEN_Z0 = 0x1,
  TRA_GIVEN_TD = 0x2,
  TRA_GIVEN_NL = 0x4,
  TRA_GIVEN_FREQ = 0x8,
  TRA_GIVEN_V1 = 0x10,
  TRA_GIVEN_I1 = 0x20,
  TRA_GIVEN_V2 = 0x40,
  TRA_GIVEN_I2 = 0x80
};

// Tolerance given flags.
enum : unsigned { TRA_GIVEN_REL = 0x1, TRA_GIVEN_ABS = 0x2 };

// One history entry: the waves launched at each end at an accepted time.
struct TRAentry {
  double time;
  double wave2;  // launched at end 2 (drives end 1)
  double wave1;  // launched at end 1 (drives end 2)
};

struct TRAinstance : InstanceRecord {  // terminals: P1+, P1-, P2+, P2-
  int internal1;          // "int1"
  int internal2;          // "int2"
  double z0;              // ohm
  double conductance;     // 1 / z0
  double td;              // s
  double nl;              // normalised length at f
  double f;               // Hz
  double input1;          // delayed wave driving branch 1 at the present point
  double input2;          // delayed wave driving branch 2
  double v1, i1, v2, i2;  // initial port values
  double rel, abs;        // slope-change tolerances
  TRAentry* history;      // owned; kept across set-ups and freed by destroy
  int last;               // index of the newest entry
  int limit;              // highest index the history has room for
  int branch1;            // "i1"
  int branch2;            // "i2"
  // Element slots in set-up order.
  double* b1b2;
  double* b1int1;
  double* b1n1;
  double* b1n2;
  double* b1p2;
  double* b2b1;
  double* b2int2;
  double* b2n1;
  double* b2n2;
  double* b2p1;
  double* int1b1;
  double* int1int1;
  double* int1p1;
  double* int2b2;
  double* int2int2;
  double* int2p2;
  double* n1b1;
  double* n2b2;
  double* p1int1;
  double* p1p1;
  double* p2int2;
  double* p2p2;
  unsigned given;           // TRA_GIVEN_*
  unsigned toleranceGiven;  // TRA_GIVEN_REL, TRA_GIVEN_ABS
};

struct TRAmodel : ModelRecord {
  double unused;  // the line has no model parameters
};

[[nodiscard]] int TRAparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int TRAask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
[[nodiscard]] int TRAsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int TRAunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int TRAtemp(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int TRAload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int TRAacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int TRAaccept(EngineCircuit* circuit, ModelRecord* models);
[[nodiscard]] int TRAtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
void TRAdestroy(ModelRecord** models);
