// The simulator interface: the one record through which netlist input, the
// front end and the windows build circuits and run tasks, with the task and
// job records and the "options" analysis.
//
// Callers never name kernel routines; they go through gSimulator. Slots, in
// order (who calls them: netlist input while building, the front end and the
// windows while running and querying):
//    1 newCircuit       CKTinit            (out circuit)                              8
//    2 deleteCircuit    CKTdelete          (circuit)
//    3 newNode          CKTaddNode         (circuit, out node, name)
//    4 groundNode       CKTgroundNode      (circuit, out node, name)                  2 already named
//    5 bindTerminal     CKTbindTerminal    (circuit, instance, terminal, node)        6 bad terminal
//    6 findNode         CKTfindNode        (circuit, out node, name)                  14
//    7 terminalNode     CKTterminalNode    (circuit, instance, terminal, out node, out name)  6, 14
//    8 setNodeParam     CKTsetNodeParam    (circuit, node, id, value)                 7
//    9 askNode          CKTaskNode         (circuit, node, id, out value)             7
//   10 deleteNode       CKTdeleteNode      (circuit, node)
//   11 newInstance      CKTaddInstance     (circuit, model, out instance, name)       4, 2, 8
//   12 setInstanceParam CKTsetInstParam    (circuit, instance, id, value, select)
//   13 askInstance      CKTaskInst         (circuit, instance, id, value, select)
//   14 findInstance     CKTfindInstance    (circuit, in-out type, in-out instance, name, model, model name)
//   15 deleteInstance   CKTdeleteInstance  ()                                         always 10
//   16 newModel         CKTaddModel        (circuit, type, out model, name)           2, 8
//   17 setModelParam    CKTsetModelParam   (circuit, model, id, value)
//   18 askModel         CKTaskModel        (circuit, model, id, value)
//   19 findModel        CKTfindModel       (circuit, in-out type, in-out model, name) 4, 7
//   20 deleteModel      CKTdeleteModel     (circuit, model)                           always 0
//   21 newTask          newTask            (out task, name)                           8
//   22 newAnalysis      CKTaddAnalysis     (type, name, out job, task)                8
//   23 setAnalysisParam CKTsetAnalysisParam(circuit, job, id, value)                  7
//   24 askAnalysis      CKTaskAnalysis     (circuit, job, id, value)                  7
//   25 findAnalysis     CKTfindAnalysis    (circuit, type (ignored), out job, name, task)  14
//   26 findTask         CKTfindTask        ()                                         always 10
//   27 deleteTask       CKTdeleteTask      (circuit, task)                            0
//   28 runTask          CKTrunTask         (circuit, restart, task)                   kernel/taskrun.h
//   29 nonconvMessage   CKTnonconvMessage  (circuit, text)                            new text or null
#pragma once

#include <cstdint>

#include "kernel/circuit.h"

struct DataPlot;
struct AnalysisWindowLink;

// Head of every job record. The analysis's own parameters follow (a job type
// derives from this record); the record size comes from the analysis
// descriptor and the record is allocated zeroed.
struct AnalysisJob {
  int type;                    // index in the analysis list
  AnalysisJob* nextJob;        // next job of the task
  const char* name;            // unique name, not owned
  DataPlot* plot;              // output plot the driver writes (ended by the runner on failure)
  AnalysisWindowLink* window;  // analysis window that asked for the job; null for card-only jobs
};

// Task option bits (AnalysisTask::optionBits).
enum : uint8_t {
  TASK_OLDLIMIT = 0x1,
  TASK_NOOPITER = 0x2,
  TASK_TRYTOCOMPACT = 0x4,
  TASK_BADMOS3 = 0x8,
  TASK_KEEPOPINFO = 0x10,
  TASK_SINGLEPRECISION = 0x20,
};

// The option values of a run and its list of jobs. The head is the task's
// own "options" job (type 0). Jobs form a singly linked list, newest first.
struct AnalysisTask : AnalysisJob {
  AnalysisJob* jobs;            // first job
  const char* taskName;         // unique name, not owned
  double temperature;           // kelvin, 300.15
  double nominalTemperature;    // kelvin, 300.15
  int maxOrder;                 // 2
  int method;                   // METHOD_TRAPEZOIDAL (kernel/circuit.h)
  int bypass;                   // 0
  int itl1, itl2, itl4;         // 100, 50, 10
  int srcSteps, gminSteps;      // 10, 50
  double minBreak;              // 0
  double abstol, pivtol, pivrel, reltol, chgtol, vntol, gmin;
  double minStep;               // 0: the transient set-up computes the circuit's own
  double trtol;                 // 7
  double defl, defw, defad, defas;
  uint8_t optionBits;           // TASK_*; keepopinfo on, singleprecision from "SinglePrec"
};

// Highest integration order the integrator supports (Gear); the option
// "maxord" is held within 1..kMaxIntegrationOrder when it is copied into a
// circuit, so the maxOrder + 2 state vectors always fit the circuit's eight
// slots.
inline constexpr int kMaxIntegrationOrder = 6;

struct SimulatorInterface {
  const char* simulatorName;
  const char* simulatorDescription;
  const char* simulatorVersion;

