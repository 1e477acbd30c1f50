// Job records of the eight analyses (AC, DC, OP, TRAN, PZ, TF, NOISE, SENS),
// their parameter tables and their set and ask routines.
//
// A job record is allocated zeroed with the descriptor's job size (the
// simulator interface's newAnalysis) and begins with the AnalysisJob head;
// the analysis's own fields follow. Cards and analysis windows set fields by
// keyword through setAnalysisParam, which finds the keyword's id in the table
// and calls the analysis's set routine; the drivers read the fields. Fields
// marked "working" belong to the run routine.
//
// Set routines answer 0, 7 (ERR_BAD_PARAM) for an id the analysis does not
// know (the job is then unchanged) or 11 (ERR_BAD_VALUE) for a rejected value;
// ask routines fill the value cell and answer 0, or 7.
#pragma once

#include "kernel/descriptors.h"
#include "kernel/simulator.h"

// ---------------------------------------------------------------------------
// AC small-signal analysis. Frequencies in hertz.

// Step kinds of AC (and NOISE) jobs.
enum : int { AC_STEP_NONE = 0, AC_STEP_DECADE = 1, AC_STEP_OCTAVE = 2, AC_STEP_LINEAR = 3 };

struct ACjob : AnalysisJob {
  double startFreq;
  double stopFreq;
  double stepFactor;      // working: frequency factor per point, or increment when linear
  double resumeFreq;      // working: frequency at which a pause happened; 0 when none
  int stepKind;           // AC_STEP_*
  int numPoints;          // per decade, per octave, or in all when linear
};

inline constexpr int kACparamCount = 6;
extern const ParameterDescriptor ACparams[kACparamCount];
[[nodiscard]] int ACset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int ACask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// DC transfer curve. Level 0 is the first source (the inner, fastest sweep),
// level 1 the second (outer) one. Values in volts or amperes.

struct DCjob : AnalysisJob {
  double start[2];
  double stop[2];
  double step[2];
  double savedValue[2];          // working: the source's DC value before the sweep
  double resumeValue[2];         // working: the swept value at a pause
  double* valueRef[2];           // working: the source's DC value (null: reached through param/ask)
  int savedGiven[2];             // working: the source's DC-given flag before the sweep
  const char* sourceName[2];     // unique name of the swept source
  InstanceRecord* instance[2];   // working: the source found by the run routine
  int sourceType[2];             // device-type index (set again by the run routine)
  int levelGiven[2];             // the level was given on the card
  int pointCount[2];             // working: values done at each level
  int numSteps[2];               // working: steps of each level (values = steps + 1)
  int nestLevel;                 // 0: one source; 1: two sources
  int resumeLevel;               // working: level in progress at a pause
};

inline constexpr int kDCparamCount = 10;
extern const ParameterDescriptor DCparams[kDCparamCount];
[[nodiscard]] int DCset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
// Every ask gives 7.
[[nodiscard]] int DCask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Operating point: no fields, no parameters; every set and ask gives 7.

[[nodiscard]] int OPset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int OPask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Transient analysis. Times in seconds.

struct TRANjob : AnalysisJob {
  double stopTime;
  double timeStep;
  double maxStep;
  double startTime;
  int mode;          // RUN_UIC when "uic" was given, else 0
};

inline constexpr int kTRANparamCount = 5;
extern const ParameterDescriptor TRANparams[kTRANparamCount];
[[nodiscard]] int TRANset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int TRANask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Pole-zero analysis.

struct PZtrial;

enum : int { PZ_INPUT_VOLTAGE = 1, PZ_INPUT_CURRENT = 2 };
enum : int { PZ_POLES = 1, PZ_ZEROS = 2, PZ_BOTH = 3 };

struct PZjob : AnalysisJob {
  int inputNode;          // equation numbers
  int inputRefNode;
  int outputNode;
  int outputRefNode;
  int inputKind;          // PZ_INPUT_*
  int which;              // PZ_POLES, PZ_ZEROS or PZ_BOTH
  // Working fields of the pole-zero driver.
  int detSign;            // +1 or -1
  int secondColumn;       // equation numbers
  int inputColumn;
  PZtrial* poleList;
  PZtrial* zeroList;
  int poleCount;          // a complex pair counts 2
  int zeroCount;
  int poleTotal;          // finite roots the circuit has (-1: not known); more than
  int zeroTotal;          //   the count when some could not be resolved
  double* inputElements[2];  // the two matrix elements of the input column
};

inline constexpr int kPZparamCount = 9;
extern const ParameterDescriptor PZparams[kPZparamCount];
[[nodiscard]] int PZset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int PZask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Transfer function.

enum : int {
  TF_OUT_NODES = 0x1,     // output given as a node pair
  TF_OUT_SOURCE = 0x2,    // output given as a source current
  TF_IN_VOLTAGE = 0x4,    // input source is a voltage source
  TF_IN_CURRENT = 0x8     // input source is a current source
};

struct TFjob : AnalysisJob {
  const char* outPosName;
  const char* outNegName;
  const char* outSourceName;
  const char* inSourceName;
  const char* outputName;
  int flags;              // TF_*
};

inline constexpr int kTFparamCount = 5;
extern const ParameterDescriptor TFparams[kTFparamCount];
[[nodiscard]] int TFset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
// Every ask gives 7.
[[nodiscard]] int TFask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Noise analysis. Frequencies in hertz.

struct NOISEjob : AnalysisJob {
  const char* outputName;
  const char* outputRefName;
  const char* inputSourceName;
  double startFreq;
  double stopFreq;
  double stepFactor;      // working (noise driver)
  double resumePoint;     // working
  double savedOutputTotal;  // working
  double savedInputTotal;   // working
  double inputGain;         // working
  int stepKind;           // AC_STEP_DECADE, AC_STEP_OCTAVE or AC_STEP_LINEAR
  int numPoints;
  int pointsPerSummary;
};

inline constexpr int kNOISEparamCount = 10;
extern const ParameterDescriptor NOISEparams[kNOISEparamCount];
[[nodiscard]] int NOISEset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int NOISEask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Sensitivity analysis. Frequencies in hertz.

enum : int { SENS_STEP_DECADE = 13, SENS_STEP_OCTAVE = 14, SENS_STEP_LINEAR = 15, SENS_STEP_DC = 16 };

struct SENSjob : AnalysisJob {
  double startFreq;
  double stopFreq;
  int stepKind;           // SENS_STEP_*
  int numPoints;
  CircuitNode* outPos;    // working: resolved by the run routine
  CircuitNode* outNeg;
  const char* outPosName;
  const char* outNegName;
  const char* outSourceName;
  const char* outputName;
  int outputIsVoltage;
};

inline constexpr int kSENSparamCount = 11;
extern const ParameterDescriptor SENSparams[kSENSparamCount];
[[nodiscard]] int SENSset(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int SENSask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
