// The linear-device test bench: circuits on the built-in device list with a
// stand-in front end.
#include "tests/devices/general/linear_bench_test.h"

#include <cmath>

#include "devices/devlist.h"
#include "kernel/acan.h"
#include "kernel/anparams.h"
#include "kernel/dctran.h"
#include "kernel/dctrcurv.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/newton.h"
#include "kernel/taskrun.h"

namespace lin {

namespace {

// The bench whose table the engine calls through: the stand-in installed.
Bench* current() { return static_cast<Bench*>(kit::StandIn::current()); }

int benchBeginPlot(EngineCircuit*, AnalysisJob*, const char*, const char*, int, int count, const char* const* names,
                   int, DataPlot** plot) {
  // The handle given to the engine is the address of this Plot, cast back in benchAddPoint and
  // benchEndPlot. A deque keeps references to its elements valid when more are added at the end,
  // so a handle stays good while later plots begin.
  Plot& p = current()->plots.emplace_back();
  // A null name still takes a slot, as "", so that the index in names stays the index in each row
  // of values.
  for (int i = 0; i < count; ++i) p.names.push_back(names[i] ? names[i] : "");
  *plot = reinterpret_cast<DataPlot*>(&p);
  return 0;
}

// Stores one point as a row. A complex vector, when present, decides that the row goes to
// p->complex, otherwise to p->real. The numbers are copied, so the row does not depend on the
// engine's buffer afterwards. Without a reference value the scale gets no entry.
int benchAddPoint(DataPlot* plot, const ParamValue* reference, const ParamValue* values) {
  auto* p = reinterpret_cast<Plot*>(plot);
  const int n = values->v.count;
  if (values->v.cVec != nullptr) {
    if (reference) p->scale.push_back(reference->rValue);
    p->complex.emplace_back(values->v.cVec, values->v.cVec + n);
  } else {
    if (reference) p->scale.push_back(reference->rValue);
    p->real.emplace_back(values->v.rVec, values->v.rVec + n);
  }
  return 0;
}

int benchEndPlot(DataPlot* plot) {
  if (plot) reinterpret_cast<Plot*>(plot)->ended = true;
  return 0;
}

int benchAttributes(DataPlot*, const char*, int, const ParamValue*) { return 0; }
// The count goes up before the comparison, so the first call is number 1 and pauseAt 0 matches
// none. With pauseAt 3 the answers are 0, 0, -1, then 0 again. The bench does not reset the count
// between analyses.
int benchStopTest(AnalysisJob*) { return ++current()->stopTests == current()->pauseAt ? -1 : 0; }

}  // namespace

Bench::Bench() {
  // The global device list is saved before the built-in one is installed, so that the destructor
  // can put back what was there.
  savedList_ = DEVices;
  savedCount_ = DEVcount;
  table.output_begin_plot = benchBeginPlot;
  table.output_add_point = benchAddPoint;
  table.output_end_plot = benchEndPlot;
  table.output_set_attributes = benchAttributes;
  table.stop_test = benchStopTest;
  (void)DEVinstallBuiltins();
  (void)CKTinit(&circuit_);
}

Bench::~Bench() {
  // NIfree works on the circuit and so must come before CKTdelete. The saved device list goes back
  // last, so that the circuit is taken down under the list it was built with.
  NIfree(circuit_);
  (void)CKTdelete(circuit_);
  freeNodes();
  (void)CKTsetDeviceList(savedList_, savedCount_);
}

int Bench::node(const std::string& name) { return addNode(circuit_, name); }

ModelRecord* Bench::model(const char* type, const std::string& name) {
  const int t = CKTdeviceIndex(type);
  if (t < 0) return nullptr;
  ModelRecord* m = nullptr;
  const std::string full = name.empty() ? std::string(type) + "_default" : name;
  const int rc = CKTaddModel(circuit_, t, &m, store(full));
  // An existing model counts as success, which makes this both maker and lookup: model("Resistor")
  // gives "Resistor_default" on the first call and the same record on later ones.
  return (rc == OK || rc == ERR_EXISTS) ? m : nullptr;
}

InstanceRecord* Bench::add(const char* type, const std::string& name, std::initializer_list<int> terminals,
                           const std::string& modelName) {
  ModelRecord* m = model(type, modelName);
  if (m == nullptr) return nullptr;
  InstanceRecord* in = nullptr;
  if (CKTaddInstance(circuit_, m, &in, store(name)) != OK) return nullptr;
  // Terminals are bound in the order given: {a, 0} puts a in slot 0 and ground in slot 1. An empty
  // list binds nothing, as for a mutual inductance.
  int i = 0;
  for (int t : terminals) in->terminals[i++] = t;
  return in;
}

int Bench::set(InstanceRecord* instance, int id, double value) {
  ParamValue pv;
  pv.rValue = value;
  return CKTsetInstParam(circuit_, instance, id, &pv, nullptr);
}

int Bench::setList(InstanceRecord* instance, int id, std::vector<double> values) {
  // The bench keeps the list on the heap until it is destroyed, so the pointer passed below
  // outlives this call.
  lists_.push_back(std::make_unique<std::vector<double>>(std::move(values)));
  ParamValue pv;
  pv.v.count = static_cast<int32_t>(lists_.back()->size());
  pv.v.rVec = lists_.back()->data();
  return CKTsetInstParam(circuit_, instance, id, &pv, nullptr);
}

int Bench::setName(InstanceRecord* instance, int id, const std::string& name) {
  ParamValue pv;
  pv.sValue = store(name);
  return CKTsetInstParam(circuit_, instance, id, &pv, nullptr);
}

int Bench::setModel(ModelRecord* model, int id, double value) {
  ParamValue pv;
  pv.rValue = value;
  return CKTsetModelParam(circuit_, model, id, &pv);
}

// Reads the answer as a real number. For an integer parameter call CKTaskInst directly and read
// iValue.
int Bench::ask(InstanceRecord* instance, int id, double* out) {
  ParamValue pv;
  const int rc = CKTaskInst(circuit_, instance, id, &pv, nullptr);
  *out = pv.rValue;
  return rc;
}

int Bench::askModel(ModelRecord* model, int id, double* out) {
  ParamValue pv;
  const int rc = CKTaskModel(circuit_, model, id, &pv);
  *out = pv.rValue;
  return rc;
}

int Bench::prepare() {
  // A failed set-up returns its own code and the temperature pass is not run.
  if (const int rc = CKTprepare(circuit_)) return rc;
  return CKTtempUpdate(circuit_);
}

namespace {
void clearVector(double* v, int n) {
  // The bound is inclusive: n equations need n + 1 entries, because slot 0 belongs to ground.
  for (int i = 0; i <= n; ++i) v[i] = 0.0;
}
}  // namespace

int Bench::load(int mode) {
  const int n = MATsize(circuit_->matrix);
  // Device loads add to what is already there, so a second pass without clearing would show a 1
  // kohm resistor as 2e-3. The complex clear also removes imaginary parts left by an acLoad.
  MATclearComplex(circuit_->matrix);
  clearVector(circuit_->rhs, n);
  clearVector(circuit_->irhs, n);
  circuit_->mode = mode;
  return CKTloadPass(circuit_);
}

int Bench::acLoad(double omega) {
  const int n = MATsize(circuit_->matrix);
  MATclearComplex(circuit_->matrix);
  clearVector(circuit_->rhs, n);
  clearVector(circuit_->irhs, n);
  circuit_->omega = omega;
  circuit_->mode = RUN_AC;
  circuit_->analysisKind = KIND_AC;
  return CKTacLoadPass(circuit_);
}

int Bench::newton(int mode, int kind, int limit) {
  circuit_->mode = mode;
  circuit_->analysisKind = kind;
  return NInewton(circuit_, limit);
}

int Plot::column(const std::string& name) const {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int Bench::runTran(double step, double stop, bool uic, double maxStep) {
  TRANjob job{};
  job.type = ANALYSIS_TRAN;
  job.name = store("tran1");
  job.timeStep = step;
  job.stopTime = stop;
  job.maxStep = maxStep;
  job.mode = uic ? RUN_UIC : 0;
  // The job lives on this stack frame. The circuit's pointer to it must be reset before returning,
  // on failure too, or it would dangle.
  circuit_->currentJob = &job;
  int rc = TRANprepare(circuit_, &job);
  if (rc == OK) rc = DCtran(circuit_, 1);
  circuit_->currentJob = nullptr;
  return rc;
}

int Bench::runAc(double startFreq, double stopFreq, int pointsPerDecade) {
  ACjob job{};
  job.type = ANALYSIS_AC;
  job.name = store("ac1");
  job.startFreq = startFreq;
  job.stopFreq = stopFreq;
  job.stepKind = AC_STEP_DECADE;
  job.numPoints = pointsPerDecade;
  circuit_->currentJob = &job;
  const int rc = ACan(circuit_, 1);
  circuit_->currentJob = nullptr;
  return rc;
}

int Bench::runDc(const InstanceRecord* source, double start, double stop, double step) {
  DCjob job{};
  job.type = ANALYSIS_DC;
  job.name = store("dc1");
  // The source is handed over by name. Only the first sweep level is filled in; the second stays
  // zero from the initializer.
  job.sourceName[0] = source->name;
  job.start[0] = start;
  job.stop[0] = stop;
  job.step[0] = step;
  circuit_->currentJob = &job;
  const int rc = DCtrCurv(circuit_, 1);
  circuit_->currentJob = nullptr;
  return rc;
}

double Bench::at(int row, int column) const {
  const double* e = MATfindElement(circuit_->matrix, row, column);
  // An element is a pair of doubles, real part first and imaginary part second. An absent element
  // also reads as 0, so use has() to tell it from a stored zero.
  return e != nullptr ? e[0] : 0.0;
}

double Bench::atImag(int row, int column) const {
  const double* e = MATfindElement(circuit_->matrix, row, column);
  return e != nullptr ? e[1] : 0.0;
}

bool Bench::has(int row, int column) const { return MATfindElement(circuit_->matrix, row, column) != nullptr; }

int Bench::branch(const std::string& name) const {
  for (CircuitNode* n = circuit_->firstNode; n != nullptr; n = n->next) {
    // For "v1" this looks for the node "v1#branch". Nodes flagged as removed can still be in the
    // list and must not match.
    if (n->name != nullptr && name + "#branch" == n->name && !(n->flags & NODEFLAG_REMOVED)) return n->number;
  }
  return 0;
}

bool Bench::saw(const std::string& line) const {
  for (const auto& m : messages) {
    if (m == line) return true;
  }
  return false;
}

}  // namespace lin
