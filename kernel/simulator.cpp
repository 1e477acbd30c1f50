// The simulator interface record and its routines for instances, models,
// tasks and analyses; the "options" analysis; the non-convergence report.
#include "kernel/simulator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "prefs/preferences.h"
#include "kernel/circuit_index.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"
#include "kernel/memory.h"
#include "kernel/taskrun.h"

namespace {

// OPTparam adds this offset to a temperature given in Celsius and OPTask subtracts it again, so
// tasks and circuits hold kelvin: 27 is stored as 300.15.
constexpr double kKelvinOffset = 273.15;
constexpr double kPi = 3.14159265358979323846;

// Turns a type number into its descriptor, or null for a negative number, a number at or past
// DEVcount, or an absent list. The tests run before the indexing, so callers can pass an unchecked
// deviceIndex and need only test the result.
const DeviceDescriptor* device_of_type(int type) {
  if (type < 0 || type >= DEVcount || !DEVices) return nullptr;
  return DEVices[type];
}

const AnalysisDescriptor* analysis_of_type(int type) {
  if (type < 0 || type >= ANALYSIScount || !ANALYSISlist) return nullptr;
  return ANALYSISlist[type];
}

// Searches one type's models for the instance name (pointer identity); with
// a model name, other models are skipped. 0 found, 3 the named model was
// visited without the instance, 4 otherwise.
int find_instance_in_type(EngineCircuit* circuit, int type, InstanceRecord** instance, const char* name,
                          const char* modelName) {
  // Separates two failures: the named model exists but lacks the instance, or no model of that
  // name was met. Without a model name it stays false, so a miss then reports ERR_NO_MODEL.
  bool visitedNamed = false;
  for (ModelRecord* m = circuit->models[type]; m; m = m->nextModel) {
    // Names are compared as pointers, so modelName must be the very pointer stored in the record;
    // an equal text at another address does not match.
    if (modelName && m->name != modelName) continue;
    if (modelName) visitedNamed = true;
    if (InstanceRecord* i = CKTindexFindInstance(circuit, m, name)) {
      *instance = i;
      return OK;
    }
  }
  return visitedNamed ? ERR_NO_DEVICE : ERR_NO_MODEL;
}

// Sets or clears one task option bit from the low bit of a flag value.
void set_option_bit(AnalysisTask* task, uint8_t bit, const ParamValue* value) {
  // The bit is cleared first, so one routine serves both setting and resetting. Just the low bit
  // of the value counts: 1 and 3 set the option, 0 and 2 clear it. The casts bring the int results
  // of the bit operators back to eight bits.
  task->optionBits = static_cast<uint8_t>(task->optionBits & ~bit);
  if (value->iValue & 1) task->optionBits = static_cast<uint8_t>(task->optionBits | bit);
}

// Yields 1 rather than the mask itself, so a flag stored as 0x20 is still answered as 1.
int flag_of(uint8_t word, uint8_t bit) { return (word & bit) ? 1 : 0; }

constexpr UnitsCode kNone{0, 0};
constexpr UnitsCode kFlag{0x80008001u, 0};
constexpr UnitsCode kSeconds{0x400u, 0};
constexpr UnitsCode kCelsius{0x80004000u, 0};

// A real as printf's "%g" writes it, but in the "C" locale whatever the
// process locale is.
std::string g_text(double value) {
  // Six significant digits need far less than 64 characters even with sign and exponent
  // (-1.23457e-308 has 13), so the conversion cannot run out of room and its error code is not
  // tested.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  // to_chars writes no terminating zero, so the string is built from the range up to r.ptr.
  return std::string(buf, r.ptr);
}

// This and the three routines below read the globals at each call, so the constant interface
// record holds no copy of a count or list pointer that could go stale.
int device_count() { return DEVcount; }
const DeviceDescriptor* const* device_list() { return DEVices; }
int analysis_count() { return ANALYSIScount; }
const AnalysisDescriptor* const* analysis_list() { return ANALYSISlist; }

// The number of rows is repeated by hand as nodeParamCount in kSimulator; a row added here stays
// unseen by users of the record until that count is raised too.
const ParameterDescriptor kNodeParams[] = {
    {"nodeset", NODEPARAM_NODESET, 0x2004, "suggested initial voltage", kNone},
    {"ic", NODEPARAM_IC, 0x2004, "initial voltage", kNone},
    {"type", NODEPARAM_TYPE, 0x2002, "output type of equation", kNone},
};

// specialSignalCount in kSimulator repeats the length of this list and must change with it.
const char* const kSpecialSignals[] = {"time", "freq", "frequency", "temp"};

int CKTdeleteCircuitSlot(EngineCircuit* circuit) { return CKTdelete(circuit); }

// Designated initialisers must follow the member order of SimulatorInterface, so a new slot has to
// be placed here where the struct declares it. A member that is not named gets its default or zero
// value.
const SimulatorInterface kSimulator{
    .simulatorName = "Ohmrix",
    .simulatorDescription = "Ohmrix circuit simulation engine",
    .simulatorVersion = "3.1.5",
    .newCircuit = CKTinit,
    .deleteCircuit = CKTdeleteCircuitSlot,
    .newNode = CKTaddNode,
    .groundNode = CKTgroundNode,
    .bindTerminal = CKTbindTerminal,
    .findNode = CKTfindNode,
    .terminalNode = CKTterminalNode,
    .setNodeParam = CKTsetNodeParam,
    .askNode = CKTaskNode,
    .deleteNode = CKTdeleteNode,
    .newInstance = CKTaddInstance,
    .setInstanceParam = CKTsetInstParam,
    .askInstance = CKTaskInst,
    .findInstance = CKTfindInstance,
    .deleteInstance = CKTdeleteInstance,
    .newModel = CKTaddModel,
    .setModelParam = CKTsetModelParam,
    .askModel = CKTaskModel,
    .findModel = CKTfindModel,
    .deleteModel = CKTdeleteModel,
    .newTask = newTask,
    .newAnalysis = CKTaddAnalysis,
    .setAnalysisParam = CKTsetAnalysisParam,
    .askAnalysis = CKTaskAnalysis,
    .findAnalysis = CKTfindAnalysis,
    .findTask = CKTfindTask,
    .deleteTask = CKTdeleteTask,
    .runTask = CKTrunTask,
    .nonconvMessage = CKTnonconvMessage,
    .deviceCount = device_count,
    .deviceList = device_list,
    .analysisCount = analysis_count,
    .analysisList = analysis_list,
    .nodeParamCount = 3,
    .nodeParams = kNodeParams,
    .specialSignalCount = 4,
    .specialSignals = kSpecialSignals,
};

}  // namespace

