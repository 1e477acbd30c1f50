// Device, analysis and parameter descriptors: the static tables through which
// the kernel knows device types and analyses, the model and instance record
// heads, the parameter value cell, the mode word and the kernel passes that walk
// the device list.
//
// The kernel never names a device. It holds an ordered list of descriptors
// (installed at start-up with CKTsetDeviceList) and walks it from index 0
// upward, calling one routine slot of every type that has the slot filled and
// at least one model in the circuit. A type's index in the list is its
// device-type index: model records carry it and the circuit keeps one model
// list per index.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>

#include "kernel/units_code.h"

struct EngineCircuit;
struct CircuitNode;
struct SparseMatrix;
struct ParseTree;
struct NoiseRecord;
struct AnalysisJob;
struct AnalysisTask;
struct ModelRecord;
struct InstanceRecord;

// ---------------------------------------------------------------------------
// Parameter type flags (the `type` word of a ParameterDescriptor and the type
// by which a ParamValue is read).
enum : int {
  PARAM_FLAG = 0x1,          // boolean, held as an integer 0/1
  PARAM_INTEGER = 0x2,
  PARAM_REAL = 0x4,
  PARAM_COMPLEX = 0x8,
  PARAM_NODE = 0x10,         // node name; the value is a CircuitNode
  PARAM_TEXT = 0x20,
  PARAM_INSTANCE = 0x40,     // instance name (a unique name)
  PARAM_EXPRESSION = 0x80,   // a ParseTree
  PARAM_BASE_MASK = 0xFF,    // the base type
  PARAM_ASK = 0x1000,        // can be asked
  PARAM_SET = 0x2000,        // can be set
  PARAM_LIST = 0x8000,       // list (count and array) of the base type
  PARAM_VALUE_MASK = PARAM_BASE_MASK | PARAM_LIST,  // what decides how a value is read
  PARAM_INT_LIST = PARAM_LIST | PARAM_INTEGER,      // 0x8002
  PARAM_REAL_LIST = PARAM_LIST | PARAM_REAL,        // 0x8004

  // Marks read by the sensitivity analysis, the output routines and the
  // parameter listings.
  PARAM_NO_SENS = 0x10000,           // never perturbed; listed only on request
  PARAM_PRINCIPAL = 0x20000,         // the instance's main value (resistance, DC value)
  PARAM_AC = 0x40000,                // relevant to AC only
  PARAM_AC_ONLY = 0x80000,           // relevant to AC only
  PARAM_SENS_REFUSED = 0x100000,     // whether it was given decides internal nodes or a
                                     // derived value: the sensitivity analysis perturbs it
                                     // only when it was given (setting it to the value it is
                                     // asked at leaves the records as they were), and else
                                     // treats it as one it cannot set
  PARAM_REDUNDANT = 0x200000,        // never perturbed; listed only on request
  PARAM_SENS_QUERY_1 = 0x400000,     // query rules of the sensitivity analysis
  PARAM_SENS_QUERY_2 = 0x800000,
  PARAM_SENS_QUERY_3 = 0x1000000,
  PARAM_COMPUTED = 0x2000000,        // computed value; listed only on request
  PARAM_TERMINAL_CURRENT = 0x4000000 // terminal current; saved with device currents
};

// One row of a device, analysis, option or node parameter table.
struct ParameterDescriptor {
  const char* keyword;      // the word used on cards and in "@dev[keyword]"
  int id;                   // unique within its table
  int type;                 // PARAM_* flags
  const char* description;
  UnitsCode units;
};

// The value cell handed to set and ask routines, read by the parameter's
// type (base type in the low byte plus PARAM_LIST). Only the member matching
// the type is meaningful. Texts and nodes are not owned by the cell; list
// arrays are owned by whoever filled the cell (the parser's shared cell, or
// an ask routine's caller, as each routine documents).
struct ParamValue {
  int32_t iValue = 0;              // PARAM_FLAG (0/1), PARAM_INTEGER
  double rValue = 0.0;             // PARAM_REAL
  std::complex<double> cValue{};   // PARAM_COMPLEX
  const char* sValue = nullptr;    // PARAM_TEXT, PARAM_INSTANCE (unique name)
  CircuitNode* nValue = nullptr;   // PARAM_NODE
  ParseTree* tValue = nullptr;     // PARAM_EXPRESSION
  struct List {
    int32_t count = 0;
    int32_t* iVec = nullptr;                // PARAM_INT_LIST
    double* rVec = nullptr;                 // PARAM_REAL_LIST; real output points
    std::complex<double>* cVec = nullptr;   // complex output points
  } v;
};

