// The kit's device routines and descriptors: conductance, ideal voltage and
// current sources, exponential junction and the scripted trap.
#include "tests/kit/kit.h"

#include <cmath>
#include <cstring>

#include "kernel/devsup.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/stamp.h"

namespace kit {

// Supplies the routines the kernel calls for the kit's devices and gathers them into descriptors
// and one ordered list. Set-up keeps matrix element pointers in the instances, and loads add
// conductances through them and currents into rhs, so both must be cleared before each pass. The
// junction hands its voltage, current and conductance from load to convergence test through state
// slots. The traps share this one object, which a test fills with a script and reads back as a
// log.
TrapScript gTrap;

namespace {

void destroyAll(ModelRecord** list) { DEVdestroyList(list); }

// Four slots of a two-terminal conductance stamp.
[[nodiscard]] int makeQuad(SparseMatrix* matrix, int a, int b, double** pp, double** pn, double** np,
                           double** nn) {
  *pp = MATelement(matrix, a, a);
  *pn = MATelement(matrix, a, b);
  *np = MATelement(matrix, b, a);
  *nn = MATelement(matrix, b, b);
  // A single missing element fails set-up, which is why the load routines use the pointers without
  // checking them.
  return (*pp && *pn && *np && *nn) ? int{OK} : int{ERR_NO_MEMORY};
}

// Each row sums to zero, so the current depends only on the voltage difference. Adding instead of
// assigning lets parallel devices share elements: 1e-3 and 2e-3 between the same nodes leave 3e-3.
void stampQuad(double* pp, double* pn, double* np, double* nn, double g) {
  *pp += g;
  *nn += g;
  *pn -= g;
  *np -= g;
}

// ---------------------------------------------------------------------------
// Conductance.

int gParam(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  if (id != 1) return ERR_BAD_PARAM;
  static_cast<KitG*>(instance)->g = value->rValue;
  return OK;
}

int gSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit*, int*) {
  return DEVforEach<KitG>(models, [&](KitG* in) -> int {
    return makeQuad(matrix, in->terminals[0], in->terminals[1], &in->pp, &in->pn, &in->np, &in->nn);
  });
}

int gLoad(ModelRecord* models, EngineCircuit*) {
  return DEVforEach<KitG>(models, [](KitG* in) -> int {
    stampQuad(in->pp, in->pn, in->np, in->nn, in->g);
    return OK;
  });
}

// The small-signal stamp is the same real conductance.
int gAcLoad(ModelRecord* models, EngineCircuit* circuit) { return gLoad(models, circuit); }

// ---------------------------------------------------------------------------
// Voltage source.

int vParam(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  if (id != 1) return ERR_BAD_PARAM;
  static_cast<KitV*>(instance)->volts = value->rValue;
  return OK;
}

int vSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int*) {
  return DEVforEach<KitV>(models, [&](KitV* in) -> int {
    // The branch equation is made once. A repeated set-up finds a non-zero number and only fetches
    // the elements again, until vUnsetup puts it back to 0.
    if (in->branch == 0) {
      CircuitNode* node = nullptr;
      if (const int rc = CKTaddCurrentEq(circuit, &node, in->name, "branch")) return rc;
      in->branch = node->number;
    }
    const int p = in->terminals[0], n = in->terminals[1], b = in->branch;
    // Column b feeds the branch current into the rows of the two nodes; row b holds the equation
    // V(p) - V(n) = source value.
    in->pb = MATelement(matrix, p, b);
    in->nb = MATelement(matrix, n, b);
    in->bp = MATelement(matrix, b, p);
    in->bn = MATelement(matrix, b, n);
    return (in->pb && in->nb && in->bp && in->bn) ? int{OK} : int{ERR_NO_MEMORY};
  });
}

int vUnsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitV>(models, [&](KitV* in) -> int {
    // Zero means no equation was made, so a source that was never set up is passed over; the reset
    // lets the next vSetup make a new one.
    if (in->branch != 0) CKTunlinkNode(circuit, in->branch);
    in->branch = 0;
    return OK;
  });
}

int vLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitV>(models, [&](KitV* in) -> int {
    *in->pb += 1.0;
    *in->nb -= 1.0;
    *in->bp += 1.0;
    *in->bn -= 1.0;
    // Only the right side is scaled: 5 V at a source factor of 0.5 makes row b read V(p) - V(n) =
    // 2.5, with the matrix entries unchanged.
    circuit->rhs[in->branch] += in->volts * circuit->sourceFactor;
    return OK;
  });
}

// Small signal: the source value is the AC magnitude (phase 0).
int vAcLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitV>(models, [&](KitV* in) -> int {
    *in->pb += 1.0;
    *in->nb -= 1.0;
    *in->bp += 1.0;
    *in->bn -= 1.0;
    // The source factor is left out, so source stepping does not scale the AC drive.
    circuit->rhs[in->branch] += in->volts;
    return OK;
  });
}

