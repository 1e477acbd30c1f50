// ohmrix-batch: runs a netlist's analyses from the command line, the way an
// analysis window runs them (simulation core started as the program starts
// it, the run on its own analysis thread, the message queue drained on the
// main thread), and shows the results as text tables or writes them as data
// tables. `ohmrix-batch --help` describes the options (print_help below).
//
// The message log's text goes to stdout and stderr unchanged, followed on
// stdout by the listing of each pole-zero analysis's roots. When stderr is
// a terminal, one line there, rewritten in place, shows the running
// analysis's progress (its name, percent done and the last point of its
// scale) and is erased when the run ends; otherwise nothing is added.
// Without -o, the results follow on stdout as aligned text tables, made from
// the stored plots once the run has ended (tools/result_tables.h). With -o,
// every result plot goes to DIR/<plot unique name>.dat (further members of a
// sweep family to DIR/<unique name>@<k>.dat, k = 1, 2, ...), every vector
// with the scale first; each -e EXPR is evaluated after the runs on each
// member of the newest plot family and written to DIR/eval-<N>.dat (N from
// 1; the further members' to eval-<N>@<k>.dat; -e needs -o). Exit status: 0
// when every analysis completed, 1 when the netlist had errors, a run
// failed, its results hold values that are not finite (NaN or infinite; the
// log names the vectors) or an output could not be written, 2 for a usage
// error, 3 when everything ran but a pole-zero listing found fewer roots
// than the circuit has (the listing says how many).
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/datatable.h"
#include "frontend/deckproc.h"
#include "frontend/evaluate.h"
#include "frontend/listings.h"
#include "frontend/parser.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/startup.h"
#include "frontend/strings.h"
#include "frontend/vectors.h"
#include "input/deck.h"
#include "input/include_files.h"
#include "input/loaded_circuit.h"
#include "kernel/anparams.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/messages.h"
#include "kernel/report/run_timer.h"
#include "kernel/report/window_link.h"
#include "kernel/simulator.h"
#include "platform/yaaf/files.h"
#include "prefs/preferences.h"
#include "tools/result_tables.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitWarning = 3;

struct Options {
  std::vector<std::pair<std::string, std::string>> prefs;
  std::string outputDir;
  std::vector<std::string> expressions;
  std::string netlist;
  bool help = false;
};

constexpr const char* kUsage = "usage: ohmrix-batch [--pref NAME=VALUE]... [-o DIR] [-e EXPR]... NETLIST\n";

void usage() {
  std::fputs(kUsage, stderr);
  std::fputs("       ohmrix-batch --help   describes the options\n", stderr);
}

// The preferences --pref takes, each with its default, from the tables
// themselves, filled to lines of at most 79 characters.
void print_preference_names(std::FILE* out) {
  std::vector<std::string> names;
  for (std::size_t i = kFirstIntPrefWithVariable; i < kIntPrefCount; ++i)
    names.push_back(std::string(gIntPrefs[i].key) + "=" + std::to_string(gIntPrefs[i].defaultValue));
  for (const StringPrefRecord& row : gStringPrefs)
    names.push_back(std::string(row.key) + "=\"" + row.defaultValue + "\"");
  for (const MeasurePrefRecord& row : gMeasurePrefs) names.push_back(std::string(row.key) + "=" + row.defaultValue);
  std::string line = " ";
  for (const std::string& n : names) {
    if (line.size() + 1 + n.size() > 79) {
      std::fprintf(out, "%s\n", line.c_str());
      line = " ";
    }
    line += " " + n;
  }
  std::fprintf(out, "%s\n", line.c_str());
}