// ---------------------------------------------------------------------------
// Model and instance record heads. Every device type's model record begins
// with ModelRecord and its instance record with InstanceRecord (a device
// derives its records from these); the kernel allocates zeroed records of the
// descriptor's sizes and fills only the head.

inline constexpr int kMaxTerminals = 8;

struct ModelRecord {
  int deviceIndex;           // device-type index (place in the device list)
  ModelRecord* nextModel;    // next model of the same type
  InstanceRecord* instances; // first instance of this model
  const char* name;          // unique name, not owned
};

struct InstanceRecord {
  ModelRecord* model;             // the instance's model
  InstanceRecord* nextInstance;   // next instance of the same model
  const char* name;               // unique name, not owned
  int stateOffset;                // first entry in the state vectors (0 without states)
  int terminals[kMaxTerminals];   // equation number bound to each terminal, in terminal order
};

// ---------------------------------------------------------------------------
// Device routine slots, in descriptor order. `models` is always the first
// ModelRecord of the type in the circuit. Every routine answers an engine
// result code (kernel/errors.h) unless said otherwise.
using DevParamFn = int (*)(int id, ParamValue* value, InstanceRecord* instance, ParamValue* select);
using DevModelParamFn = int (*)(int id, ParamValue* value, ModelRecord* model);
using DevLoadFn = int (*)(ModelRecord* models, EngineCircuit* circuit);       // load, unsetup, temp, acLoad, getic, convTest
using DevSetupFn = int (*)(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit,
                           int* stateCount);                                  // setup, pzSetup
