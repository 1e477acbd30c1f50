// The task runner: runs a task's jobs on a circuit (the runTask slot of the
// simulator interface), with the preparation and release of the circuit and
// the nodesets and initial conditions applied before a job.
//
// Protocol (the front end's run loop, once per sweep value):
//   CKTrunTask(circuit, 1, task)   fresh run: release, prepare, temperature pass, every job
//   ... returns -1 (paused) ...
//   CKTrunTask(circuit, 0, task)   resume: only the interrupted job continues, later jobs fresh
//
// Out of memory while output is stored: the output routine calls
// CKTunwindToTaskRunner(8), which throws; the runner catches it, reports
// "Aborted:No Memory" with result 8 to the running job and returns 8. Code
// between the throw and the runner restores what it changed with scope
// guards (the result lock, muted streams, relinked lists).
#pragma once

#include <exception>

#include "kernel/simulator.h"

// The unwinding of a run back to the task runner.
struct TaskRunUnwind : std::exception {
  explicit TaskRunUnwind(int value) : code(value) {}
  const char* what() const noexcept override { return "task run unwound"; }
  int code;
};

// True while a CKTrunTask call is running on this thread (the unwind point
// exists).
bool CKTunwindPointSet();
// Unwinds the running task back to CKTrunTask, which returns `code`.
[[noreturn]] void CKTunwindToTaskRunner(int code);

// Runs the task's jobs in analysis-list order (newest first within a type).
// Returns the first non-zero job result (-1 paused, -2 stopped, an engine
// code), or 0.
[[nodiscard]] int CKTrunTask(EngineCircuit* circuit, int restart, AnalysisTask* task);

// Copies the task's options into the circuit (every call, resumes too). The
// maximum order is held within 1..kMaxIntegrationOrder.
void CKTcopyTaskOptions(EngineCircuit* circuit, const AnalysisTask* task);

// Set-up before a fresh run: the matrix, the device set-up pass, the state
// vectors and the solution vectors. 13 (ERR_NO_CHANGE) when already prepared.
[[nodiscard]] int CKTprepare(EngineCircuit* circuit);

// Nodesets, stored operating points and initial conditions into the
// right-hand side; with RUN_UIC, the devices' initial-condition pass.
[[nodiscard]] int CKTapplyIC(EngineCircuit* circuit);

// Number of state vectors a circuit with this maximum order gets: enough for
// the highest order the integrator may use (trapezoidal order 2 even when the
// maximum order is 1), never more than the circuit's slots.
int CKTstateVectorCount(int maxOrder);