void print_help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "Reads NETLIST, runs its analyses and prints the message log. Without -o\n"
      "the results then follow on standard output as text tables; with -o they\n"
      "are written to files.\n"
      "\n"
      "  -o DIR             write every result plot to DIR/NAME.dat (the folder is\n"
      "                     made), in place of the tables on standard output.\n"
      "  -e EXPR            evaluate the vector expression EXPR, e.g. 'v(in)-v(out)',\n"
      "                     on the last analysis's plot and write it to DIR/eval-N.dat\n"
      "                     (N counts the -e options from 1). After .step, once per\n"
      "                     member: eval-N.dat, eval-N@1.dat, ... Needs -o.\n"
      "  --pref NAME=VALUE  set a preference for this run. SinglePrec=0 shows\n"
      "                     results to 14 significant digits, not 7.\n"
      "  -h, --help         show this help and exit.\n"
      "\n"
      "Standard output (no -o): after the log, each analysis's results in the\n"
      "order they ran, headed by a line naming the table, the analysis and the card:\n"
      "the operating point (and .tf, .sens) as 'name = value' lines; a sweep or\n"
      "transient as aligned columns, the scale first, one table per .print or\n"
      ".plot card of that analysis (a .plot's (lo,hi) limits its rows), else every\n"
      "node voltage. Complex values take two columns, NAME.Real and NAME.Imag.\n"
      "Output cards that cannot be shown are named in a warning on standard error.\n"
      "\n"
      "Tables with -o: one file per plot, named after it: OP.dat, DC.dat, AC.dat,\n"
      "TRAN.dat, NOISE.dat, TF.dat, SENS.dat, PZ.dat. A second analysis of a kind\n"
      "adds a number (TRAN1.dat); the further members of a .step family (and a\n"
      "noise or pole-zero analysis's second plot) add @1, @2, ...: DC.dat,\n"
      "DC@1.dat, DC@2.dat. Tab-separated, a header row, every vector, the scale\n"
      "first, complex ones as .Real and .Imag columns.\n"
      "\n"
      "Exit status: 0 every analysis completed; 1 the netlist has errors, a run\n"
      "failed, a result is not finite (the log names it) or a table could not be\n"
      "written; 2 a usage error; 3 all ran but a pole-zero listing found fewer\n"
      "roots than the circuit has.\n"
      "\n"
      "Preferences (--pref NAME=VALUE, here with their defaults; integer ones\n"
      "also take true or false). Those that matter here: SinglePrec; DsplyPrec\n"
      "and Notation (the pole-zero listing); the netlist syntax (LineCom to\n"
      "AnalSep, StictNum, CaseSensitive); for -e, NumBins, Degrees, Fourier and\n"
      "the measurement levels Distal to DigThrsh.\n",
      stdout);
  print_preference_names(stdout);
}

// False (after a message) for a usage error.
bool parse_arguments(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "ohmrix-batch: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      o.help = true;
      return true;
    } else if (a == "--pref") {
      const char* v = value("--pref");
      if (!v) return false;
      const char* eq = std::strchr(v, '=');
      if (!eq || eq == v) {
        std::fprintf(stderr, "ohmrix-batch: --pref takes NAME=VALUE, not \"%s\"\n", v);
        return false;
      }
      o.prefs.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (a == "-o") {
      const char* v = value("-o");
      if (!v) return false;
      o.outputDir = v;
    } else if (a == "-e") {
      const char* v = value("-e");
      if (!v) return false;
      o.expressions.emplace_back(v);
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "ohmrix-batch: unknown option \"%s\"\n", a.c_str());
      return false;
    } else if (o.netlist.empty()) {
      o.netlist = a;
    } else {
      std::fprintf(stderr, "ohmrix-batch: more than one netlist given\n");
      return false;
    }
  }
  if (o.netlist.empty()) {
    std::fprintf(stderr, "ohmrix-batch: no netlist given\n");
    return false;
  }
  if (!o.expressions.empty() && o.outputDir.empty()) {
    std::fprintf(stderr, "ohmrix-batch: -e needs -o (the results go to DIR/eval-N.dat)\n");
    return false;
  }
  return true;
}

// Integer preferences take numbers or true/false; the others take the text.
bool set_preference(const std::string& name, const std::string& text) {
  if (find_int_pref(name.c_str())) {
    long value = 0;
    if (equal_nocase(text.c_str(), "true") || equal_nocase(text.c_str(), "yes")) {
      value = 1;
    } else if (equal_nocase(text.c_str(), "false") || equal_nocase(text.c_str(), "no")) {
      value = 0;
    } else {
      char* end = nullptr;
      errno = 0;
      value = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    }
    return set_int_pref(name.c_str(), static_cast<int32_t>(value));
  }
  if (set_string_pref(name.c_str(), text.c_str())) return true;
  return set_measure_pref(name.c_str(), text.c_str());
}

// The analysis window the runner stands in for: every job reports to it.
struct BatchWindow : AnalysisWindowLink {};

