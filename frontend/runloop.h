// The run loop: drives one run of a loaded circuit on the analysis thread over
// its sweep values (first value and initial conditions, then the task runner
// once per value), turns the outcome into a result code, a status text and a
// message line; makes the "Special" task an analysis window runs; estimates
// the output points of a job (which sizes the output vectors and scales the
// progress messages); and formats dates for plot headers.
//
// Outcome of run_circuit and what it prints:
//   0   "Simulation Completed\n"          status "Completed"   running cleared
//  -1   "Simulation interrupted \n"       status "Paused"      running kept (resumable)
//  -2   "Simulation aborted by user \n"   status "Stopped"     running cleared
//  code "simulation aborted: <text>"      status "Aborted"     running cleared
//  sweep failure: "Sweep aborted\n"       status "Aborted"     running cleared, result 1
//  results not finite: a warning per result vector holding NaN or infinite
//  values (an analysis that left such results out has named them), then "Simulation
//  Completed\n", status "Completed", running cleared, result kRunNonFiniteResults
//
// The run timer itself lives in kernel/report/run_timer.h (timer_start at
// simulator start-up; elapsed seconds read through the front-end table).
#pragma once

#include <cstdio>

struct LoadedCircuit;
struct AnalysisJob;
struct EngineCircuit;

// Result of a run whose sweep failed (a sweep value could not be set after the
// first): a failure, so callers never take it for success.
inline constexpr int kRunSweepFailed = 1;
// Result of a run that ended but whose results hold values that are not
// finite (NaN or infinite), or left such results out: not a success either.
inline constexpr int kRunNonFiniteResults = 200;

// One run of the circuit's current task; restart 1 is a fresh run (plots
// cleared, first sweep value, initial conditions), 0 resumes a paused run.
// 0 every sweep value ran to the end, -1 paused, -2 stopped (also when the
// first sweep value cannot be set), kRunSweepFailed, kRunNonFiniteResults, or
// an engine code.
[[nodiscard]] int run_circuit(LoadedCircuit* circuit, int restart);
// Makes the kept special task current and runs it fresh.
[[nodiscard]] int restart_circuit_run(LoadedCircuit* circuit);
// Resumes a paused run; prints a no-analysis line naming the title and
// returns 5 when the circuit is not running.
[[nodiscard]] int resume_circuit_run(LoadedCircuit* circuit);
// Replaces the circuit's special task by a task "Special" with the circuit's
// ".options" cards and the one analysis of the control line. 0 or the first
// nonzero code of the steps.
[[nodiscard]] int create_special_task(LoadedCircuit* circuit, const char* controlLine);

// Estimated output points of the job; prints "doing ... analysis" (unless
// announce is false) and sets the progress scaling.
int estimate_points(AnalysisJob* job, EngineCircuit* circuit, bool announce = true);
// Counts the fresh runs of tasks on this thread (every sweep value is one):
// a job's later plots in the same run are not announced again.
unsigned long task_run_serial();
// Points of one sweep: kind 1 decades, 2 octaves (c points per decade or
// octave), 3 linear (c points), 4 one point, 5 linear with step c.
int sweep_point_count(int kind, double start, double stop, double c, double reltol);

// Current local date and time, "%a, %b %d, %Y %X" (buffer of 40 bytes,
// overwritten by the next call).
const char* date_string();
// The open file's modification time formatted the same way; "" when its
// status cannot be read.
const char* file_date_string(std::FILE* file);