using DevTruncFn = int (*)(ModelRecord* models, EngineCircuit* circuit, double* stepLimit);
// Returns the equation number of the named device's branch current, 0 when the
// name is not one of this type's devices.
using DevFindBranchFn = int (*)(EngineCircuit* circuit, ModelRecord* models, const char* name);
using DevAcceptFn = int (*)(EngineCircuit* circuit, ModelRecord* models);
// Frees every model and instance of the type and empties the list.
using DevDestroyFn = void (*)(ModelRecord** modelList);
using DevAskFn = int (*)(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                         ParamValue* select);
using DevModelAskFn = int (*)(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
using DevPzLoadFn = int (*)(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s);
using DevNoiseFn = int (*)(int mode, int operation, ModelRecord* models, EngineCircuit* circuit,
                           NoiseRecord* data, double* total);
// mDelete, delete, the six sensitivity slots and disto are empty in every type.
using DevUnusedFn = int (*)();

// Descriptor flags.
enum : int {
  DEV_LEVEL_MASK = 0xFF,         // model level in the low byte
  DEV_MODEL_REQUIRED = 0x200,    // a model name is expected after the nodes
  DEV_VALUE_OR_MODEL = 0x400,    // a value may stand in place of the model name
  DEV_OPTIONAL_SHIFT = 12,       // bits 12-15: trailing terminals that may be left out
  DEV_OPTIONAL_MASK = 0xF000
};

// Static description of one device type. Written with designated
// initialisers in the device's descriptor file; slots left out are null.
struct DeviceDescriptor {
  const char* name;                       // "Resistor"
  const char* description;
  int terminalCount = 0;
  int terminalNameCount = 0;              // the same count
  const char* const* terminalNames = nullptr;
  int instanceParamCount = 0;
  const ParameterDescriptor* instanceParams = nullptr;
  int modelParamCount = 0;                // 0 for types without models
  const ParameterDescriptor* modelParams = nullptr;
  int flags = 0;                          // DEV_* and the level
  char cardLetter = 0;                    // first character of the device name on a card
  const int* unlabeledParam = nullptr;    // id set by a bare value on the card, or null
  int controlCount = 0;                   // controlling device names on the card
  const int* controlParams = nullptr;     // ids that receive them
  int modelTypeCount = 0;
  const char* const* modelTypes = nullptr;  // ".model" type keywords

  // The 27 routine slots, in order.
  DevParamFn param = nullptr;
  DevModelParamFn mParam = nullptr;
  DevLoadFn load = nullptr;
  DevSetupFn setup = nullptr;
  DevLoadFn unsetup = nullptr;
  DevSetupFn pzSetup = nullptr;
  DevLoadFn temp = nullptr;
  DevTruncFn trunc = nullptr;
  DevFindBranchFn findBranch = nullptr;
  DevLoadFn acLoad = nullptr;
  DevAcceptFn accept = nullptr;
  DevDestroyFn destroy = nullptr;
  DevUnusedFn mDelete = nullptr;
  DevUnusedFn deleteInstance = nullptr;
  DevLoadFn getic = nullptr;
  DevAskFn ask = nullptr;
  DevModelAskFn mAsk = nullptr;
  DevPzLoadFn pzLoad = nullptr;
  DevLoadFn convTest = nullptr;
  DevUnusedFn sensSetup = nullptr;
  DevUnusedFn sensLoad = nullptr;
  DevUnusedFn sensUpdate = nullptr;
  DevUnusedFn sensAcLoad = nullptr;
  DevUnusedFn sensPrint = nullptr;
  DevUnusedFn sensTrunc = nullptr;
  DevUnusedFn disto = nullptr;
  DevNoiseFn noise = nullptr;

  std::size_t instanceSize = sizeof(InstanceRecord);  // bytes of a zeroed instance record
  std::size_t modelSize = sizeof(ModelRecord);        // bytes of a zeroed model record
};

// Level and optional-terminal count read from the flags.
inline constexpr int DEVlevel(const DeviceDescriptor& d) { return d.flags & DEV_LEVEL_MASK; }
inline constexpr int DEVoptionalTerminals(const DeviceDescriptor& d) {
  return (d.flags & DEV_OPTIONAL_MASK) >> DEV_OPTIONAL_SHIFT;
}

// The circuit's model lists have room for this many types; a device list is
// never longer.
inline constexpr int kMaxDeviceTypes = 64;

// The installed device list (null and 0 until installed). Read-only for
// everyone but CKTsetDeviceList.
extern const DeviceDescriptor* const* DEVices;
extern int DEVcount;

// Installs an ordered device list (the built-in list at start-up, or a test's
// own). The array must outlive its use. 11 (ERR_BAD_VALUE) when count is
// negative or above kMaxDeviceTypes, or the list is null with a count; the
// previous list then stays.
[[nodiscard]] int CKTsetDeviceList(const DeviceDescriptor* const* list, int count);

// Index of the first descriptor whose name equals `name` exactly
// (case-sensitive), or -1.
int CKTdeviceIndex(const char* name);

// ---------------------------------------------------------------------------
// Analyses.

// Analysis domains (word non-convergence reports).
enum : int { DOMAIN_NONE = 0, DOMAIN_TIME = 1, DOMAIN_FREQUENCY = 2, DOMAIN_SWEEP = 3 };

// Analysis types: the index of each analysis in the built-in list.
enum : int {
  ANALYSIS_OPTIONS = 0,
  ANALYSIS_AC = 1,
  ANALYSIS_DC = 2,
  ANALYSIS_OP = 3,
  ANALYSIS_TRAN = 4,
  ANALYSIS_PZ = 5,
  ANALYSIS_TF = 6,
  ANALYSIS_NOISE = 7,
  ANALYSIS_SENS = 8,
  kAnalysisTypeCount = 9
};

using AnalysisSetFn = int (*)(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
using AnalysisAskFn = int (*)(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
using AnalysisPrepareFn = int (*)(EngineCircuit* circuit, AnalysisJob* job);
// Runs the circuit's current job. Returns 0 done, -1 paused (the job keeps
// what it needs and its plot stays open), -2 stop requested, or an error code.
using AnalysisRunFn = int (*)(EngineCircuit* circuit, int restart);

// Static description of one analysis.
struct AnalysisDescriptor {
  const char* name;                  // "TRAN"
  const char* description;           // "Transient analysis"
  int paramCount = 0;
  const ParameterDescriptor* params = nullptr;
  std::size_t jobSize = 0;           // bytes of a zeroed job record (begins with AnalysisJob)
  int domain = DOMAIN_NONE;
  int doesInitialConditions = 0;     // the runner applies nodesets and ICs before the run
  AnalysisSetFn set = nullptr;
  AnalysisAskFn ask = nullptr;
  AnalysisPrepareFn prepare = nullptr;  // null when the analysis needs none
  AnalysisRunFn run = nullptr;
};

// The installed analysis list: the built-in list of nine analyses unless a
// test installs its own.
extern const AnalysisDescriptor* const* ANALYSISlist;
extern int ANALYSIScount;

// The built-in analyses, in type order (options, AC, DC, OP, TRAN, PZ, TF,
// NOISE, SENS).
const AnalysisDescriptor* const* CKTbuiltinAnalyses();

// Installs an analysis list (tests); null restores the built-in list.
// 11 when count is negative, or above zero with a null list.
[[nodiscard]] int CKTsetAnalysisList(const AnalysisDescriptor* const* list, int count);

// Index of the first analysis whose name equals `name` exactly, or -1.
int CKTanalysisIndex(const char* name);

// ---------------------------------------------------------------------------
// The mode word (EngineCircuit::mode), read by every device routine.
enum : int {
  RUN_TRAN = 0x1,           // transient time point
  RUN_AC = 0x2,             // small-signal solve (also noise and pole-zero)
  RUN_DCOP = 0x10,          // DC operating point
  RUN_TRANOP = 0x20,        // operating point before a transient run
  RUN_DCSWEEP = 0x40,       // DC transfer-curve point
  INIT_FLOAT = 0x100,       // ordinary Newton iteration
  INIT_JUNCTION = 0x200,    // first iteration: junction voltages from initial guesses
  INIT_FIX = 0x400,         // devices marked off are held off
  INIT_SMALLSIG = 0x800,    // one load that computes small-signal parameters
  INIT_TRAN = 0x1000,       // first iteration of the first transient point
  INIT_PREDICT = 0x2000,    // first iteration of a later transient point
  RUN_UIC = 0x10000,        // use initial conditions; kept when other bits change

  MODE_TRAN_OR_AC = 0x3,    // RUN_TRAN | RUN_AC
  MODE_DC = 0x70,           // any of the three DC modes
  MODE_INIT_MASK = 0x3F00   // all initialisation bits
};

// A new mode that keeps the RUN_UIC bit of the old one (every analysis sets
// its modes this way).
inline constexpr int CKTkeepUic(int oldMode, int newMode) {
  return (oldMode & RUN_UIC) | (newMode & ~RUN_UIC);
}

// Replaces the initialisation bit of a mode, keeping the other bits.
inline constexpr int CKTsetInitMode(int mode, int initBit) { return (mode & ~MODE_INIT_MASK) | initBit; }

// ---------------------------------------------------------------------------
// Kernel passes. Each walks the installed device list from index 0 upward and
// calls the slot only for types whose slot is filled and whose model list in
// the circuit is not empty.

// Set-up pass: each type's setup(matrix, models, circuit, &stateCount);
// stops at the first non-zero code and returns it.
[[nodiscard]] int CKTsetupPass(EngineCircuit* circuit);
// Unset-up pass: every type is visited even after a failure; returns the
// first non-zero code.
[[nodiscard]] int CKTunsetupPass(EngineCircuit* circuit);
// Thermal voltage := temperature x 8.617086918058125e-05, then the
// temperature pass (stops at the first non-zero code).
[[nodiscard]] int CKTtempUpdate(EngineCircuit* circuit);
// The device part of the circuit load: each type's load routine; after each
// call the trouble node is cleared when the non-convergence count is
// non-zero. Stops at the first non-zero code.
[[nodiscard]] int CKTloadPass(EngineCircuit* circuit);
// Initial-condition pass (getic); stops at the first non-zero code.
[[nodiscard]] int CKTgeticPass(EngineCircuit* circuit);
// Accept pass after every accepted transient point; stops at the first
// non-zero code.
[[nodiscard]] int CKTacceptAll(EngineCircuit* circuit);
// Step-limit pass: each type's trunc(models, circuit, stepLimit) lowers
// *stepLimit; stops at the first non-zero code.
[[nodiscard]] int CKTtruncPass(EngineCircuit* circuit, double* stepLimit);
// Device convergence pass: a non-zero code from a convTest routine is
// returned at once; when after a type's call the circuit's non-convergence
// count is non-zero (an instance whose currents moved beyond the tolerances,
// recorded as the trouble instance), 1 is returned without testing the
// remaining types: the iterate is not converged. 0 otherwise.
[[nodiscard]] int CKTconvTestPass(EngineCircuit* circuit);
// Branch-equation pass: the equation number of the named device's branch
// current (first non-zero findBranch answer), 0 when no type claims the name.
int CKTbranchEquation(EngineCircuit* circuit, const char* deviceName);
// Destroy pass (inside CKTdelete): each type's destroy with the address of
// its model list; never stops.
void CKTdestroyPass(EngineCircuit* circuit);
// Small-signal load, pole-zero set-up and load, and noise passes; each stops
// at the first non-zero code.
[[nodiscard]] int CKTacLoadPass(EngineCircuit* circuit);
[[nodiscard]] int CKTpzSetupPass(EngineCircuit* circuit);
[[nodiscard]] int CKTpzLoadPass(EngineCircuit* circuit, const std::complex<double>* s);
[[nodiscard]] int CKTnoisePass(EngineCircuit* circuit, int mode, int operation, NoiseRecord* data,
                               double* total);

// Parameter dispatchers (simulator-interface slots): the routine of the
// instance's or model's type, or 7 (ERR_BAD_PARAM) when the type has no such
// slot (or the record's type index is outside the list).
[[nodiscard]] int CKTsetInstParam(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                                  ParamValue* select);
[[nodiscard]] int CKTsetModelParam(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
[[nodiscard]] int CKTaskInst(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                             ParamValue* select);
[[nodiscard]] int CKTaskModel(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