// The progress line on a terminal's standard error: what the engine's
// messages say of the run, written over itself with the cursor left at its
// start. The run prints its own lines from the analysis thread (the last,
// "Simulation Completed", just after its job's final messages), so while the
// line is kept the analysis thread waits after queueing each message until
// this thread has handled it: the line is drawn from the newest message only
// and erased on the job's last messages before the run can print again.
// The wait is bounded (kHandoffWait); when it runs out, the analysis thread
// erases the line itself and it is drawn again once this thread catches up.
class ProgressLine {
 public:
  ProgressLine() : shown_(::isatty(STDERR_FILENO) == 1) {
    if (!shown_) return;
    gLine = this;
    AnalysisMessageQueue().SetPushHook(&ProgressLine::pushed);
  }
  ~ProgressLine() {
    if (!shown_) return;
    AnalysisMessageQueue().SetPushHook(nullptr);
    gLine = nullptr;
    std::lock_guard<std::mutex> hold(lock_);
    eraseLocked();
  }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A message popped from the queue, before it is deleted.
  void handle(const TAnalysisMessage& m) {
    if (!shown_) return;
    switch (m.fType) {
      case kMsgStatusText:
        // "Running: Transient" names the analysis; stepping texts pass by.
        if (m.fText && std::strncmp(m.fText, "Running: ", 9) == 0) analysis_ = m.fText + 9;
        break;
      case kMsgPlotStarted:
        plot_ = m.fPlot;
        break;
      case kMsgProgress:
        show(m);
        break;
      case kMsgPlotEnded:
      case kMsgJobResult:
      case kMsgRunFinished: {
        std::lock_guard<std::mutex> hold(lock_);
        eraseLocked();
        break;
      }
      default:
        break;
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++handled_;
    }
    changed_.notify_all();
  }
  // Waits for the next message, at most a millisecond.
  void idle() {
    if (!shown_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(1), [this] { return handled_ < pushes_; });
  }

 private:
  static constexpr std::chrono::milliseconds kHandoffWait{50};

  // The queue's push hook (analysis thread).
  static void pushed() {
    ProgressLine* line = gLine;
    if (!line) return;
    std::unique_lock<std::mutex> hold(line->lock_);
    const uint64_t mine = ++line->pushes_;
    line->changed_.notify_all();
    if (!line->changed_.wait_for(hold, kHandoffWait, [line, mine] { return line->handled_ >= mine; }))
      line->eraseLocked();
  }
  void eraseLocked() {
    if (!written_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    written_ = false;
  }
  void show(const TAnalysisMessage& m) {
    char point[64] = "";
    if (plot_ && m.fJob) {
      // The plot grows on the analysis thread: read it under the job's result lock.
      AnalysisResultsLock results(m.fJob);
      const DataPlot* p = plot_;
      while (p->next_member) p = p->next_member;
      const DataVector* scale = p->plot_scale;
      if (scale && scale->sample_count > 0 && !vec_is_complex(scale)) {
        std::snprintf(point, sizeof point, "  %s = %.6g", scale->vector_name ? scale->vector_name : "point",
                      vec_real(scale, scale->sample_count - 1));
      }
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (handled_ + 1 != pushes_) return;  // newer messages wait: the run has gone on
    std::fprintf(stderr, "\r\033[K%s: %d%%%s\r", analysis_.empty() ? "Running" : analysis_.c_str(), m.fPercent,
                 point);
    std::fflush(stderr);
    written_ = true;
  }

  static inline ProgressLine* gLine = nullptr;
  const bool shown_;
  std::mutex lock_;                  // the terminal line and the counts below
  std::condition_variable changed_;  // a message was queued or handled
  uint64_t pushes_ = 0;              // messages queued while the line is kept
  uint64_t handled_ = 0;             // of those, the ones handled
  bool written_ = false;             // a line is on the terminal
  std::string analysis_;
  DataPlot* plot_ = nullptr;
};

// Runs the circuit's current task on an analysis thread and drains the
// message queue here until the run has finished, showing its progress on a
// terminal. The run's result code.
int run_on_analysis_thread(LoadedCircuit* c, BatchWindow& window) {
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) j->window = &window;
  window.fHasRunThread.store(true);
  gEngineInterrupt.store(kInterruptRun);
  std::atomic<bool> done{false};
  int result = 0;
  TAnalysisMessageQueue& queue = AnalysisMessageQueue();
  ProgressLine progress;  // before the run queues anything
  std::thread analysis([&] {
    result = run_circuit(c, 1);
    done.store(true);
  });
  const auto drain = [&] {
    while (TAnalysisMessage* m = queue.Pop()) {
      progress.handle(*m);
      delete m;
    }
  };
  for (;;) {
    const bool finished = done.load();
    drain();
    if (finished) break;
    progress.idle();
  }
  analysis.join();
  drain();
  window.fHasRunThread.store(false);
  for (AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) j->window = nullptr;
  return result;
}

// The roots of every pole-zero job that has them, as the pole-zero window
// lists them: the transfer function's ports and the unit, then the roots.
// True when a listing says that roots are missing.
// What the answer checks did to bring points to their equations (refined
// solves, rungs of their ladders climbed, fallback orders), as the
// statistics window lists it; nothing where every point held as solved.
void print_answer_checks(const LoadedCircuit* c) {
  if (!c->engine_circuit) return;
  const std::string text = answer_check_listing_text(c->engine_circuit->stats);
  if (text.empty() || text.find("\nnone\n") != std::string::npos) return;
  std::fputs(text.c_str(), stdout);
}

bool print_pole_zero_listings(const LoadedCircuit* c) {
  bool short_of_roots = false;
  for (const AnalysisJob* j = c->current_task->jobs; j; j = j->nextJob) {
    if (j->type != ANALYSIS_PZ) continue;
    const auto* job = static_cast<const PZjob*>(j);
    if (!pole_zero_shortfall_text(job).empty()) short_of_roots = true;
    if (!j->plot) continue;
    const std::string text = pole_zero_listing_text(c->engine_circuit, job, j->plot);
    std::fputs(text.c_str(), stdout);
  }
  return short_of_roots;
}

int table_digits() { return (int_pref("SinglePrec", 1) & 1) ? 7 : 14; }

// Writes one data table to the path, in scientific notation as the data
// export writes it. False (after a message) when the file cannot be written.
bool write_table(const std::string& path, const DataTableView& view, DataPlot* plot) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "ohmrix-batch: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const int32_t notation = int_pref("Notation", 2);
  (void)set_int_pref("Notation", 0);
  apply_int_prefs();
  std::string text;
  const int64_t bytes = WriteDataTable(&view, text, nullptr, f, plot, table_digits(), "\t", true);
  (void)set_int_pref("Notation", notation);
  apply_int_prefs();
  const bool closed = std::fclose(f) == 0;
  if (bytes < 0 || !closed) {
    std::fprintf(stderr, "ohmrix-batch: writing %s failed\n", path.c_str());
    return false;
  }
  return true;
}

