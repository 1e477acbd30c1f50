// The output interface behind the front-end table: output plots of analysis
// jobs, point storage with growth, trimming, grid attributes, stop test,
// engine messages, and the table the engine calls.
#include "frontend/output.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/messages.h"
#include "frontend/patterns.h"
#include "frontend/plots.h"
#include "frontend/runloop.h"
#include "frontend/strings.h"
#include "frontend/wordlist.h"
#include "input/deck.h"
#include "input/errtext.h"
#include "input/loaded_circuit.h"
#include "input/symtab.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/run_timer.h"
#include "kernel/simulator.h"
#include "kernel/taskrun.h"

namespace {

// The running plot (one open at a time, on the analysis thread).
struct RunningPlot {
  DataPlot* plot = nullptr;
  AnalysisJob* job = nullptr;
  EngineCircuit* circuit = nullptr;
  // Outputs read from the point values (most of them), in the order they
  // were made: their vectors, and their indices among the point's values as
  // runs of consecutive indices (a plot that saves every value has one run
  // or a few, so an output costs its vector's pointer alone). Then the
  // device parameters.
  struct IndexRun {
    int32_t first;
    int32_t length;
  };
  std::vector<DataVector*> solutionVectors;
  std::vector<IndexRun> solutionRuns;
  std::vector<SaveEntry> entries;
  int32_t capacity = 0;
  int32_t points = 0;
  // The newest pooled blocks of the plot (see small_block), one list per
  // kind and slot size, and the newest vector record.
  struct Newest {
    const void* slot8 = nullptr;
    const void* slot16 = nullptr;
  };
  Newest newestName;
  Newest newestSamples;
  const void* newestRecord = nullptr;
};
RunningPlot gRun;
// The job whose analysis was announced last, and the task run it was in.
struct AnnouncedJob {
  const AnalysisJob* job = nullptr;
  unsigned long run = 0;
};
AnnouncedJob gAnnounced;

// A zeroed block for a vector's name or samples; null when memory runs out.
// Blocks of 16 bytes at most (a node's name, an operating point's one value)
// are records side by side in chunks of 8- or 16-byte slots: a plot of a
// large circuit's operating point holds hundreds of thousands, and a heap
// block of its own would cost each twice its size. They are freed and
// resized like any other block.
void* small_block(std::size_t size, RunningPlot::Newest* newest) {
  constexpr std::size_t kSmallBlock = 16;
  if (size > kSmallBlock) return checked_alloc(size);
  const void** last = size <= 8 ? &newest->slot8 : &newest->slot16;
  void* block = pooled_record_alloc(*last, size <= 8 ? 8 : kSmallBlock, 8);
  if (block) *last = block;
  return block;
}

constexpr int kPartMax = 511;

const AnalysisDescriptor* analysis_of(const AnalysisJob* job) {
  if (!job || job->type < 0 || job->type >= ANALYSIScount || !ANALYSISlist) return nullptr;
  return ANALYSISlist[job->type];
}

bool contains_nocase(const char* text, const char* word) {
  return text && find_word_nocase(text, word) != nullptr;
}

// Frees the save entries (the vectors belong to the plot).
void free_save_entries() {
  gRun.solutionVectors.clear();
  gRun.solutionVectors.shrink_to_fit();
  gRun.solutionRuns.clear();
  gRun.solutionRuns.shrink_to_fit();
  gRun.entries.clear();
  gRun.entries.shrink_to_fit();
}

// Sample arrays of every vector for `capacity` points; the previous arrays
// are freed. False when one cannot be had.
bool alloc_data(int32_t capacity) {
  DataPlot* p = gRun.plot;
  for (DataVector* v = p->vectors; v; v = v->next_vector) {
    v->real_data = static_cast<double*>(checked_free(v->real_data));
    v->complex_data = static_cast<ComplexSample*>(checked_free(v->complex_data));
  }
  if (capacity <= 0) return false;
  for (DataVector* v = p->vectors; v; v = v->next_vector) {
    const auto n = static_cast<std::size_t>(capacity);
    if (v->vector_flags & VF_COMPLEX) {
      v->complex_data = static_cast<ComplexSample*>(small_block(n * sizeof(ComplexSample), &gRun.newestSamples));
      if (!v->complex_data) return false;
    } else {
      v->real_data = static_cast<double*>(small_block(n * sizeof(double), &gRun.newestSamples));
      if (!v->real_data) return false;
    }
    v->capacity = capacity;
  }
  return true;
}

// A full plot grows by one part in this of its capacity (at least the
// minimum number of points).
constexpr int32_t kGrowthDivisor = 16;
constexpr int32_t kGrowthMinimum = 64;

// move_samples for the array in `field`, of n elements with `kept` copied.
template <class T>
bool move_array(DataVector* v, T* DataVector::*field, void (*publish)(DataVector*, T*), std::size_t n,
                std::size_t kept) {
  T* old = v->*field;
  auto* fresh = static_cast<T*>(checked_alloc_unzeroed(n * sizeof(T)));
  if (!fresh) return false;
  if (kept && old) std::memcpy(fresh, old, kept * sizeof(T));
  publish(v, fresh);
  samples_retire(old);
  return true;
}

// A copy of the vector's first `count` samples in a new array of `capacity`
// points, published in place of the old array, which is retired: a reader on
// another thread may still be copying from it (see vectors.cpp). False when
// the new array cannot be had (the vector is left as it was).
bool move_samples(DataVector* v, int32_t count, int32_t capacity) {
  const auto n = static_cast<std::size_t>(capacity);
  const auto kept = static_cast<std::size_t>(std::max<int32_t>(0, std::min(count, capacity)));
  const bool moved = (v->vector_flags & VF_COMPLEX)
                         ? move_array(v, &DataVector::complex_data, vec_publish_complex, n, kept)
                         : move_array(v, &DataVector::real_data, vec_publish_real, n, kept);
  if (moved) v->capacity = capacity;
  return moved;
}

// Resizes every vector's samples to `capacity` points. False when one fails
// (the vectors already resized keep their new size, the others their old).
bool grow_data(int32_t capacity) {
  for (DataVector* v = gRun.plot->vectors; v; v = v->next_vector)
    if (!move_samples(v, v->sample_count, capacity)) return false;
  return true;
}

// Cuts every non-empty vector's samples to its sample count when its slack
// is more than a growth step. A cut is a copy (the array a reader may hold
// stays until it lets go), and the arrays it leaves behind stay in the
// process as free heap: a run that outgrew its estimate keeps its last
// growth's slack (at most one part in kGrowthDivisor) instead.
void trim_vectors() {
  if (!gRun.plot) return;
  AnalysisResultsLock lock(gRun.job);
  for (DataVector* v = gRun.plot->vectors; v; v = v->next_vector) {
    if (v->sample_count <= 0 || v->capacity - v->sample_count <= v->sample_count / kGrowthDivisor) continue;
    if (!(vec_is_complex(v) ? static_cast<void*>(v->complex_data) : static_cast<void*>(v->real_data))) continue;
    (void)move_samples(v, v->sample_count, v->sample_count);
  }
}

// Appends a save entry with a new vector; 0 or 8.
int add_save_entry(const SaveEntry& entry) {
  try {
    gRun.entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return OK;
}

int add_solution_entry(const char* name, int dataKind, int index) {
  DataVector* v = output_new_vector(name, dataKind, nullptr);
  if (!v) return ERR_NO_MEMORY;
  try {
    gRun.solutionVectors.push_back(v);
  } catch (const std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  std::vector<RunningPlot::IndexRun>& runs = gRun.solutionRuns;
  if (!runs.empty() && runs.back().first + runs.back().length == index) {
    runs.back().length += 1;
    return OK;
  }
  try {
    runs.push_back({index, 1});
  } catch (const std::bad_alloc&) {
    gRun.solutionVectors.pop_back();
    return ERR_NO_MEMORY;
  }
  return OK;
}

std::size_t save_entry_count() { return gRun.solutionVectors.size() + gRun.entries.size(); }

// A device-parameter entry for the instance's table row.
int add_param_entry(const char* vectorName, int type, InstanceRecord* instance, const ParameterDescriptor& row) {
  const int kind = (row.type & PARAM_COMPLEX) ? PARAM_COMPLEX : PARAM_REAL;
  UnitsCode units = row.units;
  DataVector* v = output_new_vector(vectorName, kind, &units);
  if (!v) return ERR_NO_MEMORY;
  SaveEntry e;
  e.entry_kind = 0;
  e.device_type = type;
  e.param_flags = row.type;
  e.param_id = row.id;
  e.instance = instance;
  e.target_vector = v;
  return add_save_entry(e);
}

// Saves @device[parameter]: 0, 7, 8 or the instance lookup's code.
int save_device_param(const char* word, const std::string& device, const std::string& parameter,
                      bool deviceCurrents, const char* const* names, int count) {
  EngineCircuit* e = gRun.circuit;
  SymbolTable* table = currentCircuit ? currentCircuit->symbol_table : gCurrentSymbolTable;
  char* uid = INPcopyName(device.c_str());
  if (!uid) return ERR_NO_MEMORY;
  if (!table) {
    checked_free(uid);
    return ERR_NO_DEVICE;
  }
  int rc = INPinsertUid(&uid, table);
  if (rc != OK && rc != ERR_EXISTS) return rc;
  int type = -1;
  InstanceRecord* instance = nullptr;
  rc = gSimulator->findInstance(e, &type, &instance, uid, nullptr, nullptr);
  if (rc != OK) return rc;
  const DeviceDescriptor* d = DEVices[type];
  const ParameterDescriptor* row = nullptr;
  for (int i = 0; i < d->instanceParamCount; ++i) {
    const ParameterDescriptor& p = d->instanceParams[i];
    if ((p.type & PARAM_ASK) && equal_nocase(p.keyword, parameter.c_str())) {
      row = &p;
      break;
    }
  }
  if (!row) return ERR_BAD_PARAM;
  if ((row->type & PARAM_TERMINAL_CURRENT) && deviceCurrents) return OK;
  if (!(row->type & PARAM_NODE)) return add_param_entry(word, type, instance, *row);
  ParamValue value;
  ParamValue select;
  if (gSimulator->askInstance(e, instance, row->id, &value, &select) != OK) return ERR_BAD_PARAM;
  int number = value.nValue ? value.nValue->number : value.iValue;
  CircuitNode* node = CKTnodeByNumber(e, number);
  if (!node || !node->name) return ERR_BAD_PARAM;
  for (int i = 0; i < count; ++i) {
    if (!names[i] || !vector_names_equal(names[i], node->name)) continue;
    // The node's value is read from the point values, of the plot's kind.
    return add_solution_entry(names[i], PARAM_REAL, i);
  }
  return ERR_BAD_PARAM;
}

// Save entries of every terminal current of every device (hierarchy limit L).
int save_device_currents(int limit) {
  EngineCircuit* e = gRun.circuit;
  for (int t = 0; t < DEVcount && t < kMaxDeviceTypes; ++t) {
    if (!e->models[t]) continue;
    const DeviceDescriptor* d = DEVices[t];
    const int rows = std::min(8, d->instanceParamCount);
    int first = -1;
    for (int i = 0; i < rows; ++i) {
      if (d->instanceParams[i].type & PARAM_TERMINAL_CURRENT) {
        first = i;
        break;
      }
    }
    if (first < 0) continue;
    for (ModelRecord* m = e->models[t]; m; m = m->nextModel) {
      for (InstanceRecord* inst = m->instances; inst; inst = inst->nextInstance) {
        if (limit >= 0 && hierarchy_level(inst->name) > limit) continue;
        for (int i = first; i < rows; ++i) {
          const ParameterDescriptor& row = d->instanceParams[i];
          if (!(row.type & PARAM_TERMINAL_CURRENT)) continue;
          std::string name = std::string("@") + (inst->name ? inst->name : "") + "[" + row.keyword + "]";
          int rc = add_param_entry(name.c_str(), t, inst, row);
          if (rc != OK) return rc;
        }
      }
    }
  }
  return OK;
}

// Removes the node from the list (it need not be first).
void drop_word(WordList** list, WordList* node) { (void)words_delete(node, list); }

// Undoes a failed opening. The plot being made is not yet anywhere the
// windows can see it (neither in plotList nor in the job's family), so it
// is freed alone and the job keeps the plot it had (the engine may hand the
// job's own plot field as the handle cell).
int fail_open(DataPlot** cell, int code) {
  AnalysisJob* j = gRun.job;
  (void)plot_free(gRun.plot);
  free_save_entries();
  gRun.plot = nullptr;
  if (cell && !(j && cell == &j->plot)) *cell = nullptr;
  return code;
}

// Shows the finished plot: a new family head goes into plotList under its
// unique name and becomes the job's plot (its window hears of it next); a
// new member takes the family's name and is linked at the family's end
// under the window's result lock, since the window may be renaming the
// family or walking its members meanwhile. False when memory runs out.
bool publish_plot(DataPlot* p, AnalysisJob* j, DataPlot* anchor, const char* anName) {
  if (!anchor) {
    if (!plot_list(p, anName)) return false;
    AnalysisResultsLock lock(j);
    j->plot = p;
    return true;
  }
  // Readers walk the family under the window's lock (its own windows) or
  // under the lookup lock (a name such as ac1:v(out) in another window).
  AnalysisResultsLock lock(j);
  std::lock_guard<std::recursive_mutex> lookup(lookup_lock());
  p->unique_name = copy_string(anchor->unique_name);
  if (!p->unique_name) return false;
  DataPlot* last = anchor;
  while (last->next_member) last = last->next_member;
  last->next_member = p;
  return true;
}

void print_analysis_error(const char* format, const AnalysisDescriptor* a) {
  fe_error(format, a && a->description ? a->description : "");
}

int open_output_plot(EngineCircuit* e, AnalysisJob* j, const char* title, const char* a, const char* s,
                     int scaleKind, int count, const char* const* names, int dataKind, DataPlot** cell) {
  if (!e || !j) {
    if (cell) *cell = nullptr;
    return ERR_BAD_VALUE;
  }
  const AnalysisDescriptor* an = analysis_of(j);
  const char* anName = an && an->name ? an->name : (a ? a : "");
  if (gRun.plot) (void)output_end_plot(gRun.plot);
  gRun = RunningPlot{};
  gRun.job = j;
  gRun.circuit = e;

  // 1. The plot: a new family head, or a new member for the family's end.
  // `anchor` is the job's plot before this opening (null: a new family).
  // It is made and filled out of the windows' sight and shown only when
  // complete (publish_plot).
  DataPlot* const anchor = j->plot;
  auto* p = static_cast<DataPlot*>(checked_alloc(sizeof(DataPlot)));
  if (!p) return fail_open(cell, ERR_NO_MEMORY);
  *p = DataPlot{};
  if (!anchor) p->plot_flags = PF_FAMILY_HEAD;
  gRun.plot = p;

  // 2. Header.
  if (a && e->currentJob && e->currentJob->name && std::strcmp(a, e->currentJob->name) != 0)
    p->plot_flags |= PF_NAME_DIFFERS;
  p->plot_title = copy_string(title ? title : "");
  p->plot_date = copy_string(date_string());
  p->type_name = copy_string(anName);
  if (!p->plot_title || !p->plot_date || !p->type_name) return fail_open(cell, ERR_NO_MEMORY);
  if (currentCircuit && currentCircuit->sweep_vector) {
    DataVector* sv = currentCircuit->sweep_vector;
    p->sweep_name = copy_string(sv->vector_name);
    if (!p->sweep_name) return fail_open(cell, ERR_NO_MEMORY);
    p->sweep_units = sv->vector_units;
    if (sv->real_data && sv->current_point >= 0 && sv->current_point < sv->sample_count)
      p->sweep_value = sv->real_data[sv->current_point];
  }
  if (e->optionFlags & OPTFLAG_SINGLEPRECISION) p->plot_flags |= PF_SINGLE_PRECISION;

  // 3. Estimate. A job announces its analysis with its first plot of a run;
  // the plots it opens after that (the integrated noise after the noise
  // spectrum, the roots after the pole-zero operating point) do not repeat it.
  const bool announce = !anchor || gAnnounced.job != j || gAnnounced.run != task_run_serial();
  gAnnounced = {j, task_run_serial()};
  int32_t capacity = estimate_points(j, e, announce);
  if (capacity < 0 || capacity > kOutputMaxCapacity) capacity = kOutputMaxCapacity;

  // 4. Save words W and device-parameter words D.
  WordList* W = nullptr;
  WordList* D = nullptr;
  if (currentCircuit && currentCircuit->window_save_nodes) {
    W = words_copy(currentCircuit->window_save_nodes);
  } else if (currentCircuit && currentCircuit->save_list) {
    W = words_copy(currentCircuit->save_list);
    for (WordList* w = W; w;) {
      WordList* next = w->next_node;
      if (w->word && w->word[0] == '@') {
        (void)words_unlink(w, &W);
        D = words_join(D, w);
      }
      w = next;
    }
  }
  if (currentCircuit && currentCircuit->window_save_words) W = words_join(W, words_copy(currentCircuit->window_save_words));
  if (currentCircuit && currentCircuit->window_save_params) D = words_join(D, words_copy(currentCircuit->window_save_params));
  struct ListsGuard {
    WordList** w;
    WordList** d;
    ~ListsGuard() {
      words_free(*w);
      words_free(*d);
    }
  } guard{&W, &D};

  // 5. Keywords.
  bool saveAll = false;
  bool deviceCurrents = false;
  bool internalNodes = false;
  int limit = -1;
  for (WordList* w = W; w;) {
    WordList* next = w->next_node;
    const char* word = w->word ? w->word : "";
    bool keyword = true;
    if (equal_nocase(word, "all")) saveAll = true;
    else if (equal_nocase(word, "devicecurrents")) deviceCurrents = true;
    else if (equal_nocase(word, "internalnodes")) internalNodes = true;
    else if (prefix_of_nocase("level=", word)) limit = word[6] ? std::atoi(word + 6) : -1;
    else keyword = false;
    if (keyword) drop_word(&W, w);
    w = next;
  }

  // 6. No device currents in small-signal plots; no words: everything.
  if (std::strcmp(anName, "NOISE") == 0 || std::strcmp(anName, "AC") == 0) deviceCurrents = false;
  if (!W) saveAll = true;

  // 7. Scale.
  if (s) {
    DataVector* scale = output_new_vector(s, scaleKind, nullptr);
    if (!scale) return fail_open(cell, ERR_NO_MEMORY);
    p->plot_scale = scale;
    for (WordList* w = W; w;) {
      WordList* next = w->next_node;
      if (w->word && vector_names_equal(w->word, s)) drop_word(&W, w);
      w = next;
    }
  }

  // 8. Solution outputs.
  const bool transferFunction = std::strcmp(anName, "TF") == 0;
  // One entry per saved name at most: room made once rather than by doubling.
  try {
    gRun.solutionVectors.reserve(gRun.solutionVectors.size() + static_cast<std::size_t>(count > 0 ? count : 0));
  } catch (const std::bad_alloc&) {
    return fail_open(cell, ERR_NO_MEMORY);
  }
  for (int i = 0; i < count; ++i) {
    const char* n = names[i];
    if (!n) continue;
    if (s && std::strcmp(n, s) == 0) continue;
    // Internal device nodes ("q1#collector") are left out unless asked for;
    // the transfer function's values named after a source
    // ("v1#Input_impedance") are not nodes and always kept.
    if (std::strchr(n, '#') && !std::strstr(n, "#branch") && !internalNodes && !transferFunction) continue;
    bool save = saveAll || (limit >= 0 && hierarchy_level(n) <= limit);
    for (WordList* w = W; !save && w; w = w->next_node) {
      int32_t capture = -1;
      if (w->word && match_wildcard(w->word, n, false, &capture)) save = true;
    }
    if (!save) continue;
    if (add_solution_entry(n, dataKind, i) != OK) return fail_open(cell, ERR_NO_MEMORY);
  }

  // 9. Device parameters.
  for (WordList* w = D; w; w = w->next_node) {
    std::string device, parameter, index;
    if (!w->word || !split_device_param_name(w->word, device, parameter, index)) {
      fe_output("Warning: can't parse '%s': ignored\n", w->word ? w->word : "");
      continue;
    }
    int rc = save_device_param(w->word, device, parameter, deviceCurrents, names, count);
    if (rc == ERR_NO_MEMORY) return fail_open(cell, ERR_NO_MEMORY);
    if (rc == OK) continue;
    char* why = INPerrorText(rc);
    fe_output("Warning: Can't save device parameter: '%s' because: %s\n", w->word, why ? why : "");
    checked_free(why);
  }

  // 10. Device currents.
  if (deviceCurrents && save_device_currents(limit) != OK) return fail_open(cell, ERR_NO_MEMORY);

  // 11. Checks.
  words_free(W);
  words_free(D);
  W = D = nullptr;
  if (count > 0 && save_entry_count() == 0) {
    print_analysis_error("Error: no data to save for %s: analysis not run.\n", an);
    return fail_open(cell, ERR_NOT_FOUND);
  }
  if (capacity == 0) {
    print_analysis_error("Error: bad sweep range for %s: analysis not run.\n", an);
    return fail_open(cell, ERR_NOT_FOUND);
  }
  bool allocated = false;
  for (int attempt = 0; attempt < 5 && capacity > 0; ++attempt) {
    if (alloc_data(capacity)) {
      allocated = true;
      break;
    }
    capacity /= 2;
  }
  if (!allocated) {
    print_analysis_error("Error: not enough memory for %s: analysis not run.\n", an);
    return fail_open(cell, ERR_NO_MEMORY);
  }
  gRun.capacity = capacity;

  // 12. Success: the plot is shown, then a new family announced.
  p->vector_count = static_cast<int32_t>(save_entry_count());
  if (!plot_build_name_index(p)) return fail_open(cell, ERR_NO_MEMORY);
  if (!publish_plot(p, j, anchor, anName)) return fail_open(cell, ERR_NO_MEMORY);
  if (cell) *cell = p;
  if (!anchor) PostPlotStarted(j, e->temperature);
  return OK;
}

}  // namespace

// ---------------------------------------------------------------------------

DataVector* output_new_vector(const char* name, int dataKind, const UnitsCode* units) {
  DataPlot* p = gRun.plot;
  if (!p || !name) return nullptr;
  // The records too lie side by side (a heap block's header would be 8
  // bytes more each); vec_delete frees them like any other block.
  auto* v = static_cast<DataVector*>(pooled_record_alloc(gRun.newestRecord, sizeof(DataVector), 8));
  if (!v) return nullptr;
  gRun.newestRecord = v;
  *v = DataVector{};
  const std::size_t nameBytes = std::strlen(name) + 1;
  v->vector_name = static_cast<char*>(small_block(nameBytes, &gRun.newestName));
  if (v->vector_name) std::memcpy(v->vector_name, name, nameBytes);
  if (!v->vector_name) {
    checked_free(v);
    return nullptr;
  }
  v->owner_plot = p;
  v->dimension_count = 1;
  v->vector_flags = (dataKind == PARAM_COMPLEX ? VF_COMPLEX : VF_REAL) | VF_PERMANENT;
  const AnalysisDescriptor* an = analysis_of(gRun.job);
  const char* anName = an && an->name ? an->name : "";
  if (units) {
    v->vector_units = *units;
  } else if (std::strcmp(anName, "PZ") == 0 && dataKind == PARAM_COMPLEX &&
             (std::strncmp(name, "pole(", 5) == 0 || std::strncmp(name, "zero(", 5) == 0)) {
    // Roots in the complex frequency (rad/s), marked as poles or zeros.
    v->vector_units = name[0] == 'p' ? UNITS_POLE : UNITS_ZERO;
  } else if (std::strstr(name, "#branch")) {
    v->vector_units = kOutUnitsAmp;
  } else if (std::strcmp(anName, "NOISE") == 0 && contains_nocase(name, "noise")) {
    const bool total = contains_nocase(name, "total");
    bool current = false;
    if (gRun.job) {
      const char* source = static_cast<const NOISEjob*>(gRun.job)->inputSourceName;
      current = source && (source[0] == 'i' || source[0] == 'I') && name[0] == 'i';
    }
    if (current) v->vector_units = total ? kOutUnitsAmpSquared : kOutUnitsAmpSquaredPerHertz;
    else v->vector_units = total ? kOutUnitsVoltSquared : kOutUnitsVoltSquaredPerHertz;
  } else if (equal_nocase(name, "time")) {
    v->vector_units = kOutUnitsSecond;
  } else if (equal_nocase(name, "frequency")) {
    v->vector_units = kOutUnitsPerSecond;
  } else if (std::strcmp(anName, "SENS") == 0) {
    v->vector_units = kOutUnitsSensitivity;
  } else {
    v->vector_units = kOutUnitsVolt;
  }
  v->next_vector = p->vectors;
  p->vectors = v;
  return v;
}

bool split_device_param_name(const char* word, std::string& device, std::string& parameter, std::string& index) {
  device.clear();
  parameter.clear();
  index.clear();
  if (!word || word[0] != '@') return false;
  const char* p = word + 1;
  const char* bracket = std::strchr(p, '[');
  if (!bracket) {
    device.assign(p);
    return device.size() <= kPartMax;
  }
  device.assign(p, bracket);
  const char* q = bracket + 1;
  const char* end = q;
  while (*end && *end != ',' && *end != ']') ++end;
  parameter.assign(q, end);
  if (*end == ',') {
    const char* r = end + 1;
    end = std::strchr(r, ']');
    if (!end) return false;
    index.assign(r, end);
  }
  if (*end != ']' || end[1] != '\0') return false;
  return device.size() <= kPartMax && parameter.size() <= kPartMax && index.size() <= kPartMax;
}

bool vector_names_equal(const char* word, const char* name) {
  if (!word || !name) return false;
  const char* open = std::strchr(word, '(');
  if (!open) return std::strcmp(word, name) == 0;
  const char* close = std::strchr(open + 1, ')');
  if (!close) return false;
  const std::size_t n = static_cast<std::size_t>(close - open - 1);
  return std::strlen(name) == n && std::strncmp(open + 1, name, n) == 0;
}

int output_begin_plot(EngineCircuit* circuit, AnalysisJob* job, const char* plotName, const char* referenceName,
                      int referenceKind, int count, const char* const* names, int dataKind, DataPlot** plot) {
  const char* title = "circuit name";
  if (currentCircuit && circuit && currentCircuit->engine_circuit == circuit && currentCircuit->title)
    title = currentCircuit->title;
  return open_output_plot(circuit, job, title, plotName, referenceName, referenceKind, count, names, dataKind,
                          plot);
}

int output_begin_file_plot(EngineCircuit* circuit, AnalysisJob* job, const char* plotName,
                           const char* referenceName, int referenceKind, int count, const char* const* names,
                           int dataKind, DataPlot** plot) {
  return open_output_plot(circuit, job, "circuit name", plotName, referenceName, referenceKind, count, names,
                          dataKind, plot);
}

int output_add_point(DataPlot* plot, const ParamValue* reference, const ParamValue* values) {
  if (!plot || plot != gRun.plot) return OK;
  AnalysisJob* job = gRun.job;
  AnalysisResultsLock lock(job);
  const int32_t index = gRun.points;
  gRun.points += 1;
  if (gRun.points > gRun.capacity) {
    // Small steps: a run that outgrows its estimate usually does so by a
    // little, and the slack of each vector is kept with it (see trim_vectors).
    int32_t grow = std::clamp<int32_t>(gRun.capacity / kGrowthDivisor, kGrowthMinimum, 1048576);
    if (!grow_data(gRun.capacity + grow)) {
      lock.Dismiss();
      UnlockAnalysisResults(job);
      gRun.points -= 1;
      (void)output_end_plot(plot);
      CKTunwindToTaskRunner(ERR_NO_MEMORY);
    }
    gRun.capacity += grow;
  }
  double scaleValue = 0.0;
  DataVector* scale = plot->plot_scale;
  if (scale && reference) {
    if (scale->vector_flags & VF_COMPLEX) {
      scale->complex_data[index] = {reference->cValue.real(), reference->cValue.imag()};
    } else {
      scale->real_data[index] = reference->rValue;
      scaleValue = reference->rValue;
    }
    vec_publish_count(scale, scale->sample_count + 1);
  }
  // A large plot's vectors lie all over the heap, each point a miss on the
  // vector's record and one on its samples: both are asked for some entries
  // ahead (the record first, its samples once the record is in), so that
  // the misses overlap instead of following one another.
  constexpr std::size_t kRecordAhead = 16;
  constexpr std::size_t kSamplesAhead = 8;
  const std::size_t solutionCount = gRun.solutionVectors.size();
  DataVector* const* vectors = gRun.solutionVectors.data();
  const bool haveValues = values && (values->v.rVec || values->v.cVec);
  std::size_t i = 0;
  for (const RunningPlot::IndexRun& run : gRun.solutionRuns) {
    for (int32_t k = 0; haveValues && k < run.length; ++k, ++i) {
      if (i + kRecordAhead < solutionCount) __builtin_prefetch(vectors[i + kRecordAhead]);
      if (i + kSamplesAhead < solutionCount) {
        const DataVector* ahead = vectors[i + kSamplesAhead];
        if (ahead->real_data) __builtin_prefetch(ahead->real_data + index, 1);
      }
      DataVector* v = vectors[i];
      const int32_t solution = run.first + k;
      if (solution >= values->v.count) continue;
      if (v->vector_flags & VF_COMPLEX) {
        std::complex<double> c = values->v.cVec ? values->v.cVec[solution]
                                                : std::complex<double>(values->v.rVec[solution], 0.0);
        v->complex_data[index] = {c.real(), c.imag()};
      } else {
        v->real_data[index] = values->v.rVec ? values->v.rVec[solution] : values->v.cVec[solution].real();
      }
      vec_publish_count(v, v->sample_count + 1);
    }
  }
  for (SaveEntry& e : gRun.entries) {
    DataVector* v = e.target_vector;
    ParamValue answer;
    ParamValue select;
    if (gSimulator->askInstance(gRun.circuit, e.instance, e.param_id, &answer, &select) != OK) continue;
    ComplexSample sample;
    if (e.param_flags & PARAM_REAL) sample = {answer.rValue, 0.0};
    else if (e.param_flags & PARAM_COMPLEX) sample = {answer.cValue.real(), answer.cValue.imag()};
    else if (e.param_flags & PARAM_INTEGER) sample = {static_cast<double>(answer.iValue), 0.0};
    else continue;
    if (v->vector_flags & VF_COMPLEX) v->complex_data[index] = sample;
    else v->real_data[index] = sample.re;
    vec_publish_count(v, v->sample_count + 1);
  }
  NoteRunCircuit(job, gRun.circuit);
  lock.Dismiss();
  PostProgress(job, scaleValue, gRun.points);
  return OK;
}

int output_end_plot(DataPlot* plot) {
  if (!plot || plot != gRun.plot) return OK;
  trim_vectors();
  PostPlotEnded(gRun.job);
  free_save_entries();
  gRun.plot = nullptr;
  gRun.capacity = 0;
  gRun.points = 0;
  return OK;
}

namespace {

// A running plot's grid: a graph of another window may be copying the vector.
void set_grid(DataVector* v, int grid) {
  std::atomic_ref<int8_t>(v->grid_type).store(static_cast<int8_t>(grid), std::memory_order_relaxed);
}

}  // namespace

int output_set_attributes(DataPlot* plot, const char* name, int kind, const ParamValue*) {
  int grid = 0;
  if (kind == OUTATTR_LINEAR) grid = 0;
  else if (kind == OUTATTR_LOGARITHMIC) grid = 1;
  else return ERR_UNSUPPORTED;
  if (!plot) return OK;
  // The running plot's window may be drawing its vectors.
  AnalysisResultsLock lock(plot == gRun.plot ? gRun.job : nullptr);
  if (!name) {
    if (plot->plot_scale) set_grid(plot->plot_scale, grid);
    return OK;
  }
  if (!gRun.plot) return OK;
  for (DataVector* v = gRun.plot->vectors; v; v = v->next_vector)
    if (v->vector_name && std::strcmp(v->vector_name, name) == 0) set_grid(v, grid);
  return OK;
}

int stop_test(AnalysisJob* job) { return PollEngineInterrupt(job) == ERR_PAUSE ? -1 : 0; }

double elapsed_seconds() { return timer_elapsed_seconds(); }

int print_engine_message(int kind, const char* format, const char* const* names) {
  char line[512];
  std::size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < sizeof line) line[n++] = c;
  };
  const char* word = nullptr;
  switch (kind) {
    case MSG_WARNING: word = "Warning"; break;
    case MSG_FATAL: word = "Fatal error"; break;
    case MSG_PANIC: word = "Panic"; break;
    case MSG_NOTE: word = "Note"; break;
    default: break;
  }
  if (word) {
    for (const char* p = word; *p; ++p) put(*p);
    put(':');
    put(' ');
  }
  int next = 0;
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !(p > format && p[-1] == '%')) {
      const char* name = names ? names[next] : nullptr;
      if (names) ++next;
      for (const char* q = name ? name : "(null)"; *q; ++q) put(*q);
      ++p;
      continue;
    }
    put(*p);
  }
  line[n] = '\0';
  if (kind == MSG_FATAL || kind == MSG_PANIC) fe_error("%s\n", line);
  else fe_output("%s\n", line);
  return 0;
}

namespace {

int empty_slot() { return 0; }
int empty_domain() { return 0; }

FrontEndInterface gTable = {
    newUid,
    deleteUid,
    stop_test,
    elapsed_seconds,
    print_engine_message,
    output_begin_plot,
    output_add_point,
    output_begin_file_plot,
    empty_slot,
    empty_slot,
    empty_slot,
    output_end_plot,
    empty_domain,
    empty_domain,
    output_set_attributes,
};

}  // namespace

FrontEndInterface* front_end_table() { return &gTable; }

void install_front_end() { gFrontEnd = &gTable; }

int32_t output_capacity() { return gRun.capacity; }
int32_t output_point_count() { return gRun.points; }
int output_entry_count() { return static_cast<int>(save_entry_count()); }
DataPlot* output_running_plot() { return gRun.plot; }
