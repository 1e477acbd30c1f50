// Sensitivity analysis: the parameter walk that isolates one device instance
// at a time, the delta-matrix perturbation of each parameter and the
// frequency sweep.
//
// For a parameter p of one device, with x the unperturbed solution and J the
// circuit's factored matrix, the device's stamp alone (A_dev, b_dev) is
// built in a delta matrix and vectors, first at p and negated, then at
// p + dp on top of it, so that they hold the differences element by element:
//   dA    = A_dev(p + dp) - A_dev(p),   db = b_dev(p + dp) - b_dev(p)
//   dx    = J^-1 (db - dA x)
// and the result is dx at the output over (output x 0.01) x (dp / p).
// The differences are formed before they meet the solution: subtracting two
// whole residuals b - A x, each the sum of terms as large as the device's
// currents, loses the change of a parameter whose device carries little
// current (a small voltage across a large conductance) to rounding.
#include "kernel/sensan.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/dcop.h"
#include "kernel/dcop_an.h"
#include "kernel/descriptors.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/matrix.h"
#include "kernel/newton.h"
#include "kernel/report/engine_hooks.h"
#include "kernel/report/out_text.h"
#include "kernel/simulator.h"
#include "kernel/sparse/spmatrix.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kRelativeStep = 1e-6;
constexpr int kNoRoutine = 1;   // answer for a routine the type does not have
constexpr int kSkip = -100;     // the device cannot load: the parameter is skipped
constexpr int kNodesChanged = -101;  // the perturbed set-up made or dropped a node

// One parameter met by the walk. While it is visited its model is the only
// model of its type and its instance the only instance of the model.
struct SensParam {
  int type;
  const DeviceDescriptor* device;
  ModelRecord* model;
  InstanceRecord* instance;
  const ParameterDescriptor* entry;
  bool modelParam;
  bool firstMain;   // the instance's first main value: named by the instance alone
  double value;
};

int getParam(EngineCircuit* circuit, const SensParam& p, double* value) {
  ParamValue v;
  int rc = kNoRoutine;
  if (p.modelParam) {
    if (p.device->mAsk) rc = p.device->mAsk(circuit, p.model, p.entry->id, &v);
  } else if (p.device->ask) {
    rc = p.device->ask(circuit, p.instance, p.entry->id, &v, nullptr);
  }
  *value = v.rValue;
  return rc;
}

int setParam(const SensParam& p, double value) {
  ParamValue v;
  v.rValue = value;
  if (p.modelParam) return p.device->mParam ? p.device->mParam(p.entry->id, &v, p.model) : kNoRoutine;
  return p.device->param ? p.device->param(p.entry->id, &v, p.instance, nullptr) : kNoRoutine;
}

// What a device stores for a value it is asked at. Most parameters answer
// as they were set; a few are asked in other terms (the area of all m
// parallel devices, a temperature set in degrees Celsius and asked in
// kelvin). Where ask(set(x)) is not x it is taken as the straight line
// scale x + offset through two probes, and the value to set for an answer
// is read back through it.
struct SetMap {
  double scale = 1.0;
  double offset = 0.0;
  double setting(double asked) const { return (asked - offset) / scale; }
};

constexpr int kNotRestored = -102;  // the parameter's answers follow no line: it cannot be put back