bool write_plots(const std::string& dir) {
  bool ok = true;
  for (DataPlot* head = plotList; head; head = head->next_plot) {
    if (head == constantPlot) continue;
    int k = 0;
    for (DataPlot* p = head; p; p = p->next_member, ++k) {
      std::vector<const char*> names = PlotColumnNames(p);
      DataTableView view;
      view.selected_names = names.data();
      view.selected_count = names.size();
      std::string file = std::string(p->unique_name ? p->unique_name : "plot");
      if (k > 0) file += "@" + std::to_string(k);
      ok = write_table(dir + "/" + file + ".dat", view, p) && ok;
    }
  }
  return ok;
}

// The newest plot family: the last analysis's plots, one per member of a
// .step family (the whole family of a noise or pole-zero analysis too).
DataPlot* last_family() {
  for (DataPlot* head = plotList; head; head = head->next_plot)
    if (head != constantPlot) return head;
  return nullptr;
}

// A result shorter than its plot's scale (a measurement such as
// "rise(v(1),1)", a "max(...)"): its own samples alone, in the same file
// form as write_table (header row, tab-separated cells, CR LF). False (after
// a message) when the file cannot be written.
bool write_own_samples(const std::string& path, const DataVector* value) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "ohmrix-batch: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  const int32_t notation = int_pref("Notation", 2);
  (void)set_int_pref("Notation", 0);
  apply_int_prefs();
  const int digits = table_digits();
  std::string text;
  for (int32_t row = -1; row < value->sample_count; ++row) {
    WriteDataCell(text, nullptr, value, digits + 9, true, "\t", digits, row);
    if (!text.empty() && text.back() == '\t') text.pop_back();
    text += "\r\n";
  }
  (void)set_int_pref("Notation", notation);
  apply_int_prefs();
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::fprintf(stderr, "ohmrix-batch: writing %s failed\n", path.c_str());
    return false;
  }
  return true;
}

// One expression evaluated on the plot, with its own scale, to the file:
// the scale of the plot its result belongs to ("AC:v(out)" after a transient
// is written beside the frequencies), or no scale when the result has a
// private one. A result with fewer samples than its scale is written as its
// own samples only. False (its message printed) when it cannot be evaluated
// or written.
bool write_expression(const std::string& file, const std::string& e, DataPlot* plot) {
  currentPlot = plot;
  plot_restore_current();
  // Checked first, so an expression that cannot be evaluated is a failure
  // (its message is printed) rather than an empty column.
  ParseNode* tree = parse_expression_list(e.c_str());
  DataVector* value = tree ? ft_evaluate(tree) : nullptr;
  free_parse_tree(tree);
  if (!value) return false;
  DataPlot* home = value->owner_plot ? value->owner_plot : plot;
  const bool privateScale = value->private_scale != nullptr;
  if (!privateScale && home->plot_scale && value->sample_count < home->plot_scale->sample_count) {
    const bool ok = write_own_samples(file, value);
    vec_free_list(value);
    return ok;
  }
  vec_free_list(value);
  std::vector<const char*> names;
  if (!privateScale && home->plot_scale && home->plot_scale->vector_name)
    names.push_back(home->plot_scale->vector_name);
  DataTableView view;
  view.selected_names = names.data();
  view.selected_count = names.size();
  view.expression_text = e.c_str();
  return write_table(file, view, home);
}

