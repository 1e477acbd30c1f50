// Kit capacitor: charge state integration, small-signal admittance and the
// truncation-error step limit of a linear capacitance.
#include "tests/kit/kit_cap.h"

#include "kernel/errors.h"
#include "kernel/integrate.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/stamp.h"

namespace kit {

namespace {

// Models a linear capacitor through two state slots, the charge and, right after it, the current.
// Set-up reserves the slots and fetches four matrix elements; a transient load turns voltage into
// charge, lets the kernel integrate it into a conductance and a current, and stamps both. The
// small-signal load and the step limit work on the same elements and slots, so they need set-up to
// have run.
int cSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit*, int* stateCount) {
  return DEVforEach<KitC>(models, [&](KitC* in) -> int {
    in->stateOffset = *stateCount;
    *stateCount += 2;   // charge and current
    const int a = in->terminals[0], b = in->terminals[1];
    in->pp = MATelement(matrix, a, a);
    in->pn = MATelement(matrix, a, b);
    in->np = MATelement(matrix, b, a);
    in->nn = MATelement(matrix, b, b);
    return (in->pp && in->pn && in->np && in->nn) ? int{OK} : int{ERR_NO_MEMORY};
  });
}

// Open in DC; in a transient the companion model geq, ceq of the charge.
int cLoad(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  if (!(mode & (RUN_TRAN | RUN_AC | RUN_TRANOP))) return OK;
  return DEVforEach<KitC>(models, [&](KitC* in) -> int {
    const int a = in->terminals[0], b = in->terminals[1];
    const int q = in->stateOffset;
    // The initial voltage counts only at the start, in the transient operating point or the first
    // transient load; later loads read the node voltages even under RUN_UIC.
    const bool useIc = (mode & RUN_UIC) && (mode & (INIT_TRAN | RUN_TRANOP));
    const double v = useIc ? in->ic : circuit->solution[a] - circuit->solution[b];
    double* s0 = circuit->states[0];
    s0[q] = in->c * v;
    // A transient operating point gets this far to record its charge, then leaves without
    // stamping, so the capacitor is still open there.
    if (!(mode & (RUN_TRAN | RUN_AC))) return OK;
    // The first step has no past charge, so the present one stands in for it. With c = 1e-6 and v
    // = 5 both slots hold 5e-6 and the charge difference is zero.
    if (mode & INIT_TRAN) circuit->states[1][q] = s0[q];
    double geq = 0.0, ceq = 0.0;
    if (const int rc = NIintegrateState(circuit, &geq, &ceq, in->c, q)) return rc;
    // Must follow the integration, which supplies the current in slot q + 1.
    if (mode & INIT_TRAN) circuit->states[1][q + 1] = s0[q + 1];
    *in->pp += geq;
    *in->nn += geq;
    *in->pn -= geq;
    *in->np -= geq;
    // ceq counts as current leaving a and entering b, hence the opposite signs.
    circuit->rhs[a] -= ceq;
    circuit->rhs[b] += ceq;
    return OK;
  });
}

// Admittance j omega c on the imaginary parts.
int cAcLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitC>(models, [&](KitC* in) -> int {
    const double y = circuit->omega * in->c;
    // Index 0 of an element is its real part and index 1 its imaginary part; omega = 1000 and c =
    // 1e-6 add 1e-3 here.
    in->pp[1] += y;
    in->nn[1] += y;
    in->pn[1] -= y;
    in->np[1] -= y;
    return OK;
  });
}

int cTrunc(ModelRecord* models, EngineCircuit* circuit, double* limit) {
  return DEVforEach<KitC>(models, [&](KitC* in) -> int {
    CKTtruncError(in->stateOffset, circuit, limit);
    return OK;
  });
}

void cDestroy(ModelRecord** list) { DEVdestroyList(list); }

const char* const kTerminals[] = {"a", "b"};

const DeviceDescriptor kCapacitor{
    .name = "KitC", .description = "Kit capacitor", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTerminals, .cardLetter = 'c', .load = cLoad, .setup = cSetup, .trunc = cTrunc,
    .acLoad = cAcLoad, .destroy = cDestroy, .instanceSize = sizeof(KitC)};

}  // namespace

const DeviceDescriptor& kitCapacitor() { return kCapacitor; }

// The name is kept as the pointer passed in, so its text must outlive the instance. The initial
// voltage is not a parameter; a caller that wants one sets ic on the returned record.
KitC* addKitCapacitor(EngineCircuit* circuit, int typeIndex, const char* name, int a, int b, double c) {
  ModelRecord*& models = circuit->models[typeIndex];
  if (!models) {
    models = static_cast<ModelRecord*>(checked_alloc(sizeof(ModelRecord)));
    models->deviceIndex = typeIndex;
    models->name = "KitC_model";
  }
  auto* in = static_cast<KitC*>(checked_alloc(sizeof(KitC)));
  in->model = models;
  in->name = name;
  in->terminals[0] = a;
  in->terminals[1] = b;
  in->c = c;
  InstanceRecord** tail = &models->instances;
  while (*tail) tail = &(*tail)->nextInstance;
  *tail = in;
  return in;
}

}  // namespace kit
