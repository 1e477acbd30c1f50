// The run loop over a circuit's sweep values, the point estimate and
// progress scaling of output plots, and the date texts of plot headers.
#include "frontend/runloop.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "kernel/report/engine_hooks.h"
#include "kernel/report/run_timer.h"
#include "frontend/messages.h"
#include "frontend/vectors.h"
#include "input/deck.h"
#include "frontend/deckproc.h"
#include "input/errtext.h"
#include "input/loaded_circuit.h"
#include "input/symtab.h"
#include "frontend/sweeps.h"
#include "kernel/anparams.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Whole number of a real count, truncated toward zero and held in int range
// (an undefined or huge quotient must not overflow the conversion).
int truncate_count(double x) {
  if (std::isnan(x)) return 0;
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(x);
}

const AnalysisDescriptor* analysis_of(const AnalysisJob* job) {
  if (!job || job->type < 0 || job->type >= ANALYSIScount || !ANALYSISlist) return nullptr;
  return ANALYSISlist[job->type];
}

// Most vectors named one by one when results are not finite; the rest are
// counted.
constexpr std::size_t kNonFiniteNamed = 10;

bool has_non_finite(const DataVector* v) {
  if (v->vector_flags & VF_STRING) return false;
  if ((v->vector_flags & VF_COMPLEX) && v->complex_data) {
    for (int32_t i = 0; i < v->sample_count; ++i) {
      if (!std::isfinite(v->complex_data[i].re) || !std::isfinite(v->complex_data[i].im)) return true;
    }
  } else if (v->real_data) {
    for (int32_t i = 0; i < v->sample_count; ++i) {
      if (!std::isfinite(v->real_data[i])) return true;
    }
  }
  return false;
}

// Adds "plot:vector" for every vector of the jobs' result plots (each with
// its further members: a noise analysis's second plot) that holds a value
// that is not finite. The window may be renaming the family meanwhile: its
// names are read under its result lock.
void find_non_finite(const AnalysisTask* task, std::set<std::string>& found) {
  for (AnalysisJob* j = task->jobs; j; j = j->nextJob) {
    AnalysisResultsLock lock(j);
    for (const DataPlot* p = j->plot; p; p = p->next_member) {
      for (const DataVector* v = p->vectors; v; v = v->next_vector) {
        if (!has_non_finite(v)) continue;
        found.insert(std::string(p->unique_name ? p->unique_name : "") + ":" + (v->vector_name ? v->vector_name : ""));
      }
    }
  }
}

// Names the result vectors that hold values that are not finite. True when
// there were any, or when the analyses left out results that were not finite
// (they have named those themselves).
bool report_non_finite(const std::set<std::string>& found, int leftOut) {
  std::size_t named = 0;
  for (const std::string& name : found) {
    if (named++ == kNonFiniteNamed) {
      fe_error("Warning: %zu more result vectors hold values that are not finite\n", found.size() - kNonFiniteNamed);
      break;
    }
    fe_error("Warning: result vector %s holds values that are not finite (NaN or infinite)\n", name.c_str());
  }
  return !found.empty() || leftOut > 0;
}

}  // namespace

int sweep_point_count(int kind, double a, double b, double c, double rt) {
  int n = 1;
  switch (kind) {
    case 1:
    case 2: {
      if (a <= 0) a = 0.001;
      if (b <= a) return 0;
      if (c < 1) c = 1;
      if (kind == 1) n = truncate_count(c * (std::log10(b / a) + std::log10(1 + rt * std::pow(10.0, 1 / c))) + 1);
      else n = truncate_count(c * (std::log2(b / a) + std::log2(1 + rt * std::pow(2.0, 1 / c))) + 1);
      break;
    }
    case 3:
      if (b < a) return 0;
      if (b == a) return 1;
      n = truncate_count(c < 1 ? 1 : c);
      break;
    case 4:
      n = 1;
      break;
    case 5:
      if (c == 0) return 0;
      n = truncate_count(std::fabs(b - a) / c + 1.5);
      break;
    default:
      n = 1;
      break;
  }
  return n < 0 ? 1 : n;
}

namespace {
thread_local unsigned long tTaskRunSerial = 0;
}  // namespace

unsigned long task_run_serial() { return tTaskRunSerial; }