// The record has internal linkage, so other source files reach it through this pointer.
const SimulatorInterface* gSimulator = &kSimulator;
// While this is null, the non-convergence report of a sweep leaves out the source values.
SweepLevelFn gSweepLevelReporter = nullptr;

// ---------------------------------------------------------------------------
// Terminals.

int CKTbindTerminal(EngineCircuit* circuit, InstanceRecord* instance, int terminal, CircuitNode* node) {
  (void)circuit;
  // The device type is reached through the instance's model, so an instance must already be
  // attached to a model before its terminals can be bound.
  if (!instance || !instance->model || !node) return ERR_BAD_VALUE;
  const DeviceDescriptor* d = device_of_type(instance->model->deviceIndex);
  if (!d) return ERR_NO_DEVICE;
  // Terminals count from 1. The number must fit both the record's array and the device: terminal 3
  // of a two-terminal device gives ERR_NO_TERMINAL and leaves the record unchanged.
  if (terminal < 1 || terminal > kMaxTerminals || terminal > d->terminalCount) return ERR_NO_TERMINAL;
  // The record keeps the node's number, not its address; CKTterminalNode turns the number back
  // into a node with CKTnodeByNumber.
  instance->terminals[terminal - 1] = node->number;
  return OK;
}

// The reverse of CKTbindTerminal. Both outputs are optional, and neither is written unless the
// terminal and its node have been found.
int CKTterminalNode(EngineCircuit* circuit, InstanceRecord* instance, int terminal, CircuitNode** node,
                    const char** name) {
  if (!circuit || !instance || !instance->model) return ERR_BAD_VALUE;
  const DeviceDescriptor* d = device_of_type(instance->model->deviceIndex);
  if (!d) return ERR_NO_DEVICE;
  if (terminal < 1 || terminal > 5 || terminal > d->terminalCount) return ERR_NO_TERMINAL;
  CircuitNode* n = CKTnodeByNumber(circuit, instance->terminals[terminal - 1]);
  // A stored number that matches no node of the circuit ends here, before either output is
  // touched.
  if (!n) return ERR_NOT_FOUND;
  if (node) *node = n;
  if (name) *name = n->name;
  return OK;
}

// ---------------------------------------------------------------------------
// Instances.

