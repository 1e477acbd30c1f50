// Digital primitive ("Digital1.0"): a one-output gate or flip-flop in the
// analogue circuit. Five inputs are read as logic levels against a threshold
// with hysteresis, measured from NEG; a state table per mode gives the next
// output; the output drives Q through two switched conductances, to POS and
// to NEG. In a transient every output change waits in a queue of events for
// the delay (plus up to ten per cent jitter), each event time announced as a
// breakpoint. Volt, ohm, mho, second.
#pragma once

#include <complex>
#include <cstdint>

#include "kernel/descriptors.h"
#include "kernel/stamp.h"

// Modes (the integer held by instance and model).
enum : int {
  FF_MODE_LOGIC = 0,   // four-input AND
  FF_MODE_EXOR = 1,
  FF_MODE_ANDOR = 2,   // (A or B) and (C or D)
  FF_MODE_MUX = 3,     // D and (C ? B : A)
  FF_MODE_COMP = 4,    // AB equal to CD
  FF_MODE_LATCH = 5,
  FF_MODE_DFF = 6,
  FF_MODE_DSYNC = 7,
  FF_MODE_JKFF = 8,
  FF_MODE_JKSYNC = 9
};

// Instance parameter ids. Ids 0 to 12 are the mode keywords (dff ... comp,
// nand, or, nor).
enum : int {
  FF_DFF = 0,
  FF_NAND = 10,
  FF_OR = 11,
  FF_NOR = 12,
  FF_CURRENT = 14,
  FF_POWER = 15,
  FF_CLK_NODE = 16,   // ... FF_CLK_NODE + 7: the eight terminals
  FF_ON = 24,
  FF_OFF = 25,
  FF_NEG_A = 26,
  FF_NEG_B = 28,
  FF_NEG_C = 29,
  FF_NEG_D = 30,
  FF_NEG_TRI = 31,
  FF_NEG_OUT = 32,
  FF_DELAY = 33,
  FF_MODE = 34,
  FF_STATE = 35,
  FF_OUTSTATE = 36
};

// Model parameter ids. Ids 100 to 109 are the mode keywords.
enum : int {
  FF_MOD_DFF = 100,
  FF_MOD_COMP = 109,
  FF_MOD_VT = 110,
  FF_MOD_VH = 111,
  FF_MOD_VON = 112,
  FF_MOD_VOFF = 113,
  FF_MOD_RON = 114,
  FF_MOD_GON = 115,
  FF_MOD_ROFF = 116,
  FF_MOD_GOFF = 117,
  FF_MOD_DELAY = 118,
  FF_MOD_ON = 119,
  FF_MOD_MODE = 120
};

// Inversion bits: input k (1 to 5) is bit 2^k; the output 0x100.
enum : unsigned { FF_INVERT_INPUTS = 0x3E, FF_INVERT_OUTPUT = 0x100 };

// Instance given flags.
enum : unsigned {
  FF_GIVEN_STATE = 0x1,
  FF_GIVEN_ON = 0x2,
  FF_GIVEN_MODE = 0x20,
  FF_GIVEN_DELAY = 0x40
};

// Model given flags.
enum : unsigned {
  FF_GIVEN_RON = 0x1,
  FF_GIVEN_ROFF = 0x2,
  FF_GIVEN_VT = 0x4,
  FF_GIVEN_VH = 0x8,
  FF_GIVEN_MODEL_ON = 0x10,
  FF_GIVEN_MODEL_DELAY = 0x20
};

// A pending output change: the state word to show from `time` on.
struct FFevent {
  double time;
  int state;
};

// State words (held in the state vectors as reals):
//   state word: bit 0 the state Q (before output inversion and delay); bits 1
//               to 5 the logical values of inputs 1 to 5 last evaluated.
//   output word: bit 0 the level driven (1 toward POS), after inversion; bit
//               5 the tri-state bit.
struct FFinstance : InstanceRecord {  // terminals: CLK/A, D/B, RST/C, SET/D, TRI/K, Q, POS, NEG
  double* posPos;
  double* negNeg;
  double* qq;
  double* qNeg;
  double* negQ;
  double* qPos;
  double* posQ;
  double delay;             // s
  double queryConductance;  // POS to NEG through the output stage, for "i" and "p"
  int mode;                 // FF_MODE_*
  FFevent* events;          // ring buffer, owned; freed by unsetup and destroy
  int capacity;
  int writeIndex;
  int readIndex;            // the oldest pending event; == writeIndex when none
  int pending;              // the state changed during this time point
  unsigned inversion;       // FF_INVERT_* bits
  unsigned given;           // FF_GIVEN_*
};

struct FFmodel : ModelRecord {
  double vt;              // threshold, V
  double vh;              // hysteresis, V (absolute value)
  double onConductance;   // mho
  double offConductance;  // mho
  double delay;           // s
  int mode;
  unsigned given;         // FF_GIVEN_RON ...
};

// Next state Q (0 or 1) of a mode for a table index Q + 2 X1 + 4 B + 8 C +
// 16 D + 32 K (X1: input 1, or the clock edge for the flip-flops).
int FFnextState(int mode, unsigned index);

[[nodiscard]] int FFparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
[[nodiscard]] int FFmParam(int id, ParamValue* value, ModelRecord* model);
[[nodiscard]] int FFask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                        ParamValue* select);
[[nodiscard]] int FFmAsk(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int FFsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount);
[[nodiscard]] int FFunsetup(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int FFload(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int FFacLoad(ModelRecord* models, EngineCircuit* circuit);
[[nodiscard]] int FFpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int FFaccept(EngineCircuit* circuit, ModelRecord* models);
[[nodiscard]] int FFnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
                          double* total);
void FFdestroy(ModelRecord** models);