int estimate_points(AnalysisJob* job, EngineCircuit* circuit, bool announce) {
  const AnalysisDescriptor* an = analysis_of(job);
  const char* name = an && an->name ? an->name : "";
  const double rt = circuit ? circuit->reltol : 1e-3;
  int n = 1;
  int mode = kProgressByPoints;
  double finalTime = 0.0;
  if (std::strcmp(name, "AC") == 0) {
    const auto* ac = static_cast<const ACjob*>(job);
    n = sweep_point_count(ac->stepKind, ac->startFreq, ac->stopFreq, ac->numPoints, rt);
  } else if (std::strcmp(name, "NOISE") == 0) {
    const auto* noise = static_cast<const NOISEjob*>(job);
    n = sweep_point_count(noise->stepKind, noise->startFreq, noise->stopFreq, noise->numPoints, rt);
    // A logarithmic sweep whose start is its stop solves that one frequency
    // (the count's rule gives it none, which would refuse the run).
    const bool logarithmic = noise->stepKind == AC_STEP_DECADE || noise->stepKind == AC_STEP_OCTAVE;
    if (logarithmic && noise->startFreq == noise->stopFreq) n = 1;
    // Summaries write the first frequency and every so many after it: at
    // least one point whenever the sweep has any.
    if (noise->pointsPerSummary > 0 && n > 0) n = std::max(1, n / noise->pointsPerSummary);
  } else if (std::strcmp(name, "SENS") == 0) {
    const auto* sens = static_cast<const SENSjob*>(job);
    n = sweep_point_count(sens->stepKind, sens->startFreq, sens->stopFreq, sens->numPoints, rt);
  } else if (std::strcmp(name, "DC") == 0) {
    const auto* dc = static_cast<const DCjob*>(job);
    n = 1;
    const int levels = dc->nestLevel < 0 ? 0 : (dc->nestLevel > 1 ? 1 : dc->nestLevel);
    for (int level = 0; level <= levels; ++level) {
      const int count = sweep_point_count(5, dc->start[level], dc->stop[level], dc->step[level], rt);
      const long long product = static_cast<long long>(n) * count;
      n = product > INT_MAX ? INT_MAX : static_cast<int>(product);
    }
  } else if (std::strcmp(name, "TRAN") == 0) {
    const auto* tran = static_cast<const TRANjob*>(job);
    mode = kProgressByScale;
    finalTime = tran->stopTime;
    // A zero (or undefined) step makes no points rather than a division by zero.
    n = tran->timeStep > 0 ? truncate_count((tran->stopTime - tran->startTime) / tran->timeStep) : 0;
  }
  if (mode == kProgressByScale) {
    if (announce) fe_output("\ndoing %s analysis. Final time = %G\n", name, finalTime);
    set_progress_scaling(mode, finalTime > 0 ? 100.0 / finalTime : 0.0);
  } else {
    if (announce) fe_output("\ndoing %s analysis. Number of points = %d\n", name, n);
    set_progress_scaling(mode, n > 0 ? 100.0 / n : 0.0);
  }
  return n;
}

// ---------------------------------------------------------------------------

int run_circuit(LoadedCircuit* c, int restart) {
  if (!c || !c->current_task) return ERR_BAD_VALUE;
  // The names the engine makes while it sets the circuit up (branch
  // currents, internal nodes) go into this circuit's table, whichever
  // circuit this thread built last.
  gCurrentSymbolTable = c->symbol_table;
  AnalysisTask* task = c->current_task;
  AnalysisJob* first = task->jobs;
  int b = 1;
  if (restart) {
    for (AnalysisJob* j = task->jobs; j; j = j->nextJob) j->plot = nullptr;
    PostStatusText("Initializing Circuit", first);
    b = nextSweepVal(c, 1);
    // A circuit that is not built (a failed rebuild) has no first value either.
    if (b != 1 || !c->engine_circuit) {
      PostJobResult(first, ERR_STOP);
      PostRunFinished(task);
      return ERR_STOP;
    }
    (void)apply_initial_conditions(c);
    c->engine_circuit->nonFiniteResults = 0;
  }
  PostRunStarted(task);
  c->running = 1;
  int code = 0;
  std::set<std::string> nonFinite;
  while (b == 1) {
    if (restart) ++tTaskRunSerial;  // a resumed job goes on in its run
    code = gSimulator->runTask(c->engine_circuit, restart, task);
    if (code != 0) break;
    find_non_finite(task, nonFinite);
    b = nextSweepVal(c, 0);
    restart = 1;
  }

  if (code == ERR_PAUSE) {
    fe_output("Simulation interrupted \n");
    PostStatusText("Paused", first);
  } else if (code == ERR_STOP) {
    fe_output("Simulation aborted by user \n");
    PostStatusText("Stopped", first);
    c->running = 0;
  } else if (code != 0) {
    PostStatusText("Aborted", first);
    char* text = INPerrorText(code);
    if (text) fe_error("simulation aborted: %s\n", text);
    else fe_error("simulation aborted: Couldn't allocate memory for error message\n");
    checked_free(text);
    c->running = 0;
  } else if (b == -1) {
    // A failed sweep is a failed run: its code says so, and it is not resumable.
    PostStatusText("Aborted", first);
    fe_error("Sweep aborted\n");
    c->running = 0;
    code = kRunSweepFailed;
  } else {
    // Results that are not finite are named, and the run is no success.
    if (report_non_finite(nonFinite, c->engine_circuit ? c->engine_circuit->nonFiniteResults : 0)) {
      code = kRunNonFiniteResults;
    }
    fe_output("Simulation Completed\n");
    PostStatusText("Completed", first);
    c->running = 0;
  }
  c->started = 1;
  PostRunFinished(task);
  return code;
}