int CKTfindInstance(EngineCircuit* circuit, int* type, InstanceRecord** instance, const char* name,
                    ModelRecord* model, const char* modelName) {
  // The inputs narrow the search in a fixed order: an instance already given, then a model, then a
  // type, then every type for -1. The first that applies decides alone, so a given model makes
  // modelName and the incoming *type irrelevant.
  if (!circuit || !type || !instance) return ERR_BAD_VALUE;
  // *instance is an input as well as an output. A caller that wants a search must set it to null
  // first; otherwise the pointer is followed, the name is ignored and just the type is filled in.
  if (*instance) {
    if (!(*instance)->model) return ERR_BAD_VALUE;
    *type = (*instance)->model->deviceIndex;
    return OK;
  }
  if (model) {
    InstanceRecord* i = CKTindexFindInstance(circuit, model, name);
    if (!i) return ERR_NO_DEVICE;
    *instance = i;
    *type = model->deviceIndex;
    return OK;
  }
  if (*type >= 0 && *type < DEVcount) return find_instance_in_type(circuit, *type, instance, name, modelName);
  // -1 is the one value outside the list that asks for a search; -2 or DEVcount is an error.
  if (*type != -1) return ERR_BAD_PARAM;
  for (int t = 0; t < DEVcount && t < kMaxDeviceTypes; ++t) {
    // The code for each type is reduced to found or not found, so a search over all types ends in
    // ERR_NO_DEVICE even when the named model exists without the instance.
    if (find_instance_in_type(circuit, t, instance, name, modelName) == OK) {
      *type = t;
      return OK;
    }
  }
  *type = -1;
  return ERR_NO_DEVICE;
}

// Creates an instance under a model, or hands back the existing one of that name with ERR_EXISTS.
// Callers must therefore tell ERR_EXISTS from the other codes: with it *instance is valid, while
// after the other errors it is left as it was.
int CKTaddInstance(EngineCircuit* circuit, ModelRecord* model, InstanceRecord** instance, const char* name) {
  if (!model) return ERR_NO_MODEL;
  if (!circuit || !instance) return ERR_BAD_VALUE;
  const DeviceDescriptor* d = device_of_type(model->deviceIndex);
  if (!d) return ERR_NO_DEVICE;
  // The model's own instances, as CKTfindInstance looks them up for a model.
  if (InstanceRecord* found = CKTindexFindInstance(circuit, model, name)) {
    *instance = found;
    return ERR_EXISTS;
  }
  // A device states the size of its own, larger record. The base size is the lower limit because
  // the common fields are written below whatever the descriptor says.
  std::size_t size = d->instanceSize < sizeof(InstanceRecord) ? sizeof(InstanceRecord) : d->instanceSize;
  // The instances of a model lie side by side in creation order, so the
  // per-iteration passes walk each model's list through memory in order.
  // Device records hold doubles, integers and pointers: 8-byte slots waste
  // nothing on rounding.
  auto* i = static_cast<InstanceRecord*>(pooled_record_alloc(model->instances, size, alignof(double)));
  if (!i) return ERR_NO_MEMORY;
  i->name = name;
  i->model = model;
  // New instances go to the head of the list, so after adding a and then b the list reads b, a.
  i->nextInstance = model->instances;
  model->instances = i;
  // Lookups by name go through the index, not the list. An instance linked but not entered here
  // would not be found, and a second one of the same name could be made.
  CKTindexAddInstance(circuit, i);
  *instance = i;
  return OK;
}

// Single instances cannot be removed through the interface; CKTdeleteModel releases them together
// with their model.
int CKTdeleteInstance() { return ERR_UNSUPPORTED; }

// ---------------------------------------------------------------------------
// Models.

int CKTfindModel(EngineCircuit* circuit, int* type, ModelRecord** model, const char* name) {
  // Works like CKTfindInstance: a model already given is answered with its type, a valid type
  // limits the search, and -1 tries the types in ascending order and stops at the first match. On
  // a miss neither output is changed.
  if (!circuit || !type || !model) return ERR_BAD_VALUE;
  // As with instances, *model must be null on entry for the name to be looked up at all.
  if (*model) {
    *type = (*model)->deviceIndex;
    return OK;
  }
  if (*type >= 0 && *type < DEVcount) {
    ModelRecord* m = CKTindexFindModel(circuit, *type, name);
    if (!m) return ERR_NO_MODEL;
    *model = m;
    return OK;
  }
  if (*type != -1) return ERR_BAD_PARAM;
  for (int t = 0; t < DEVcount && t < kMaxDeviceTypes; ++t) {
    if (ModelRecord* m = CKTindexFindModel(circuit, t, name)) {
      *model = m;
      *type = t;
      return OK;
    }
  }
  return ERR_NO_MODEL;
}