bool sameValue(double a, double b) {
  return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

// Sets the parameter to the value it is asked at and asks again; when the
// answer differs, a second probe at twice the value gives the line. The
// parameter is left answering its own value. A set routine's code as it
// comes; kNotRestored when it cannot be brought back to its answer.
int probeSetting(EngineCircuit* circuit, const SensParam& p, SetMap* map) {
  *map = SetMap{};
  if (const int rc = setParam(p, p.value); rc != OK) return rc;
  double first = p.value;
  if (getParam(circuit, p, &first) != OK) return kNotRestored;
  // A value that is not finite has no line through it: it is set as it is
  // (its result is named as not finite).
  if (sameValue(first, p.value) || !std::isfinite(p.value)) return OK;
  const double x2 = p.value != 0.0 ? 2.0 * p.value : 1.0;
  double second = first;
  if (setParam(p, x2) == OK && getParam(circuit, p, &second) == OK && second != first) {
    map->scale = (second - first) / (x2 - p.value);
    map->offset = first - map->scale * p.value;
  } else if (p.value != 0.0 && first != 0.0) {
    map->scale = first / p.value;
  }
  double answer = first;
  if (!std::isfinite(map->setting(p.value)) || setParam(p, map->setting(p.value)) != OK ||
      getParam(circuit, p, &answer) != OK || !sameValue(answer, p.value))
    return kNotRestored;
  return OK;
}

// "GET ERROR: Resistor:rmod:r1 -> param r (7)".
std::string accessError(const char* what, const SensParam& p, int code) {
  char line[512];
  std::snprintf(line, sizeof line, "%s ERROR: %s:%s:%s -> %s %s (%d)\n", what, p.device->name ? p.device->name : "",
                p.model->name ? p.model->name : "", p.instance->name ? p.instance->name : "",
                p.modelParam ? "mparam" : "param", p.entry->keyword, code);
  return line;
}

// The refusal of a parameter, with why: "Sensitivity analysis refused: vt
// of s1 (Switch) does not answer the value it is set to".
std::string refusalText(const SensParam& p, const char* why) {
  char line[512];
  std::snprintf(line, sizeof line, "Sensitivity analysis refused: %s of %s (%s) %s\n", p.entry->keyword,
                p.instance->name ? p.instance->name : "", p.device->name ? p.device->name : "", why);
  return line;
}

// The result vector's name of a parameter: "@r1[tnom]" for a model
// parameter, "r1" for an instance's first main value, else "r1_m".
std::string paramText(const SensParam& p) {
  std::string text;
  if (p.modelParam) text.append("@").append(p.instance->name).append("[").append(p.entry->keyword).append("]");
  else if (p.firstMain) text.append(p.instance->name);
  else text.append(p.instance->name).append("_").append(p.entry->keyword);
  return text;
}

void printOutput(const std::string& text) {
  if (OutTextStdoutMuted()) return;
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Makes one model the only model of its type for the guard's life.
class IsolateModel {
 public:
  IsolateModel(EngineCircuit* circuit, int type, ModelRecord* model)
      : circuit_(circuit), type_(type), model_(model), head_(circuit->models[type]), next_(model->nextModel),
        instances_(model->instances) {
    circuit->models[type] = model;
    model->nextModel = nullptr;
  }
  ~IsolateModel() {
    model_->instances = instances_;
    model_->nextModel = next_;
    circuit_->models[type_] = head_;
  }
  IsolateModel(const IsolateModel&) = delete;
  IsolateModel& operator=(const IsolateModel&) = delete;

 private:
  EngineCircuit* circuit_;
  int type_;
  ModelRecord* model_;
  ModelRecord* head_;
  ModelRecord* next_;
  InstanceRecord* instances_;
};

// Makes one instance the only instance of its model for the guard's life.
class IsolateInstance {
 public:
  IsolateInstance(ModelRecord* model, InstanceRecord* instance) : instance_(instance), next_(instance->nextInstance) {
    model->instances = instance;
    instance->nextInstance = nullptr;
  }
  ~IsolateInstance() { instance_->nextInstance = next_; }
  IsolateInstance(const IsolateInstance&) = delete;
  IsolateInstance& operator=(const IsolateInstance&) = delete;

 private:
  InstanceRecord* instance_;
  InstanceRecord* next_;
};

// Walks every perturbable parameter in device-list order: per model, per
// instance, the model table then the instance table. visit(param) answers 0
// to go on; any other code ends the walk and is returned. Every list is
// back in order when the walk returns (or unwinds).
template <class Visit>
int walkParams(EngineCircuit* circuit, bool dc, Visit&& visit) {
  for (int t = 0; t < DEVcount && t < kMaxDeviceTypes; ++t) {
    const DeviceDescriptor* device = DEVices[t];
    if (device == nullptr || circuit->models[t] == nullptr) continue;
    std::vector<ModelRecord*> models;
    for (ModelRecord* m = circuit->models[t]; m; m = m->nextModel) models.push_back(m);
    for (ModelRecord* model : models) {
      std::vector<InstanceRecord*> instances;
      for (InstanceRecord* i = model->instances; i; i = i->nextInstance) instances.push_back(i);
      IsolateModel onlyModel(circuit, t, model);
      for (InstanceRecord* instance : instances) {
        IsolateInstance onlyInstance(model, instance);
        bool query = false;
        int mains = 0;
        for (int phase = 0; phase < 2; ++phase) {
          const ParameterDescriptor* table = phase == 0 ? device->modelParams : device->instanceParams;
          const int length = phase == 0 ? device->modelParamCount : device->instanceParamCount;
          for (int k = 0; table != nullptr && k < length; ++k) {
            const ParameterDescriptor& entry = table[k];
            if (entry.keyword == nullptr || !SENSperturbable(entry, dc)) continue;
            if ((entry.type & PARAM_SENS_QUERY_3) && !query) continue;
            SensParam p{t, device, model, instance, &entry, phase == 0, false, 0.0};
            if (const int rc = getParam(circuit, p, &p.value); rc != OK) {
              printOutput(accessError("GET", p, rc));
              continue;
            }
            if (std::fabs(p.value) < 1e-30) {
              if (entry.type & PARAM_SENS_QUERY_1) query = false;
              if (!(entry.type & PARAM_PRINCIPAL)) continue;
            } else if (entry.type & (PARAM_SENS_QUERY_1 | PARAM_SENS_QUERY_2)) {
              query = true;
            }
            if (entry.type & PARAM_PRINCIPAL) {
              p.firstMain = phase == 1 && mains == 0;
              ++mains;
            }
            if (const int rc = visit(p); rc != OK) return rc;
          }
        }
      }
    }
  }
  return OK;
}

// The parts of a model or instance record that hold parameters: the 8-byte
// words any set routine of the type writes for a parameter the walk can set
// (its value, its "given" mark and whatever the routine derives with them).
// Found once per device type by setting every such parameter, to two
// values, on a copy of a record and keeping the words that changed. The
// record's head (links and names) is never a parameter word, and neither
// is a pointer the set-up or temperature pass makes (matrix elements, size-
// dependent sets), so putting these words back never leaves one dangling.
class RecordWords {
 public:
  using Word = std::uint64_t;
  static constexpr std::size_t kBytes = sizeof(Word);

  // The parameter words of one record kind. setOne(copy, entry, value)
  // sets one parameter on a copy.
  template <class SetOne>
  void find(const void* record, std::size_t size, std::size_t head, const ParameterDescriptor* table, int length,
            SetOne&& setOne) {
    size_ = size;
    words_.clear();
    const std::size_t count = (size + kBytes - 1) / kBytes;
    std::vector<Word> image(count, 0), copy(count, 0);
    std::memcpy(image.data(), record, size);
    copy = image;
    std::vector<char> written(count, 0);
    const Word* before = image.data();
    Word* after = copy.data();
    for (int k = 0; table != nullptr && k < length; ++k) {
      if (table[k].keyword == nullptr || !SENSperturbable(table[k], false)) continue;
      // Two values no card is likely to hold, both above zero: every word
      // the routine writes differs from the record's in at least one.
      for (const double value : {0.6180339887498949, 1.7320508075688772}) {
        setOne(after, table[k], value);
        // Blocks of words compared at once, then the words of a block that
        // differs one by one.
        constexpr std::size_t kBlock = 32;
        for (std::size_t from = head / kBytes; from < count; from += kBlock) {
          const std::size_t to = std::min(count, from + kBlock);
          if (std::memcmp(after + from, before + from, (to - from) * kBytes) == 0) continue;
          for (std::size_t w = from; w < to; ++w) {
            if (after[w] == before[w]) continue;
            written[w] = 1;
            after[w] = before[w];
          }
        }
      }
    }
    for (std::size_t w = 0; w < count; ++w) {
      if (written[w]) words_.push_back(static_cast<std::uint32_t>(w));
    }
    full_ = words_.size();
    if (!words_.empty() && (words_.back() + 1) * kBytes > size) --full_;
  }
  // The record's parameter words, in order.
  void read(const void* record, std::vector<Word>& out) const {
    out.resize(words_.size());
    const auto* bytes = static_cast<const unsigned char*>(record);
    const std::uint32_t* at = words_.data();
    Word* to = out.data();
    for (std::size_t k = 0; k < full_; ++k) std::memcpy(to + k, bytes + at[k] * kBytes, kBytes);
    if (full_ < words_.size()) {
      to[full_] = 0;
      std::memcpy(to + full_, bytes + at[full_] * kBytes, tail());
    }
  }
  void write(void* record, const std::vector<Word>& in) const {
    auto* bytes = static_cast<unsigned char*>(record);
    const std::uint32_t* at = words_.data();
    const Word* from = in.data();
    for (std::size_t k = 0; k < full_; ++k) std::memcpy(bytes + at[k] * kBytes, from + k, kBytes);
    if (full_ < words_.size()) std::memcpy(bytes + at[full_] * kBytes, from + full_, tail());
  }
  bool same(const void* record, const std::vector<Word>& image) const {
    const auto* bytes = static_cast<const unsigned char*>(record);
    const std::uint32_t* at = words_.data();
    const Word* kept = image.data();
    Word differ = 0;
    for (std::size_t k = 0; k < full_; ++k) {
      Word w;
      std::memcpy(&w, bytes + at[k] * kBytes, kBytes);
      differ |= w ^ kept[k];
    }
    if (full_ < words_.size()) {
      Word w = 0;
      std::memcpy(&w, bytes + at[full_] * kBytes, tail());
      differ |= w ^ kept[full_];
    }
    return differ == 0;
  }

 private:
  // The last word of a record whose size is not a multiple of 8 is short;
  // it comes last in the list when it is a parameter word.
  std::size_t tail() const { return size_ - words_.back() * kBytes; }
  std::size_t size_ = 0;
  std::vector<std::uint32_t> words_;
  std::size_t full_ = 0;   // words_ before the short last word, or all of them
};

// The parameter words of a device type's model and instance records.
struct TypeWords {
  bool found = false;
  RecordWords model, instance;

  void find(const SensParam& p) {
    found = true;
    const DeviceDescriptor* d = p.device;
    if (d->mParam && d->modelSize > sizeof(ModelRecord)) {
      model.find(p.model, d->modelSize, sizeof(ModelRecord), d->modelParams, d->modelParamCount,
                 [d](void* copy, const ParameterDescriptor& entry, double value) {
                   ParamValue v;
                   v.rValue = value;
                   (void)d->mParam(entry.id, &v, static_cast<ModelRecord*>(copy));
                 });
    }
    if (d->param && d->instanceSize > sizeof(InstanceRecord)) {
      instance.find(p.instance, d->instanceSize, sizeof(InstanceRecord), d->instanceParams, d->instanceParamCount,
                    [d](void* copy, const ParameterDescriptor& entry, double value) {
                      ParamValue v;
                      v.rValue = value;
                      (void)d->param(entry.id, &v, static_cast<InstanceRecord*>(copy), nullptr);
                    });
    }
  }
};

// One device stamp turned into a residual: r = b - A x, with, per row, the
// largest magnitude of the terms it was made of (the scale of its rounding).
struct Residual {
  std::vector<double> re, im, size;
  void assign(std::size_t n) {
    re.assign(n, 0.0);
    im.assign(n, 0.0);
    size.assign(n, 0.0);
  }
};

// Whether two residuals of one device are the same stamp up to rounding: a
// parameter whose being given leaves them so does not change the device.
bool sameStamp(const Residual& a, const Residual& b) {
  constexpr double kRounding = 1e-10;
  for (std::size_t i = 0; i < a.re.size(); ++i) {
    const double scale = kRounding * std::max(a.size[i], b.size[i]);
    if (std::fabs(a.re[i] - b.re[i]) > scale || std::fabs(a.im[i] - b.im[i]) > scale) return false;
  }
  return true;
}

// Everything a run changes in the circuit and the storage it makes; the
// destructor puts the circuit back and unmutes the streams on every return.
struct SensRun {
  EngineCircuit* circuit;
  bool dc;
  int savedBypass;
  bool muted = false;
  int size = 0;
  // The delta matrix holds the elements of one instance: it is made afresh
  // for each, so that clearing, negating and multiplying it cost the
  // instance's elements, not those of every instance visited before.
  SparseMatrix* delta = nullptr;
  const InstanceRecord* deltaOf = nullptr;
  SparseMatrix* opMatrix = nullptr;   // AC: where devices recompute small-signal values
  std::vector<double> drhs, dirhs;    // delta right-hand sides
  std::vector<double> prod, iprod;    // delta matrix x solution
  // The device's residual as the circuit has it: the same for every
  // parameter of one instance, whose records are put back after each. Made
  // only to tell whether a parameter's being given changes the stamp.
  Residual original;
  const InstanceRecord* originalOf = nullptr;   // the instance it was made for
  Residual base;                      // the residual with the parameter set to its own value
  std::vector<unsigned char> allRows; // every row marked: the delta matrix's elements are visited
  std::vector<double> dx, idx;        // the change of the solution
  std::vector<TypeWords> words = std::vector<TypeWords>(kMaxDeviceTypes);
  // The parameter words of the visited instance and its model as they were
  // before its first parameter.
  std::vector<RecordWords::Word> modelKept, instanceKept;
  const InstanceRecord* keptOf = nullptr;
  // State vector 0 as the operating point (and, AC, the small-signal load)
  // left it, and the sorted first state entries of every instance with the
  // state count last: an instance's entries run up to the next first entry.
  std::vector<double> states;
  std::vector<int> stateStarts;
  std::vector<double> opRhs, opSolution;
  // The circuit's own matrix and vectors, kept after each solve.
  SparseMatrix* matrix = nullptr;
  double* rhs = nullptr;
  double* irhs = nullptr;
  double* solution = nullptr;
  double* isolution = nullptr;

  // The node list the delta system and the solution were sized for. A device
  // whose set-up makes or drops a node under a parameter's change would write
  // and read past them, so it is not loaded then.
  int nodeListVersion;

  SensRun(EngineCircuit* c, bool isDc)
      : circuit(c), dc(isDc), savedBypass(c->bypass), nodeListVersion(c->nodeListVersion) {}
  bool nodesChanged() const { return circuit->nodeListVersion != nodeListVersion; }
  ~SensRun() {
    installOwn();
    if (delta) SPMdestroy(delta);
    if (opMatrix) SPMdestroy(opMatrix);
    circuit->bypass = savedBypass;
    if (muted) {
      OutTextUnmuteStdout();
      OutTextUnmuteStderr();
    }
  }
  SensRun(const SensRun&) = delete;
  SensRun& operator=(const SensRun&) = delete;

  void keepOwn() {
    matrix = circuit->matrix;
    rhs = circuit->rhs;
    irhs = circuit->irhs;
    solution = circuit->solution;
    isolution = circuit->isolution;
  }
  void installOwn() {
    if (matrix == nullptr) return;
    circuit->matrix = matrix;
    circuit->rhs = rhs;
    circuit->irhs = irhs;
    circuit->solution = solution;
    circuit->isolution = isolution;
  }
  // A delta matrix for this instance (made when the last was another's).
  int deltaFor(const InstanceRecord* instance) {
    if (delta != nullptr && deltaOf == instance) return OK;
    if (delta != nullptr) SPMdestroy(delta);
    deltaOf = nullptr;
    int rc = OK;
    delta = SPMcreate(size, dc ? 0 : 1, &rc);
    if (delta == nullptr) return rc != OK ? rc : ERR_NO_MEMORY;
    deltaOf = instance;
    return OK;
  }
  void installDelta() {
    circuit->matrix = delta;
    circuit->rhs = drhs.data();
    circuit->irhs = dirhs.data();
  }
  void installOp() {
    circuit->matrix = opMatrix;
    circuit->rhs = opRhs.data();
    circuit->solution = opSolution.data();
  }
  void mute() {
    OutTextMuteStdout(true);
    OutTextMuteStderr(true);
    muted = true;
  }
  void unmute() {
    if (!muted) return;
    OutTextUnmuteStdout();
    OutTextUnmuteStderr();
    muted = false;
  }
  void keepStates() {
    states.clear();
    stateStarts.clear();
    if (circuit->states[0] == nullptr || circuit->stateCount <= 0) return;
    states.assign(circuit->states[0], circuit->states[0] + circuit->stateCount);
    for (int t = 0; t < DEVcount && t < kMaxDeviceTypes; ++t) {
      for (ModelRecord* m = circuit->models[t]; m; m = m->nextModel) {
        for (InstanceRecord* i = m->instances; i; i = i->nextInstance) stateStarts.push_back(i->stateOffset);
      }
    }
    stateStarts.push_back(circuit->stateCount);
    std::sort(stateStarts.begin(), stateStarts.end());
    stateStarts.erase(std::unique(stateStarts.begin(), stateStarts.end()), stateStarts.end());
  }
  // Puts the instance's state entries back as they were kept: a perturbed
  // load (one that failed numerically above all) leaves its own values there,
  // which later loads of the device would start from.
  void restoreStates(const InstanceRecord* instance) {
    if (states.empty() || circuit->states[0] == nullptr) return;
    const int first = instance->stateOffset;
    const auto next = std::upper_bound(stateStarts.begin(), stateStarts.end(), first);
    if (first < 0 || next == stateStarts.end()) return;
    std::copy(states.begin() + first, states.begin() + *next, circuit->states[0] + first);
  }
};

int deviceSetup(const SensParam& p, SparseMatrix* matrix, EngineCircuit* circuit) {
  return p.device->setup ? p.device->setup(matrix, p.model, circuit, nullptr) : OK;
}
int deviceTemp(const SensParam& p, EngineCircuit* circuit) {
  return p.device->temp ? p.device->temp(p.model, circuit) : OK;
}

// The device recomputes its operating-point small-signal values (AC runs):
// a DC load in small-signal mode on the scratch matrix and the operating
// point's vectors.
int smallSignalReload(SensRun& run, const SensParam& p) {
  EngineCircuit* circuit = run.circuit;
  const int mode = circuit->mode;
  run.installOp();
  SPMclear(run.opMatrix);
  circuit->mode = CKTkeepUic(mode, RUN_DCOP | INIT_SMALLSIG);
  int rc = deviceSetup(p, run.opMatrix, circuit);
  if (rc == OK && run.nodesChanged()) rc = kNodesChanged;
  if (rc == OK) rc = deviceTemp(p, circuit);
  run.restoreStates(p.instance);
  if (rc == OK && p.device->load) rc = p.device->load(p.model, circuit);
  circuit->mode = mode;
  circuit->solution = run.solution;
  return rc;
}

// While a parameter is worked on. It keeps the parameter words of the
// device's model and instance records as they were before the parameter was
// set; on leaving, the parameter gets its own value back and those words
// their kept contents, so that a parameter the walk set to its own value is
// as given or not given as before. Then the device recomputes what it
// derives from them: (AC) its small-signal values, its set-up on the
// circuit's own matrix and its temperature values; its state entries are put
// back as they were.
class ParameterGuard {
 public:
  ParameterGuard(SensRun& run, const SensParam& p)
      : run_(run), p_(p), words_(run.words[p.type]), modelKept_(run.modelKept), instanceKept_(run.instanceKept) {
    if (!words_.found) words_.find(p);
    // The records are put back after every parameter: as they were kept at
    // the instance's first one.
    if (run.keptOf != p.instance) {
      words_.model.read(p.model, run.modelKept);
      words_.instance.read(p.instance, run.instanceKept);
      run.keptOf = p.instance;
    }
  }
  ~ParameterGuard() {
    if (perturbed) (void)setParam(p_, map.setting(p_.value));
    words_.model.write(p_.model, modelKept_);
    words_.instance.write(p_.instance, instanceKept_);
    if (reloaded && !run_.dc) (void)smallSignalReload(run_, p_);
    run_.installOwn();
    (void)deviceSetup(p_, run_.matrix, run_.circuit);
    (void)deviceTemp(p_, run_.circuit);
    run_.restoreStates(p_.instance);
  }
  ParameterGuard(const ParameterGuard&) = delete;
  ParameterGuard& operator=(const ParameterGuard&) = delete;

  // Whether setting the parameter changed its records beyond its value: it
  // was not given (or its value was not stored as asked).
  bool changedRecords() const {
    return !words_.model.same(p_.model, modelKept_) || !words_.instance.same(p_.instance, instanceKept_);
  }
  // Puts the records as they were before the parameter was set, keeping
  // the set ones for setAgain.
  void putBack() {
    words_.model.read(p_.model, modelSet_);
    words_.instance.read(p_.instance, instanceSet_);
    words_.model.write(p_.model, modelKept_);
    words_.instance.write(p_.instance, instanceKept_);
  }
  void setAgain() {
    words_.model.write(p_.model, modelSet_);
    words_.instance.write(p_.instance, instanceSet_);
  }

  bool perturbed = false;
  bool reloaded = false;   // the device's small-signal values were recomputed
  SetMap map;              // how the parameter is set for a value it is asked at

 private:
  SensRun& run_;
  const SensParam& p_;
  TypeWords& words_;
  const std::vector<RecordWords::Word>& modelKept_;
  const std::vector<RecordWords::Word>& instanceKept_;
  std::vector<RecordWords::Word> modelSet_, instanceSet_;
};

// Adds the device's stamp to what the delta system holds: set-up on the
// delta matrix, temperature, then the load (DC), or the small-signal load
// with the small-signal values the device holds now (AC). A DC load starts
// from the instance's state entries as the operating point left them; an
// AC one reads the entries its last small-signal recomputation wrote. kSkip
// when the type cannot load in this analysis.
int loadStamp(SensRun& run, const SensParam& p) {
  EngineCircuit* circuit = run.circuit;
  run.installDelta();
  if (int rc = deviceSetup(p, run.delta, circuit); rc != OK) return rc;
  if (run.nodesChanged()) return kNodesChanged;
  if (int rc = deviceTemp(p, circuit); rc != OK) return rc;
  DevLoadFn load = run.dc ? p.device->load : p.device->acLoad;
  if (load == nullptr) return kSkip;
  if (run.dc) run.restoreStates(p.instance);
  const int rc = load(p.model, circuit);
  return rc == ERR_BAD_PARAM ? kSkip : rc;
}

// Empties the delta system.
void clearDelta(SensRun& run) {
  SPMclear(run.delta);
  if (!run.dc) SPMsetComplex(run.delta);
  std::fill(run.drhs.begin(), run.drhs.end(), 0.0);
  std::fill(run.dirhs.begin(), run.dirhs.end(), 0.0);
}

// Negates every element of the delta matrix (both parts) and the delta
// right-hand sides.
void negateDelta(SensRun& run) {
  SPMvisitRows(
      run.delta, run.allRows.data(), static_cast<int>(run.allRows.size()),
      [](double* slot, int, int, void*) {
        slot[0] = -slot[0];
        slot[1] = -slot[1];
      },
      nullptr);
  for (double& x : run.drhs) x = -x;
  for (double& x : run.dirhs) x = -x;
}

// The delta system turned into a right-hand side with the solution:
// re + j im := delta rhs - delta matrix x solution.
int deltaRhs(SensRun& run, std::vector<double>& re, std::vector<double>& im) {
  // The product covers the rows the delta matrix holds; the others are 0.
  std::fill(run.prod.begin(), run.prod.end(), 0.0);
  std::fill(run.iprod.begin(), run.iprod.end(), 0.0);
  if (run.dc) {
    SPMsetReal(run.delta);
    if (int e = SPMmultiply(run.delta, run.prod.data(), run.solution, nullptr, nullptr); e != OK) return e;
  } else if (int e = SPMmultiply(run.delta, run.prod.data(), run.solution, run.iprod.data(), run.isolution);
             e != OK) {
    return e;
  }
  for (int i = 0; i <= run.size; ++i) {
    re[i] = run.drhs[i] - run.prod[i];
    im[i] = run.dirhs[i] - run.iprod[i];
  }
  return OK;
}

// The device's stamp alone turned into a residual, r = b - A x, with the
// size of its terms per row: what two stamps are compared by.
int deviceResidual(SensRun& run, const SensParam& p, Residual& out) {
  clearDelta(run);
  if (int rc = loadStamp(run, p); rc != OK) return rc;
  if (int rc = deltaRhs(run, out.re, out.im); rc != OK) return rc;
  for (int i = 0; i <= run.size; ++i) {
    out.size[i] = std::max({std::fabs(run.drhs[i]), std::fabs(run.prod[i]), std::fabs(run.dirhs[i]),
                            std::fabs(run.iprod[i])});
  }
  return OK;
}

// One parameter: its result (0 when skipped) in *result. A result that is
// not finite (the perturbed device gives no finite stamp, or the change has
// no finite solution) is 0 with *finite false.
int perturb(SensRun& run, const SensParam& p, int outPos, int outNeg, std::complex<double> scale,
            std::complex<double>* result, bool* finite, std::string* message) {
  *finite = true;
  *result = 0.0;
  if (const int rc = run.deltaFor(p.instance); rc != OK) return rc;
  ParameterGuard guard(run, p);
  // The circuit's equations no longer match its factors when a set-up made
  // or dropped a node: the analysis cannot go on.
  const auto nodesChanged = [&]() {
    message->append(refusalText(p, "changes the circuit's nodes when it is changed"));
    return static_cast<int>(ERR_BAD_PARAM);
  };
  // A parameter its device refuses to set (a hysteresis switch's "von" is
  // only readable there), or one whose being given changes the device,
  // contributes a zero; it is named once, after the run.
  const auto refused = [&]() {
    const std::string line = accessError("SET", p, ERR_BAD_PARAM);
    if (message->find(line) == std::string::npos) message->append(line);
    return static_cast<int>(OK);
  };
  const auto failed = [&](int rc) {
    if (rc == kNodesChanged) return nodesChanged();
    return rc == kSkip ? static_cast<int>(OK) : rc;
  };
  // The parameter is set to the value it is asked at, and probed for how it
  // is set for a value it is asked at.
  int rc = probeSetting(run.circuit, p, &guard.map);
  if (rc == ERR_BAD_PARAM) return refused();
  if (rc == kNotRestored) {
    message->append(refusalText(p, "does not answer the value it is set to"));
    return ERR_BAD_PARAM;
  }
  if (rc != OK) {
    message->append(accessError("SET", p, rc));
    return rc;
  }
  // Setting the parameter to its own value made it given when it was not.
  // A parameter whose being given decides the device's internal nodes or
  // replaces a value derived from others is then not set up at all; any
  // other is kept only when the device's stamp is the same with it given as
  // without.
  const bool madeGiven = guard.changedRecords();
  if (madeGiven && (p.entry->type & PARAM_SENS_REFUSED)) return refused();
  // Whether the stamp is the same given as not given: against the stamp as
  // the circuit has it, made once per instance.
  if (madeGiven) {
    if (run.originalOf != p.instance) {
      guard.putBack();
      rc = deviceResidual(run, p, run.original);
      guard.setAgain();
      if (rc != OK) return failed(rc);
      run.originalOf = p.instance;
    }
    if (!run.dc) {
      guard.reloaded = true;
      if (rc = smallSignalReload(run, p); rc != OK) return failed(rc);
    }
    if (rc = deviceResidual(run, p, run.base); rc != OK) return failed(rc);
    if (!sameStamp(run.original, run.base)) return refused();
  }

  // The stamp at the parameter's value, negated, then the stamp at the
  // perturbed value added to it.
  clearDelta(run);
  if (rc = loadStamp(run, p); rc != OK) return failed(rc);
  negateDelta(run);
  const double step = p.value != 0.0 ? p.value * kRelativeStep : kRelativeStep;
  if (rc = setParam(p, guard.map.setting(p.value + step)); rc == ERR_BAD_PARAM) return refused();
  if (rc != OK) {
    message->append(accessError("SET", p, rc));
    return rc;
  }
  guard.perturbed = true;
  if (!run.dc) {
    guard.reloaded = true;
    if (rc = smallSignalReload(run, p); rc != OK) return failed(rc);
  }
  if (rc = loadStamp(run, p); rc != OK) return failed(rc);
  std::vector<double>& dx = run.dx;
  std::vector<double>& idx = run.idx;
  if (rc = deltaRhs(run, dx, idx); rc != OK) return rc;
  rc = run.dc ? MATsolve(run.matrix, dx.data()) : MATsolveComplex(run.matrix, dx.data(), idx.data());
  if (rc != OK) return rc;
  dx[0] = 0.0;
  idx[0] = 0.0;
  const std::complex<double> change{dx[outPos] - dx[outNeg], idx[outPos] - idx[outNeg]};
  *result = change / (scale * kRelativeStep);
  if (!std::isfinite(result->real()) || !std::isfinite(result->imag())) {
    *result = 0.0;
    *finite = false;
  }
  return OK;
}

}  // namespace

bool SENSperturbable(const ParameterDescriptor& entry, bool dc) {
  constexpr int kMask = 0x21b004;
  if ((entry.type & kMask) != (PARAM_ASK | PARAM_SET | PARAM_REAL)) return false;
  return !dc || !(entry.type & (PARAM_AC | PARAM_AC_ONLY));
}

int SENSfreqSetup(int stepKind, int points, double* start, double* stop, double* step) {
  if (points < 1) points = 1;
  int count = 1;
  *step = 0.0;
  switch (stepKind) {
    case SENS_STEP_DECADE:
    case SENS_STEP_OCTAVE: {
      const double base = stepKind == SENS_STEP_DECADE ? 10.0 : 2.0;
      if (*start <= 0.0) *start = 0.001;
      if (*stop <= *start) *stop = *start * base;
      const double spans = std::log(*stop / *start) / std::log(base);
      count = static_cast<int>(spans * points + 1.01);
      *step = std::pow(base, 1.0 / points);
      break;
    }
    case SENS_STEP_LINEAR:
      count = points;
      *step = (*stop - *start) / points;
      break;
    default:
      break;
  }
  return count < 1 ? 1 : count;
}

double SENSnextFreq(double frequency, int stepKind, double step) {
  return stepKind == SENS_STEP_LINEAR ? frequency + step : frequency * step;
}

int SENSan(EngineCircuit* circuit, int /*restart*/) {
  auto* job = static_cast<SENSjob*>(circuit->currentJob);
  if (!job) return ERR_NO_ANALYSIS;
  if (!gFrontEnd || !gFrontEnd->newUid || !gFrontEnd->output_begin_plot || !gFrontEnd->output_add_point)
    return ERR_UNSUPPORTED;

  const bool dc = job->stepKind == SENS_STEP_DC;
  double start = job->startFreq;
  double stop = job->stopFreq;
  double step = 0.0;
  int count = 1;
  double frequency = 0.0;
  if (dc) {
    circuit->analysisKind = KIND_OP;
  } else {
    count = SENSfreqSetup(job->stepKind, job->numPoints, &start, &stop, &step);
    frequency = start;
    circuit->analysisKind = KIND_AC;
  }

  int rc = CKTsolveOp(circuit, CKTkeepUic(circuit->mode, RUN_DCOP | INIT_JUNCTION),
                      CKTkeepUic(circuit->mode, RUN_DCOP | INIT_FLOAT), circuit->dcIterLimit);
  if (rc != OK) return rc;
  if (!dc) {
    circuit->mode = CKTkeepUic(circuit->mode, RUN_DCOP | INIT_SMALLSIG);
    if (rc = CKTloadAll(circuit); rc != OK) return rc;
  }

  // Names of the perturbed parameters, in walk order.
  std::vector<std::string> texts;
  rc = walkParams(circuit, dc, [&](const SensParam& p) {
    texts.push_back(paramText(p));
    return OK;
  });
  if (rc != OK) return rc;
  if (texts.empty()) return ERR_NOT_FOUND;
  std::vector<const char*> names(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (rc = gFrontEnd->newUid(circuit, &names[i], nullptr, texts[i].c_str(), UID_OTHER, nullptr); rc != OK)
      return rc;
  }
  const char* reference = nullptr;
  if (!dc) {
    if (rc = gFrontEnd->newUid(circuit, &reference, nullptr, "frequency", UID_OTHER, nullptr); rc != OK) return rc;
  }
  const int parameterCount = static_cast<int>(names.size());
  rc = gFrontEnd->output_begin_plot(circuit, job, job->name, reference, PARAM_REAL, parameterCount, names.data(),
                                    dc ? PARAM_REAL : PARAM_COMPLEX, &job->plot);
  if (rc != OK) return rc;

  std::string message;
  std::vector<bool> notFinite(texts.size(), false);   // parameters with a result that is not finite
  // The run's storage lives in this block: the streams are unmuted and the
  // circuit put back before any message is printed.
  {
    SensRun run(circuit, dc);
    auto sweep = [&]() -> int {
      run.keepOwn();
      run.size = MATsize(circuit->matrix);
      const auto vectorSize = static_cast<std::size_t>(run.size) + 1;
      for (auto* v : {&run.drhs, &run.dirhs, &run.prod, &run.iprod, &run.dx, &run.idx}) v->assign(vectorSize, 0.0);
      for (auto* r : {&run.base, &run.original}) r->assign(vectorSize);
      run.allRows.assign(vectorSize, 1);
      run.allRows[0] = 0;
      run.keepStates();
      if (!dc) {
        run.opMatrix = SPMcreate(run.size, 0, &rc);
        if (run.opMatrix == nullptr) return rc != OK ? rc : ERR_NO_MEMORY;
        run.opRhs.assign(circuit->rhs, circuit->rhs + vectorSize);
        run.opSolution.assign(circuit->solution, circuit->solution + vectorSize);
        if (job->stepKind != SENS_STEP_LINEAR && gFrontEnd->output_set_attributes)
          (void)gFrontEnd->output_set_attributes(job->plot, nullptr, OUTATTR_LOGARITHMIC, nullptr);
      }

      int outPos = 0;
      int outNeg = 0;
      if (job->outputIsVoltage) {
        if (rc = CKTfindNode(circuit, &job->outPos, job->outPosName); rc != OK) return rc;
        if (rc = CKTfindNode(circuit, &job->outNeg, job->outNegName); rc != OK) return rc;
        outPos = job->outPos->number;
        outNeg = job->outNeg->number;
      } else {
        outPos = CKTbranchEquation(circuit, job->outSourceName);
        if (outPos == 0) return ERR_NOT_FOUND;
      }

      circuit->bypass = 0;
      PostStatusText("Running: Sensitivity", job);
      std::vector<std::complex<double>> results(static_cast<std::size_t>(parameterCount));
      std::vector<double> realResults(static_cast<std::size_t>(parameterCount));
      {
        run.mute();
        for (int point = 0; point < count && rc == OK; ++point) {
          if (frequency != 0.0) {
            circuit->omega = kTwoPi * frequency;
            circuit->mode = CKTkeepUic(circuit->mode, RUN_AC);
            // The streams are muted for the devices' messages while the
            // parameters are perturbed, not for the point's own: an AC point
            // kept with a warning (no order solved it to its rounding) is
            // flagged here as .ac flags it.
            run.unmute();
            rc = NIacSolve(circuit);
            run.mute();
            if (rc != OK) break;
            run.keepOwn();
          }
          std::complex<double> output{circuit->solution[outPos] - circuit->solution[outNeg], 0.0};
          if (!dc) output.imag(circuit->isolution[outPos] - circuit->isolution[outNeg]);
          if (std::abs(output) < 1e-30) output = 1.0;
          output *= 0.01;

          int index = 0;
          run.originalOf = nullptr;
          run.keptOf = nullptr;
          rc = walkParams(circuit, dc, [&](const SensParam& p) {
            if (abort_requested(job)) return static_cast<int>(ERR_STOP);
            std::complex<double> value;
            bool finite = true;
            if (const int code = perturb(run, p, outPos, outNeg, output, &value, &finite, &message); code != OK)
              return code;
            if (index < parameterCount) {
              if (!finite) notFinite[static_cast<std::size_t>(index)] = true;
              results[static_cast<std::size_t>(index++)] = value;
            }
            return static_cast<int>(OK);
          });
          // Each device was brought to temperature with its model and
          // instance isolated; a model that keeps derived sets for all its
          // instances (and frees them at each pass) left the others pointing
          // at freed ones. One pass over the whole circuit, still muted, puts
          // every instance right for the next frequency and the analyses
          // after this one.
          if (const int temp = CKTtempUpdate(circuit); rc == OK) rc = temp;
          if (rc != OK) break;

          ParamValue ref;
          ref.rValue = frequency;
          ParamValue values;
          values.v.count = parameterCount;
          if (dc) {
            for (int i = 0; i < parameterCount; ++i) realResults[i] = results[i].real();
            values.v.rVec = realResults.data();
          } else {
            values.v.cVec = results.data();
          }
          if (rc = gFrontEnd->output_add_point(job->plot, dc ? nullptr : &ref, &values); rc != OK) break;
          frequency = SENSnextFreq(frequency, job->stepKind, step);
        }
      }
      return rc;
    };
    rc = sweep();
  }
  if (rc == OK) CKTendPlot(job->plot);
  if (!message.empty()) printOutput(message);
  // Named once each, after the streams are back; the run counts them as
  // results it could not give.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!notFinite[i]) continue;
    const char* names[] = {texts[i].c_str()};
    CKTprintMessage(MSG_WARNING, "sensitivity to %s is not finite (NaN or infinite): written as 0", names);
    ++circuit->nonFiniteResults;
  }
  return rc;
}