int restart_circuit_run(LoadedCircuit* c) {
  if (!c) return ERR_BAD_VALUE;
  c->current_task = c->special_task;
  c->current_options = c->special_options;
  return run_circuit(c, 1);
}

int resume_circuit_run(LoadedCircuit* c) {
  if (c && c->running) return run_circuit(c, 0);
  fe_output("No analysis in progress for circuit \"%s\"\n", c && c->title ? c->title : "");
  return ERR_NO_ANALYSIS;
}

int create_special_task(LoadedCircuit* c, const char* controlLine) {
  if (!c || !controlLine) return ERR_BAD_VALUE;
  // Whatever the task's making names goes into this circuit's table, not
  // into that of the circuit this thread parsed last.
  gCurrentSymbolTable = c->symbol_table;
  if (c->special_task) {
    // The task being current must not outlive its deletion.
    if (c->current_task == c->special_task) {
      c->current_task = nullptr;
      c->current_options = nullptr;
    }
    (void)gSimulator->deleteTask(c->engine_circuit, c->special_task);
    c->special_task = nullptr;
    c->special_options = nullptr;
  }
  // The task builders fill the circuit's default-task fields; the card
  // task stays the circuit's default, and the new one is taken from there.
  AnalysisTask* const savedTask = c->default_task;
  AnalysisJob* const savedOptions = c->default_options;
  c->default_task = nullptr;
  c->default_options = nullptr;
  auto restore = [&](int code) {
    if (code != 0 && c->default_task) (void)gSimulator->deleteTask(c->engine_circuit, c->default_task);
    c->default_task = savedTask;
    c->default_options = savedOptions;
    return code;
  };
  int rc = create_default_task(c, c->option_cards, "Special");
  if (rc != 0) return restore(rc);
  DeckLine card{};
  card.text = deck_copy_text(controlLine);
  if (!card.text) return restore(ERR_NO_MEMORY);
  rc = create_analyses(c, &card);
  checked_free(card.text);
  checked_free(card.message);
  if (rc != 0) return restore(rc);
  c->current_task = c->default_task;
  c->current_options = c->default_options;
  c->special_task = c->current_task;
  c->special_options = c->current_options;
  return restore(0);
}

// ---------------------------------------------------------------------------

namespace {

thread_local char tDateBuffer[40];
thread_local char tFileDateBuffer[40];

void format_time(char* buffer, std::size_t size, std::time_t t) {
  std::tm local{};
  if (!localtime_r(&t, &local)) {
    buffer[0] = '\0';
    return;
  }
  if (std::strftime(buffer, size, "%a, %b %d, %Y %X", &local) == 0) buffer[0] = '\0';
}

}  // namespace

const char* date_string() {
  format_time(tDateBuffer, sizeof tDateBuffer, std::time(nullptr));
  return tDateBuffer;
}

const char* file_date_string(std::FILE* file) {
  tFileDateBuffer[0] = '\0';
  if (!file) return tFileDateBuffer;
  struct stat st{};
  if (fstat(fileno(file), &st) != 0) return tFileDateBuffer;
  format_time(tFileDateBuffer, sizeof tFileDateBuffer, st.st_mtime);
  return tFileDateBuffer;
}