// The name has to be new within its own type; two types may each hold a model of the same name.
// With type -1 an existing model of any type is returned with ERR_EXISTS, but nothing can be
// created and a miss gives ERR_BAD_PARAM.
int CKTaddModel(EngineCircuit* circuit, int type, ModelRecord** model, const char* name) {
  if (!circuit || !model) return ERR_BAD_VALUE;
  // Must start as null, since CKTfindModel takes a non-null pointer as the answer and skips the
  // search.
  ModelRecord* found = nullptr;
  // A copy, because CKTfindModel overwrites the type it is given when it searches with -1, and the
  // caller's value is needed below.
  int searched = type;
  int code = CKTfindModel(circuit, &searched, &found, name);
  if (code == OK) {
    *model = found;
    return ERR_EXISTS;
  }
  // ERR_NO_MODEL is the result that means the name is free. Others, such as ERR_BAD_PARAM for type
  // -5, go back to the caller.
  if (code != ERR_NO_MODEL) return code;
  // A model is only made for a type of the list (a search over all types, -1,
  // names none).
  const DeviceDescriptor* d = device_of_type(type);
  if (!d) return ERR_BAD_PARAM;
  // At least the base record is allocated, because the header fields are written next.
  std::size_t size = d->modelSize < sizeof(ModelRecord) ? sizeof(ModelRecord) : d->modelSize;
  auto* m = static_cast<ModelRecord*>(checked_alloc(size));
  if (!m) return ERR_NO_MEMORY;
  m->deviceIndex = type;
  m->name = name;
  m->nextModel = circuit->models[type];
  circuit->models[type] = m;
  // Enters the model for CKTindexFindModel, on which the duplicate test above depends.
  CKTindexAddModel(circuit, m);
  *model = m;
  return OK;
}

int CKTdeleteModel(EngineCircuit* circuit, ModelRecord* model) {
  // Deleting nothing counts as success, so a null circuit or model returns OK. The range test
  // protects the indexing of circuit->models below.
  if (!circuit || !model || model->deviceIndex < 0 || model->deviceIndex >= kMaxDeviceTypes) return OK;
  // Walks the links rather than the models, so removing the head of the list and removing a later
  // entry are the same assignment.
  ModelRecord** link = &circuit->models[model->deviceIndex];
  while (*link && *link != model) link = &(*link)->nextModel;
  // A model that is not in this circuit's list is left alone and is not freed.
  if (!*link) return OK;
  *link = model->nextModel;
  // The index entry goes while the model and its instances still exist; afterwards it would refer
  // to freed records.
  CKTindexDropModel(circuit, model);
  // The front end and its deleteUid routine are both optional; without them the records are freed
  // and the names are not handed back.
  bool canDelete = gFrontEnd && gFrontEnd->deleteUid;
  for (InstanceRecord* i = model->instances; i;) {
    // Read before the record is freed, since the link lies inside it.
    InstanceRecord* next = i->nextInstance;
    // The name is handed back first because it is read from the record freed next.
    if (canDelete) (void)gFrontEnd->deleteUid(circuit, i->name, UID_INSTANCE);
    (void)checked_free(i);
    i = next;
  }
  if (canDelete) (void)gFrontEnd->deleteUid(circuit, model->name, UID_MODEL);
  (void)checked_free(model);
  return OK;
}

// ---------------------------------------------------------------------------
// Tasks and analyses.

int newTask(AnalysisTask** task, const char* name) {
  // Makes a task filled with the default options. The job list and the option name are not
  // assigned, so this relies on checked_alloc returning zeroed memory; CKTdeleteTask and
  // CKTfindAnalysis walk that list up to a null.
  if (!task) return ERR_BAD_VALUE;
  auto* t = static_cast<AnalysisTask*>(checked_alloc(sizeof(AnalysisTask)));
  if (!t) return ERR_NO_MEMORY;
  t->type = ANALYSIS_OPTIONS;
  t->taskName = name;
  // Kelvin: 300.15 is 27 degrees Celsius.
  t->temperature = 300.15;
  t->nominalTemperature = 300.15;
  t->maxOrder = 2;
  t->method = METHOD_TRAPEZOIDAL;
  t->bypass = 0;
  t->itl1 = 100;
  t->itl2 = 50;
  t->itl4 = 10;
  t->srcSteps = 10;
  t->gminSteps = 50;
  t->minBreak = 0.0;
  t->abstol = 1e-12;
  t->pivtol = 1e-13;
  t->pivrel = 1e-3;
  t->reltol = 1e-3;
  t->chgtol = 1e-14;
  t->vntol = 1e-6;
  t->gmin = 1e-12;
  t->minStep = 0.0;
  t->trtol = 7.0;
  t->defl = 1e-4;
  t->defw = 1e-4;
  t->defad = 0.0;
  t->defas = 0.0;
  t->optionBits = TASK_KEEPOPINFO;
  // The low bit of the global is sampled once, at creation. A later change of it does not reach
  // this task, though the singleprecision option can still set or clear the bit.
  if (gSinglePrecision.load() & 1) t->optionBits |= TASK_SINGLEPRECISION;
  *task = t;
  return OK;
}