  int (*newCircuit)(EngineCircuit** circuit);
  int (*deleteCircuit)(EngineCircuit* circuit);
  int (*newNode)(EngineCircuit* circuit, CircuitNode** node, const char* name);
  int (*groundNode)(EngineCircuit* circuit, CircuitNode** node, const char* name);
  int (*bindTerminal)(EngineCircuit* circuit, InstanceRecord* instance, int terminal, CircuitNode* node);
  int (*findNode)(EngineCircuit* circuit, CircuitNode** node, const char* name);
  int (*terminalNode)(EngineCircuit* circuit, InstanceRecord* instance, int terminal, CircuitNode** node,
                      const char** name);
  int (*setNodeParam)(EngineCircuit* circuit, CircuitNode* node, int id, ParamValue* value);
  int (*askNode)(EngineCircuit* circuit, CircuitNode* node, int id, ParamValue* value);
  int (*deleteNode)(EngineCircuit* circuit, CircuitNode* node);
  int (*newInstance)(EngineCircuit* circuit, ModelRecord* model, InstanceRecord** instance, const char* name);
  int (*setInstanceParam)(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                          ParamValue* select);
  int (*askInstance)(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value,
                     ParamValue* select);
  int (*findInstance)(EngineCircuit* circuit, int* type, InstanceRecord** instance, const char* name,
                      ModelRecord* model, const char* modelName);
  int (*deleteInstance)();
  int (*newModel)(EngineCircuit* circuit, int type, ModelRecord** model, const char* name);
  int (*setModelParam)(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
  int (*askModel)(EngineCircuit* circuit, ModelRecord* model, int id, ParamValue* value);
  int (*findModel)(EngineCircuit* circuit, int* type, ModelRecord** model, const char* name);
  int (*deleteModel)(EngineCircuit* circuit, ModelRecord* model);
  int (*newTask)(AnalysisTask** task, const char* name);
  int (*newAnalysis)(int type, const char* name, AnalysisJob** job, AnalysisTask* task);
  int (*setAnalysisParam)(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
  int (*askAnalysis)(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
  int (*findAnalysis)(EngineCircuit* circuit, int type, AnalysisJob** job, const char* name,
                      AnalysisTask* task);
  int (*findTask)();
  int (*deleteTask)(EngineCircuit* circuit, AnalysisTask* task);
  int (*runTask)(EngineCircuit* circuit, int restart, AnalysisTask* task);
  char* (*nonconvMessage)(EngineCircuit* circuit, const char* text);

  // The installed lists, read when the interface is asked (they can be
  // replaced in tests): device count and list, analysis count and list.
  int (*deviceCount)();
  const DeviceDescriptor* const* (*deviceList)();
  int (*analysisCount)();
  const AnalysisDescriptor* const* (*analysisList)();
  int nodeParamCount;                          // 3
  const ParameterDescriptor* nodeParams;       // "nodeset", "ic", "type"
  int specialSignalCount;                      // 4
  const char* const* specialSignals;           // "time", "freq", "frequency", "temp"
};

// The engine's one interface record.
extern const SimulatorInterface* gSimulator;

// Routines of the interface that this file's implementation owns.
[[nodiscard]] int CKTbindTerminal(EngineCircuit* circuit, InstanceRecord* instance, int terminal,
                                  CircuitNode* node);
[[nodiscard]] int CKTterminalNode(EngineCircuit* circuit, InstanceRecord* instance, int terminal,
                                  CircuitNode** node, const char** name);
[[nodiscard]] int CKTaddInstance(EngineCircuit* circuit, ModelRecord* model, InstanceRecord** instance,
                                 const char* name);
[[nodiscard]] int CKTfindInstance(EngineCircuit* circuit, int* type, InstanceRecord** instance,
                                  const char* name, ModelRecord* model, const char* modelName);
[[nodiscard]] int CKTdeleteInstance();
[[nodiscard]] int CKTaddModel(EngineCircuit* circuit, int type, ModelRecord** model, const char* name);
[[nodiscard]] int CKTfindModel(EngineCircuit* circuit, int* type, ModelRecord** model, const char* name);
int CKTdeleteModel(EngineCircuit* circuit, ModelRecord* model);
[[nodiscard]] int newTask(AnalysisTask** task, const char* name);
[[nodiscard]] int CKTaddAnalysis(int type, const char* name, AnalysisJob** job, AnalysisTask* task);
[[nodiscard]] int CKTsetAnalysisParam(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int CKTaskAnalysis(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
[[nodiscard]] int CKTfindAnalysis(EngineCircuit* circuit, int type, AnalysisJob** job, const char* name,
                                  AnalysisTask* task);
[[nodiscard]] int CKTfindTask();
int CKTdeleteTask(EngineCircuit* circuit, AnalysisTask* task);
// Report of a failed convergence for the front end: a new text (free with
// checked_free), or null without a circuit or current job.
[[nodiscard]] char* CKTnonconvMessage(EngineCircuit* circuit, const char* text);

// Sweep levels of a DC job for the non-convergence report: for level 0, 1, ...
// up to the job's nest level, gives the swept source's name and its present
// DC value and returns true; false past the last level. Installed by the DC
// transfer-curve analysis, which owns the job layout.
using SweepLevelFn = bool (*)(const AnalysisJob* job, int level, const char** sourceName, double* value);
extern SweepLevelFn gSweepLevelReporter;

// The "options" analysis: its 59-row parameter table and its routines.
inline constexpr int kOptionCount = 59;
extern const ParameterDescriptor OPTtable[kOptionCount];
extern const int OPTcount;
// Stores an option into the task; -1 for ids not in the table; 105 for an
// unknown "method" text.
int OPTparam(EngineCircuit* circuit, AnalysisJob* task, int id, ParamValue* value);
// Reads the circuit and its statistics (the values of the last run); -1 for
// ids not in the table.
int OPTask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value);