int vFindBranch(EngineCircuit*, ModelRecord* models, const char* name) {
  int found = 0;
  (void)DEVforEach<KitV>(models, [&](KitV* in) -> int {
    // The walk goes on after a match, and the test for 0 keeps the first branch found. The result
    // is 0 when no name matches or the matching source has no branch yet.
    if (found == 0 && std::strcmp(in->name, name) == 0) found = in->branch;
    return OK;
  });
  return found;
}

// ---------------------------------------------------------------------------
// Current source.

int iParam(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  if (id != 1) return ERR_BAD_PARAM;
  static_cast<KitI*>(instance)->amps = value->rValue;
  return OK;
}

int iLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitI>(models, [&](KitI* in) -> int {
    const double amps = in->amps * circuit->sourceFactor;
    // 1 mA from ground into a node with 1 kilohm to ground therefore raises that node to +1 V.
    circuit->rhs[in->terminals[0]] -= amps;
    circuit->rhs[in->terminals[1]] += amps;
    return OK;
  });
}

// ---------------------------------------------------------------------------
// Junction.

int dParam(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  KitD* in = static_cast<KitD*>(instance);
  switch (id) {
    case 1: in->is = value->rValue; return OK;
    case 2: in->n = value->rValue; return OK;
    case 3: in->off = value->iValue; return OK;
    default: return ERR_BAD_PARAM;
  }
}

int dSetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit*, int* stateCount) {
  return DEVforEach<KitD>(models, [&](KitD* in) -> int {
    // Takes the first of three consecutive slots before moving the count on: of two junctions
    // starting from 0, the second gets offset 3.
    in->stateOffset = *stateCount;
    *stateCount += 3;
    return makeQuad(matrix, in->terminals[0], in->terminals[1], &in->pp, &in->pn, &in->np, &in->nn);
  });
}

double emissionVoltage(const EngineCircuit* circuit, const KitD* in) {
  // The circuit's own thermal voltage wins when it is set; otherwise it is computed from the
  // temperature.
  const double vt = circuit->thermalVoltage != 0 ? circuit->thermalVoltage
                                                 : circuit->temperature * kBoltzmannOverCharge;
  return in->n * vt;
}

int dLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitD>(models, [&](KitD* in) -> int {
    const double vte = emissionVoltage(circuit, in);
    // The voltage from which limiting matters, also used as the starting guess. With vte = 0.02585
    // and is = 1e-14 it is about 0.73 V.
    const double vcrit = vte * std::log(vte / (std::sqrt(2.0) * in->is));
    double* state = circuit->states[0] + in->stateOffset;
    const int p = in->terminals[0], n = in->terminals[1];
    double vd;
    // The first load has no useful solution yet, so it starts at vcrit, or at 0 for a junction
    // marked off. During INIT_FIX only the junctions marked off are still held at 0.
    if ((circuit->mode & INIT_JUNCTION) || ((circuit->mode & INIT_FIX) && in->off)) {
      vd = in->off ? 0.0 : vcrit;
    } else {
      vd = circuit->solution[p] - circuit->solution[n];
      int limited = 0;
      // state[0] still holds the voltage used by the previous load, so it must be read before it
      // is overwritten below.
      vd = DEVlimitJunction(vd, state[0], vte, vcrit, &limited);
      if (limited) {
        // A limited voltage differs from the one the solver found, so this iteration must not
        // count as converged.
        circuit->nonConvergence++;
        circuit->troubleInstance = in;
      }
    }
    // At vd = 0 the current is 0 but the conductance is is / vte + gmin; the gmin term keeps it
    // above zero under strong reverse bias as well.
    const double ex = std::exp(vd / vte);
    const double id = in->is * (ex - 1.0) + circuit->gmin * vd;
    const double gd = in->is * ex / vte + circuit->gmin;
    // The values stored are those after limiting, because dConvTest and the next load need the
    // point that was really linearised.
    state[0] = vd;
    state[1] = id;
    state[2] = gd;
    stampQuad(in->pp, in->pn, in->np, in->nn, gd);
    // The part of the current the conductance does not carry. For vd = 0.6, id = 1e-3 and gd =
    // 0.04 it is 1e-3 - 0.024 = -0.023, so rhs[p] gains 0.023.
    const double ceq = id - gd * vd;
    circuit->rhs[p] -= ceq;
    circuit->rhs[n] += ceq;
    return OK;
  });
}

// The current predicted from the linearisation must match the one the new
// voltage gives. Runs before the new iterate is moved out of rhs.
int dConvTest(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitD>(models, [&](KitD* in) -> int {
    const double* state = circuit->states[0] + in->stateOffset;
    const double vd = circuit->rhs[in->terminals[0]] - circuit->rhs[in->terminals[1]];
    // Follows the tangent of the last load to the new voltage; a large gap to the true exponential
    // means the step was too long for the linearisation.
    const double predicted = state[1] + state[2] * (vd - state[0]);
    const double vte = emissionVoltage(circuit, in);
    const double actual = in->is * (std::exp(vd / vte) - 1.0) + circuit->gmin * vd;
    // The relative part follows the larger current, and abstol keeps the limit above zero when
    // both are near 0. At 1 mA and reltol = 1e-3 it is about 1e-6 A.
    const double tol = circuit->reltol * std::fmax(std::fabs(predicted), std::fabs(actual)) + circuit->abstol;
    if (std::fabs(predicted - actual) > tol) {
      circuit->nonConvergence++;
      circuit->troubleInstance = in;
    }
    return OK;
  });
}