int CKTaddAnalysis(int type, const char* name, AnalysisJob** job, AnalysisTask* task) {
  if (!task || !job) return ERR_BAD_VALUE;
  // The options are not a separate job: the task itself is returned as the job, so setting options
  // writes straight into it. It is not put on its own job list, and asking again merely renames
  // it.
  if (type == ANALYSIS_OPTIONS) {
    task->name = name;
    task->type = ANALYSIS_OPTIONS;
    *job = task;
    return OK;
  }
  const AnalysisDescriptor* a = analysis_of_type(type);
  if (!a) return ERR_NO_ANALYSIS;
  // Each analysis has its own job record that begins with the common part, hence the lower limit.
  std::size_t size = a->jobSize < sizeof(AnalysisJob) ? sizeof(AnalysisJob) : a->jobSize;
  auto* j = static_cast<AnalysisJob*>(checked_alloc(size));
  if (!j) return ERR_NO_MEMORY;
  j->type = type;
  j->name = name;
  // The newest job becomes the head. Names are not checked for duplicates, and CKTfindAnalysis
  // returns the latest job of a given name.
  j->nextJob = task->jobs;
  task->jobs = j;
  *job = j;
  return OK;
}

// Dispatches on the job's own type. The circuit and the value are passed on untested, so checking
// them is left to the analysis; OPTparam, for instance, ignores the circuit and rejects a null
// value.
int CKTsetAnalysisParam(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value) {
  if (!job) return ERR_BAD_VALUE;
  const AnalysisDescriptor* a = analysis_of_type(job->type);
  if (!a || !a->set) return ERR_BAD_PARAM;
  return a->set(circuit, job, id, value);
}

int CKTaskAnalysis(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value) {
  if (!job) return ERR_BAD_VALUE;
  const AnalysisDescriptor* a = analysis_of_type(job->type);
  if (!a || !a->ask) return ERR_BAD_PARAM;
  return a->ask(circuit, job, id, value);
}

int CKTfindAnalysis(EngineCircuit* circuit, int type, AnalysisJob** job, const char* name, AnalysisTask* task) {
  (void)circuit;
  (void)type;
  if (!task || !job || !name) return ERR_NOT_FOUND;
  for (AnalysisJob* j = task->jobs; j; j = j->nextJob) {
    // Names are compared as text here, unlike model names in find_instance_in_type, so the
    // caller's string may lie anywhere. Jobs without a name are skipped.
    if (j->name && std::strcmp(j->name, name) == 0) {
      *job = j;
      return OK;
    }
  }
  return ERR_NOT_FOUND;
}

int CKTfindTask() { return ERR_UNSUPPORTED; }

int CKTdeleteTask(EngineCircuit* circuit, AnalysisTask* task) {
  if (!task) return OK;
  // A circuit must not keep pointing at a job that is gone.
  for (AnalysisJob* j = task->jobs; j;) {
    // Saved before the job that holds the link is freed.
    AnalysisJob* next = j->nextJob;
    if (circuit && circuit->currentJob == j) circuit->currentJob = nullptr;
    (void)checked_free(j);
    j = next;
  }
  // The task can itself be the current job, since CKTaddAnalysis hands it out as the options job,
  // and the loop over the list does not meet it.
  if (circuit && circuit->currentJob == task) circuit->currentJob = nullptr;
  (void)checked_free(task);
  return OK;
}

// ---------------------------------------------------------------------------
// Non-convergence report.