// Each expression to eval-N.dat, evaluated on each member of the newest
// plot family in turn: the first member's to eval-N.dat, the k-th further
// member's to eval-N@k.dat, as the members' own tables are named.
bool write_expressions(const std::string& dir, const std::vector<std::string>& expressions) {
  DataPlot* family = last_family();
  if (!family) {
    std::fprintf(stderr, "ohmrix-batch: no result plot to evaluate expressions on\n");
    return false;
  }
  bool ok = true;
  int n = 0;
  for (const std::string& e : expressions) {
    ++n;
    int k = 0;
    for (DataPlot* p = family, *next = nullptr; p; p = next, ++k) {
      next = p->next_member;
      std::string file = dir + "/eval-" + std::to_string(n);
      if (k > 0) file += "@" + std::to_string(k);
      const PlotAlone alone(p);
      ok = write_expression(file + ".dat", e, p) && ok;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: large netlists read and run without a page
  // fault per page of heap.
  prepare_heap_for_large_circuits();
  Options o;
  if (!parse_arguments(argc, argv, o)) {
    usage();
    return kExitUsage;
  }
  if (o.help) {
    print_help();
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
  }
  for (const auto& [name, text] : o.prefs) {
    if (!set_preference(name, text)) {
      std::fprintf(stderr, "ohmrix-batch: unknown preference or bad value: %s=%s\n", name.c_str(), text.c_str());
      usage();
      return kExitUsage;
    }
  }
  apply_int_prefs();
  apply_measure_prefs();
  start_simulator();

  // A folder, a FIFO or a device named as the netlist is refused by name
  // rather than read as an empty deck (or waited on).
  int openError = 0;
  std::FILE* stream = yaaf::OpenRegularFile(o.netlist, &openError);
  if (!stream) {
    std::fprintf(stderr, "ohmrix-batch: cannot open %s: %s\n", o.netlist.c_str(),
                 openError == EISDIR   ? "it is a folder"
                 : openError == EINVAL ? "not a regular file"
                                       : std::strerror(openError));
    return kExitFailed;
  }
  // As an analysis window reading its own circuit does: the netlist's folder
  // is searched for the files its .include and .lib cards name.
  const yaaf::XGFileSpecifier netlistFile(o.netlist);
  set_analysis_document_file(&netlistFile);
  LoadedCircuit* c = read_deck_file(stream, o.netlist.c_str(), nullptr);
  close_all_include_files();
  std::fflush(stdout);
  if (!c || !c->expanded_deck || (c->expanded_deck->flags & (DECK_ERROR | DECK_BUILD_ERROR)) ||
      !c->engine_circuit) {
    std::fprintf(stderr, "ohmrix-batch: the netlist has errors; nothing was run\n");
    return kExitFailed;
  }
  // Nothing here lists, writes or rebuilds from the decks: their cards go.
  release_deck_cards(c);
  if (!c->current_task) {
    c->current_task = c->default_task;
    c->current_options = c->default_options;
  }
  int status = kExitOk;
  if (c->current_task && c->current_task->jobs) {
    currentCircuit = c;
    BatchWindow window;
    const int rc = run_on_analysis_thread(c, window);
    if (rc != 0) status = kExitFailed;
    if (print_pole_zero_listings(c) && status == kExitOk) status = kExitWarning;
    print_answer_checks(c);
  }
  std::fflush(stdout);
  warn_unshown_output_cards(c, o.outputDir.empty());
  if (o.outputDir.empty()) {
    // Written once the run has ended, from the stored plots: a run costs
    // what it costs with -o, and the tables follow the log.
    print_result_tables(c, stdout, table_digits());
    if (std::ferror(stdout)) status = kExitFailed;
  } else {
    std::error_code ec;
    std::filesystem::create_directories(o.outputDir, ec);
    if (ec) {
      std::fprintf(stderr, "ohmrix-batch: cannot make %s: %s\n", o.outputDir.c_str(), ec.message().c_str());
      return kExitFailed;
    }
    if (!write_plots(o.outputDir)) status = kExitFailed;
    if (!o.expressions.empty() && !write_expressions(o.outputDir, o.expressions)) status = kExitFailed;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