// ---------------------------------------------------------------------------
// Trap.

int trapLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitTrap>(models, [&](KitTrap* in) -> int {
    // Logged before any decision, so loads that inject nothing appear too. Each trap adds its own
    // entry: two traps give two per pass.
    gTrap.loads.push_back({circuit->mode, circuit->diagGmin, circuit->sourceFactor, circuit->bypass});
    // Counted per trap, not per pass: a value of 3 with two traps is used up during the second
    // pass.
    if (gTrap.limitLoads > 0) {
      --gTrap.limitLoads;
      circuit->nonConvergence++;
      circuit->troubleInstance = in;
    }
    if (gTrap.refuse == nullptr || !gTrap.refuse(circuit)) return OK;
    // The sign lives in the instance and changes only on refused loads. Starting from 0 it runs
    // +1, -1, +1, so an amplitude of 1e-3 moves the injected current by 2e-3 between refused
    // loads.
    in->sign = in->sign > 0 ? -1 : 1;
    const double amps = in->sign * in->amplitude;
    circuit->rhs[in->terminals[0]] += amps;
    circuit->rhs[in->terminals[1]] -= amps;
    return OK;
  });
}

int trapConvTest(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<KitTrap>(models, [&](KitTrap* in) -> int {
    // Turns down an iterate without touching the equations, so even a settled solution can be made
    // to iterate again.
    if (gTrap.convTestFailures > 0) {
      --gTrap.convTestFailures;
      circuit->nonConvergence++;
      circuit->troubleInstance = in;
    }
    return OK;
  });
}

// ---------------------------------------------------------------------------
// Descriptors.

const char* const kTwoTerminals[] = {"n+", "n-"};

// The number in each entry is the id the param routines test, so the tables and those routines
// must change together.
const ParameterDescriptor kValueParam[] = {{"value", 1, PARAM_REAL | PARAM_SET, "value", {}}};
const ParameterDescriptor kJunctionParams[] = {
    {"is", 1, PARAM_REAL | PARAM_SET, "saturation current", {}},
    {"n", 2, PARAM_REAL | PARAM_SET, "emission coefficient", {}},
    {"off", 3, PARAM_FLAG | PARAM_SET, "initially off", {}},
};

const DeviceDescriptor kG{
    .name = "KitG", .description = "Kit conductance", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTwoTerminals, .instanceParamCount = 1, .instanceParams = kValueParam,
    .cardLetter = 'g', .param = gParam, .load = gLoad, .setup = gSetup, .acLoad = gAcLoad, .destroy = destroyAll,
    .instanceSize = sizeof(KitG)};
const DeviceDescriptor kV{
    .name = "KitV", .description = "Kit voltage source", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTwoTerminals, .instanceParamCount = 1, .instanceParams = kValueParam,
    .cardLetter = 'v', .param = vParam, .load = vLoad, .setup = vSetup, .unsetup = vUnsetup,
    .findBranch = vFindBranch, .acLoad = vAcLoad, .destroy = destroyAll, .instanceSize = sizeof(KitV)};
// No setup routine is given, as this source writes only to rhs and needs no matrix elements,
// states or branch.
const DeviceDescriptor kI{
    .name = "KitI", .description = "Kit current source", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTwoTerminals, .instanceParamCount = 1, .instanceParams = kValueParam,
    .cardLetter = 'i', .param = iParam, .load = iLoad, .destroy = destroyAll, .instanceSize = sizeof(KitI)};
const DeviceDescriptor kD{
    .name = "KitD", .description = "Kit junction", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTwoTerminals, .instanceParamCount = 3, .instanceParams = kJunctionParams,
    .cardLetter = 'd', .param = dParam, .load = dLoad, .setup = dSetup, .destroy = destroyAll,
    .convTest = dConvTest, .instanceSize = sizeof(KitD)};
const DeviceDescriptor kTrap{
    .name = "KitTrap", .description = "Kit scripted trouble", .terminalCount = 2, .terminalNameCount = 2,
    .terminalNames = kTwoTerminals, .cardLetter = 't', .load = trapLoad, .destroy = destroyAll,
    .convTest = trapConvTest, .instanceSize = sizeof(KitTrap)};

// The order must follow the KIT_ constants, because addInstance uses them to index both this list
// and the circuit's model table.
const DeviceDescriptor* const kList[kKitDeviceCount] = {&kG, &kV, &kI, &kD, &kTrap};

}  // namespace

const DeviceDescriptor* const* deviceList() { return kList; }

int installDeviceList() { return CKTsetDeviceList(kList, kKitDeviceCount); }

}  // namespace kit