char* CKTnonconvMessage(EngineCircuit* circuit, const char* text) {
  // Without a current job there is no analysis to report on, and the caller gets null. Otherwise
  // the result is a new block from checked_alloc that the caller owns.
  if (!circuit || !circuit->currentJob) return nullptr;
  const AnalysisJob* job = circuit->currentJob;
  const AnalysisDescriptor* a = analysis_of_type(job->type);
  const char* analysisName = a && a->name ? a->name : "";
  // Composed without a fixed-size buffer: long analysis texts and deep
  // subcircuit node names are reported in full.
  std::string report;
  report += analysisName;
  report += ":\t";
  if (text && *text) {
    report += text;
    report += "; ";
  }
  // An unknown analysis type is treated like an analysis without a domain: the position is left
  // out and the trouble spot is still reported.
  switch (a ? a->domain : DOMAIN_NONE) {
    case DOMAIN_TIME:
      // The exact comparison singles out the first point, where a time and step would say little.
      // Later points read, for example, "time = 1e-06, timestep = 1e-09: ".
      if (circuit->time == 0.0) report += "initial timepoint: ";
      else report += "time = " + g_text(circuit->time) + ", timestep = " + g_text(circuit->step) + ": ";
      break;
    case DOMAIN_FREQUENCY:
      // omega is in radians per second and the report in hertz: 6283.19 is printed as 1000.
      report += "frequency = " + g_text(circuit->omega / (2.0 * kPi)) + ": ";
      break;
    case DOMAIN_SWEEP:
      if (gSweepLevelReporter) {
        const char* source = nullptr;
        double value = 0.0;
        // The reporter is asked for level 0, 1 and so on until it returns false, so it must do so
        // after the last nested source. Two levels give " v1 = 5:  v2 = 0.1: ".
        for (int level = 0; gSweepLevelReporter(job, level, &source, &value); ++level) {
          report += std::string(" ") + (source ? source : "") + " = " + g_text(value) + ": ";
        }
      }
      break;
    default:
      break;
  }
  // A recorded node takes precedence over a recorded instance. Node number 0 means that none was
  // recorded.
  if (circuit->troubleNode) {
    report += std::string("trouble with node \"") + CKTnameOfNode(circuit, circuit->troubleNode) + "\"\n";
  } else if (circuit->troubleInstance) {
    const InstanceRecord* i = circuit->troubleInstance;
    const char* modelName = i->model && i->model->name ? i->model->name : "";
    report += std::string("trouble with ") + modelName + "-instance " + (i->name ? i->name : "") + "\n";
  } else {
    report += "cause unrecorded.\n";
  }
  // The text is copied out of the local string, which dies on return; the extra byte holds the
  // terminating zero.
  auto* out = static_cast<char*>(checked_alloc(report.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, report.c_str(), report.size() + 1);
  return out;
}

// ---------------------------------------------------------------------------
// The "options" analysis.

const ParameterDescriptor OPTtable[kOptionCount] = {
    {"noopiter", 39, 0x2001, "Go directly to gmin stepping", kFlag},
    {"gmin", 1, 0x2004, "Minimum conductance", {0xc08u, 0x4080000u}},
    {"reltol", 2, 0x2004, "Relative error tolerence", kNone},
    {"abstol", 3, 0x2004, "Absolute error tolerence", {0x4u, 0}},
    {"vntol", 4, 0x2004, "Voltage error tolerence", {0x4080000u, 0xc04u}},
    {"trtol", 5, 0x2004, "Truncation error overestimation factor", kNone},
    {"chgtol", 6, 0x2004, "Charge error tolerence", {0x404u, 0}},
    {"pivtol", 7, 0x2004, "Minimum acceptable pivot", kNone},
    {"pivrel", 8, 0x2004, "Minimum acceptable ratio of pivot", kNone},
    {"tnom", 9, 0x3004, "Nominal temperature", kCelsius},
    {"temp", 33, 0x3004, "Operating temperature", kCelsius},
    {"itl1", 10, 0x2002, "DC iteration limit", kNone},
    {"itl2", 11, 0x2002, "DC transfer curve iteration limit", kNone},
    {"itl3", 12, 0x2, "Lower transient iteration limit", kNone},
    {"itl4", 13, 0x2002, "Upper transient iteration limit", kNone},
    {"itl5", 14, 0x2, "Total transient iteration limit", kNone},
    {"itl6", 36, 0x2002, "number of source steps", kNone},
    {"srcsteps", 36, 0x2002, "number of source steps", kNone},
    {"gminsteps", 37, 0x2002, "number of Gmin steps", kNone},
    {"acct", 0, 0x1, "Print accounting", kFlag},
    {"list", 0, 0x1, "Print a listing", kFlag},
    {"nomod", 0, 0x1, "Don't print a model summary", kFlag},
    {"nopage", 0, 0x1, "Don't insert page breaks", kFlag},
    {"node", 0, 0x1, "Print a node connection summary", kFlag},
    {"opts", 0, 0x1, "Print a list of the options", kFlag},
    {"oldlimit", 34, 0x2001, "use SPICE2 MOSFET limiting", kFlag},
    {"numdgt", 0, 0x2, "Set number of digits printed", kNone},
    {"cptime", 0, 0x4, "Total cpu time in seconds", kSeconds},
    {"limtim", 0, 0x2, "Time to reserve for output", kNone},
    {"limpts", 0, 0x2, "Maximum points per analysis", kNone},
    {"lvlcod", 0, 0x2, "Generate machine code", kNone},
    {"lvltim", 0, 0x2, "Type of timestep control", kNone},
    {"method", 42, 0x2020, "Integration method", kNone},
    {"maxord", 20, 0x2002, "Maximum integration order", kNone},
    {"defl", 15, 0x2004, "Default MOSfet length", kNone},
    {"defw", 16, 0x2004, "Default MOSfet width", kNone},
    {"minbreak", 38, 0x2004, "Minimum time between breakpoints", kNone},
    {"defad", 17, 0x2004, "Default MOSfet area of drain", kNone},
    {"defas", 18, 0x2004, "Default MOSfet area of source", kNone},
    {"bypass", 19, 0x2002, "Allow bypass of unchanging elements", kNone},
    {"totiter", 21, 0x1002, "Total iterations", kNone},
    {"traniter", 22, 0x1002, "Transient iterations", kNone},
    {"equations", 40, 0x1002, "Circuit Equations", kNone},
    {"tranpoints", 23, 0x1002, "Transient timepoints", kNone},
    {"accept", 24, 0x1002, "Accepted timepoints", kNone},
    {"rejected", 25, 0x1002, "Rejected timepoints", kNone},
    {"time", 26, 0x1004, "Total Analysis Time", kSeconds},
    {"trantime", 27, 0x1004, "Transient time", kSeconds},
    {"reordertime", 41, 0x1004, "matrix reordering time", kSeconds},
    {"lutime", 29, 0x1004, "L-U decomposition time", kSeconds},
    {"solvetime", 30, 0x1004, "Matrix solve time", kSeconds},
    {"tranlutime", 31, 0x1004, "transient L-U decomp time", kSeconds},
    {"transolvetime", 32, 0x1004, "Transient solve time", kSeconds},
    {"trancuriters", 35, 0x1002, "Transient iters per point", kNone},
    {"loadtime", 28, 0x1004, "Load time", kSeconds},
    {"trytocompact", 43, 0x2001, "Try compaction for LTRA lines", kFlag},
    {"badmos3", 44, 0x2001, "use old mos3 model (discontinuous with respect to kappa)", kFlag},
    {"keepopinfo", 45, 0x2002, "Reuse operating point when sweeping a parameter", kFlag},
    {"singleprecision", 46, 0x2002, "Data in saved file is single precision", kFlag},
};
// The table is declared with the same constant as its size, so a surplus row does not compile,
// while a missing one leaves an empty row at the end that is still counted.
const int OPTcount = kOptionCount;

// Writes to the task, whereas OPTask reads the circuit. A value set here is therefore not visible
// to OPTask until it has been carried over to the circuit.
int OPTparam(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value) {
  (void)circuit;
  // The type test has to come before the cast: a job of another analysis is a different, possibly
  // smaller record.
  if (!job || !value || job->type != ANALYSIS_OPTIONS) return ERR_BAD_VALUE;
  auto* task = static_cast<AnalysisTask*>(job);
  switch (id) {
    case 39: set_option_bit(task, TASK_NOOPITER, value); return OK;
    case 1: task->gmin = value->rValue; return OK;
    case 2: task->reltol = value->rValue; return OK;
    case 3: task->abstol = value->rValue; return OK;
    case 4: task->vntol = value->rValue; return OK;
    case 5: task->trtol = value->rValue; return OK;
    case 6: task->chgtol = value->rValue; return OK;
    case 7: task->pivtol = value->rValue; return OK;
    case 8: task->pivrel = value->rValue; return OK;
    case 9: task->nominalTemperature = value->rValue + kKelvinOffset; return OK;
    case 33: task->temperature = value->rValue + kKelvinOffset; return OK;
    case 10: task->itl1 = value->iValue; return OK;
    case 11: task->itl2 = value->iValue; return OK;
    case 12: return OK;  // itl3: accepted, no effect
    case 13: task->itl4 = value->iValue; return OK;
    case 14: return OK;  // itl5: accepted, no effect
    // Two table names, itl6 and srcsteps, share this id, so whichever is set last wins.
    case 36: task->srcSteps = value->iValue; return OK;
    case 37: task->gminSteps = value->iValue; return OK;
    case 34: set_option_bit(task, TASK_OLDLIMIT, value); return OK;
    case 42: {
      const char* s = value->sValue;
      // The first four letters suffice, so "trap" and "trapezoidal" both match, while "gear" must
      // match exactly. Case matters: "Gear" gives ERR_METHOD and the method set before stays in
      // force.
      if (s && std::strncmp(s, "trap", 4) == 0) {
        task->method = METHOD_TRAPEZOIDAL;
        return OK;
      }
      if (s && std::strcmp(s, "gear") == 0) {
        task->method = METHOD_GEAR;
        return OK;
      }
      return ERR_METHOD;
    }
    case 20: task->maxOrder = value->iValue; return OK;
    case 15: task->defl = value->rValue; return OK;
    case 16: task->defw = value->rValue; return OK;
    case 38: task->minBreak = value->rValue; return OK;
    case 17: task->defad = value->rValue; return OK;
    case 18: task->defas = value->rValue; return OK;
    case 19: task->bypass = value->iValue; return OK;
    case 43: set_option_bit(task, TASK_TRYTOCOMPACT, value); return OK;
    case 44: set_option_bit(task, TASK_BADMOS3, value); return OK;
    case 45: set_option_bit(task, TASK_KEEPOPINFO, value); return OK;
    case 46: set_option_bit(task, TASK_SINGLEPRECISION, value); return OK;
    // Reached by the statistics, which can be asked but not set, and by table rows with id 0 such
    // as acct and list.
    default: return -1;
  }
}

// Answers from the circuit's current values and run counters; the job is ignored, so any job, even
// null, gives the same answer.
int OPTask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value) {
  (void)job;
  if (!circuit || !value) return ERR_BAD_VALUE;
  const RunStatistics* st = circuit->stats;
  // Both helpers take a pointer to a member so that the null test is written once: a circuit
  // without statistics answers 0 instead of following a null pointer.
  auto stat_int = [st](int32_t RunStatistics::*field) { return st ? st->*field : 0; };
  auto stat_real = [st](double RunStatistics::*field) { return st ? st->*field : 0.0; };
  switch (id) {
    case 39: value->iValue = flag_of(circuit->flags, CKTFLAG_NOOPITER); return OK;
    case 1: value->rValue = circuit->gmin; return OK;
    case 2: value->rValue = circuit->reltol; return OK;
    case 3: value->rValue = circuit->abstol; return OK;
    case 4: value->rValue = circuit->vntol; return OK;
    case 5: value->rValue = circuit->trtol; return OK;
    case 6: value->rValue = circuit->chgtol; return OK;
    case 7: value->rValue = circuit->pivtol; return OK;
    case 8: value->rValue = circuit->pivrel; return OK;
    case 9: value->rValue = circuit->nominalTemperature - kKelvinOffset; return OK;
    case 33: value->rValue = circuit->temperature - kKelvinOffset; return OK;
    case 10: value->iValue = circuit->dcIterLimit; return OK;
    case 11: value->iValue = circuit->dcSweepIterLimit; return OK;
    case 13: value->iValue = circuit->tranIterLimit; return OK;
    case 36: value->iValue = circuit->sourceSteps; return OK;
    case 37: value->iValue = circuit->gminSteps; return OK;
    case 34: value->iValue = flag_of(circuit->flags, CKTFLAG_OLDLIMIT); return OK;
    // The answer is a string literal that the caller must not free or change. Any method other
    // than gear reads back as "trap", so "trapezoidal" is not returned in the form it was set.
    case 42: value->sValue = circuit->method == METHOD_GEAR ? "gear" : "trap"; return OK;
    case 20: value->iValue = circuit->maxOrder; return OK;
    case 15: value->rValue = circuit->defaultL; return OK;
    case 16: value->rValue = circuit->defaultW; return OK;
    case 38: value->rValue = circuit->minBreak; return OK;
    case 17: value->rValue = circuit->defaultAD; return OK;
    case 18: value->rValue = circuit->defaultAS; return OK;
    case 19: value->iValue = circuit->bypass; return OK;
    case 21: value->iValue = stat_int(&RunStatistics::totalIterations); return OK;
    case 22: value->iValue = stat_int(&RunStatistics::tranIterations); return OK;
    case 40: value->iValue = circuit->nextEquation; return OK;
    case 23: value->iValue = stat_int(&RunStatistics::tranPoints); return OK;
    case 24: value->iValue = stat_int(&RunStatistics::acceptedPoints); return OK;
    case 25: value->iValue = stat_int(&RunStatistics::rejectedPoints); return OK;
    case 26: value->rValue = stat_real(&RunStatistics::analysisTime); return OK;
    case 27: value->rValue = stat_real(&RunStatistics::tranTime); return OK;
    case 41: value->rValue = stat_real(&RunStatistics::reorderTime); return OK;
    case 29: value->rValue = stat_real(&RunStatistics::factorTime); return OK;
    case 30: value->rValue = stat_real(&RunStatistics::solveTime); return OK;
    case 31: value->rValue = stat_real(&RunStatistics::tranFactorTime); return OK;
    case 32: value->rValue = stat_real(&RunStatistics::tranSolveTime); return OK;
    case 35:
      // Iterations since the count was last marked: a total of 120 with a mark at 100 gives 20.
      value->iValue = stat_int(&RunStatistics::totalIterations) - stat_int(&RunStatistics::pointIterationStart);
      return OK;
    case 28: value->rValue = stat_real(&RunStatistics::loadTime); return OK;
    // The circuit spreads its options over two words: these four are in optionFlags, while
    // noopiter and oldlimit are in flags.
    case 43: value->iValue = flag_of(circuit->optionFlags, OPTFLAG_TRYTOCOMPACT); return OK;
    case 44: value->iValue = flag_of(circuit->optionFlags, OPTFLAG_BADMOS3); return OK;
    case 45: value->iValue = flag_of(circuit->optionFlags, OPTFLAG_KEEPOPINFO); return OK;
    case 46: value->iValue = flag_of(circuit->optionFlags, OPTFLAG_SINGLEPRECISION); return OK;
    // Also the answer for itl3 and itl5 (ids 12 and 14), which OPTparam accepts without storing,
    // so there is nothing to read back.
    default: return -1;
  }
}
