// The engine circuit record shared by the whole engine while a circuit is
// built and simulated, its run statistics, the circuit equations
// (CircuitNode) with their services, and the sorted list of transient
// breakpoints. Times in seconds, temperatures in kelvin.
//
// Life of a circuit:
//   CKTinit(&ckt)                      defaults below
//   CKTaddNode / CKTgroundNode ...     equations, while the netlist is read
//   (task runner) CKTprepare ... runs ... CKTrelease
//   CKTdelete(ckt)                     release, device destroy pass, free
#pragma once

#include <cstdint>

#include "kernel/descriptors.h"

struct SparseMatrix;
struct AnalysisJob;
struct InstanceRecord;
struct ModelRecord;
struct CircuitIndex;

// ---------------------------------------------------------------------------
// Constants of the circuit record.

// Analysis kind (EngineCircuit::analysisKind): what the running driver
// computes; device ask routines answer current and power queries by it.
enum : int {
  KIND_NONE = 0,
  KIND_OP = 1,
  KIND_DCSWEEP = 2,
  KIND_AC = 4,       // also noise, pole-zero and sensitivity
  KIND_TRAN = 8
};

// Solver flags (EngineCircuit::solverFlags); drivers set them to force a new
// pivot order.
enum : int {
  SOLVER_REORDER = 0x1,       // reorder at the next real factorisation
  SOLVER_UNSIZED = 0x4,       // solution vectors not yet allocated
  SOLVER_AC_REORDER = 0x10,   // reorder at the next complex factorisation
  SOLVER_PREORDERED = 0x100,  // the matrix has had its one-time preorder
  SOLVER_PZ_REORDER = 0x200,  // reorder at the next pole-zero factorisation
  // Reorder at every Newton iteration (the operating point's further
  // attempts set it while they run): the pivot order then fits the present
  // linearisation, not one from far away.
  SOLVER_REORDER_EACH = 0x400,
  // The matrix holds a pivot order (and its fill-ins) chosen under the
  // operating point's strict threshold; a transient makes the matrix again
  // before its first time step (NIrenewMatrix).
  SOLVER_STRICT_ORDER = 0x800,
  // Each Newton iterate moves a node voltage by at most a bounded step (set
  // by the operating point once plain Newton iteration has failed).
  SOLVER_BOUND_STEPS = 0x1000,
  // Set by Newton iteration when an iterate of the present call moved a node
  // voltage beyond that bound or was not finite.
  SOLVER_RAN_AWAY = 0x2000,
  // Set by the truncation test of a trapezoidal order-2 point when a charge's
  // current has flipped sign at each of the last points while the charge
  // stayed put: the rule's undamped mode, not a current of the circuit.
  SOLVER_TRAP_RINGING = 0x4000,
  // Each Newton solve is refined on its residual, computed from the loaded
  // equations in extended precision, until every equation holds to its
  // rounding (set by the operating point once a solve with the plain
  // factors has missed it; kept for the analysis that follows).
  SOLVER_REFINE = 0x8000,
  // Set by the truncation test of a point when a junction turned on or off
  // within the step that reached it (the transient driver locates the
  // switching and restarts the integration at order 1 after it).
  SOLVER_JUNCTION_SWITCHED = 0x10000,
  // Every ordering chooses its pivots on the matrix's equilibrated values
  // (MATreorderEquilibrated): set while a solve that the usual order left
  // beyond its rounding is tried again.
  SOLVER_EQUILIBRATE = 0x20000,
  // Each Newton solve keeps its loaded right-hand side in the spare vector,
  // as a time step's does (set while a DC sweep point is solved and
  // checked: the operating point's stepping uses that vector itself).
  SOLVER_KEEP_LOADED = 0x40000,
  // The matrix holds the order chosen on its equilibrated values where the
  // usual order found no pivot (NIreorder, NIreorderComplex) or missed an AC
  // point: Newton iteration, and an AC point, try the usual order again at
  // the start of a later call (its fill-in makes every factorisation with
  // the fallback order dearer).
  SOLVER_FALLBACK_ORDER = 0x80000
};

// Integration methods (EngineCircuit::method).
enum : int { METHOD_TRAPEZOIDAL = 1, METHOD_GEAR = 2 };

// Node kinds (CircuitNode::kind).
enum : int { NODE_VOLTAGE = 3, NODE_CURRENT = 4 };

// Node flags (CircuitNode::flags).
enum : uint8_t {
  NODEFLAG_IC = 0x1,        // initial condition given
  NODEFLAG_NODESET = 0x2,   // nodeset given
  NODEFLAG_OPVALUE = 0x4,   // operating-point value stored
  NODEFLAG_ENGINE = 0x8,    // made by the engine for a device (internal node, branch)
  NODEFLAG_REMOVED = 0x10   // unlinked from the list
};

// Node parameter ids (CKTsetNodeParam, CKTaskNode).
enum : int { NODEPARAM_NODESET = 1, NODEPARAM_IC = 2, NODEPARAM_TYPE = 3 };

// Circuit flags (EngineCircuit::flags).
enum : uint8_t {
  CKTFLAG_NODESETS = 0x1,   // nodesets or stored operating points are present
  CKTFLAG_OLDLIMIT = 0x2,
  CKTFLAG_NOOPITER = 0x4,
  CKTFLAG_PREPARED = 0x8,   // set-up done
  // A node has been given a nodeset or initial condition (CKTsetNodeParam)
  // or holds a stored operating point (CKTsaveOpValues). Without it (or
  // CKTFLAG_NODESETS) the load pass does not walk the nodes for forcing.
  CKTFLAG_CONDITIONS = 0x10
};

// Option flags (EngineCircuit::optionFlags).
enum : uint8_t {
  OPTFLAG_TRYTOCOMPACT = 0x1,
  OPTFLAG_BADMOS3 = 0x2,
  OPTFLAG_KEEPOPINFO = 0x4,
  OPTFLAG_SINGLEPRECISION = 0x8
};

// Unique-name kinds handed to the front end's newUid / deleteUid.
enum : int {
  UID_ANALYSIS = 1,
  UID_TASK = 2,
  UID_INSTANCE = 4,
  UID_MODEL = 8,
  UID_SIGNAL = 16,   // a node made by the engine (internal node, branch equation)
  UID_OTHER = 32     // output names
};

inline constexpr int kMaxStateVectors = 8;   // maximum order + 2 of them are used
inline constexpr int kStepHistory = 7;
inline constexpr double kBoltzmannOverCharge = 8.617086918058125e-05;  // thermal voltage per kelvin

// ---------------------------------------------------------------------------

// The kinds of points the answer checks count apart: operating points
// (with a sweep's or a small-signal analysis's), DC sweep points, time
// points and AC points.
enum : int { CHECK_OP, CHECK_DC, CHECK_TRAN, CHECK_AC, CHECK_KINDS };

// The analyses the answer checks count apart: one for each analysis type
// (ANALYSIS_*, kAnalysisTypeCount of them), the first (the options' type)
// standing for points solved outside any analysis.
inline constexpr int CHECK_ANALYSES = 9;

// The rungs of the answer checks' ladders, as counted: Newton iteration
// again with every solve refined; with the matrix made again; with the
// pivot order chosen afresh at every iteration under the strict
// threshold; under partial pivoting; on the equilibrated values; an AC
// point ordered afresh at its frequency; the operating point's further
// attempts after a point that breaks its equations.
enum : int {
  RUNG_REFINED,
  RUNG_RENEWED,
  RUNG_STRICT,
  RUNG_PARTIAL,
  RUNG_EQUILIBRATED,
  RUNG_AFRESH,
  RUNG_FURTHER,
  RUNG_KINDS
};

// What the answer checks did at one kind of point.
struct AnswerCheckCounts {
  int32_t refinedPoints;       // points moved by refinement to the rounding of their unknowns
  int32_t rungs[RUNG_KINDS];   // attempts made on each rung
  int32_t fallbackOrders;      // orders chosen on equilibrated values where the usual one found no pivot
  int32_t usualOrderRegained;  // of those, given up for the usual order again
};

// Counters and timings of the last run (shown by the statistics window).
struct RunStatistics {
  int32_t totalIterations;       // Newton iterations of the run
  int32_t tranIterations;        // of those, in transient points
  int32_t pointIterationStart;   // iteration count at the start of the current time point
  int32_t tranPoints;            // transient time points attempted
  int32_t acceptedPoints;
  int32_t rejectedPoints;
  double analysisTime;           // seconds, all of the jobs
  double tranTime;
  double loadTime;
  double factorTime;
  double solveTime;
  double reorderTime;
  double tranFactorTime;
  double tranSolveTime;
  AnswerCheckCounts checks[CHECK_ANALYSES][CHECK_KINDS];  // by analysis type (ANALYSIS_*), then CHECK_*
};

// One circuit equation: a node voltage or a branch current.
struct CircuitNode {
  const char* name;     // unique name from the symbol table (not owned); compared by pointer
  int kind;             // NODE_VOLTAGE or NODE_CURRENT
  int number;           // equation number; 0 is ground
  double ic;            // from ".ic" or the node parameter "ic"
  double nodeset;       // from ".nodeset" or the node parameter "nodeset"
  double opValue;       // stored after an operating point
  void* diagonal;       // matrix element (number, number), made before a job; sparse element type
  CircuitNode* next;    // next node in equation order
  uint8_t flags;        // NODEFLAG_*
  int owned;            // 1: freed by the kernel when unlinked (the symbol table does not hold it)
};

// The engine's circuit. Fields in this order; defaults are those CKTinit sets.
struct EngineCircuit {
  ModelRecord* models[kMaxDeviceTypes];   // first model of each device type, by type index
  RunStatistics* stats;                   // owned; zeroed at creation
  double* states[kMaxStateVectors];       // state vector 0 = present iteration, k = k points back
  int stateCount;                         // reals in each state vector
  double time;                            // present time point
  double step;                            // present step
  double stepHistory[kStepHistory];       // last seven steps, newest (the step being taken) first
  double temperature;                     // 300.15
  double nominalTemperature;              // 300.15
  double thermalVoltage;                  // set by the temperature pass
  double ag[kStepHistory];                // integration coefficients ag0..ag6
  int order;                              // 1
  int maxOrder;                           // 2
  int method;                             // METHOD_TRAPEZOIDAL
  SparseMatrix* matrix;                   // owned by the circuit; made and freed by the matrix layer
  int solverFlags;                        // SOLVER_*
  int orderRetryInterval;                 // Newton calls or AC points to wait after the usual order's next
                                          // failure (0 as 1); zeroed at creation
  int orderRetryWait;                     // of those, still to wait
  double* rhs;                            // right-hand side; after a solve, the new solution
  double* solution;                       // previous solution (the iterate being converged)
  double* spare;                          // scratch copy (gmin stepping)
  double* irhs;                           // imaginary right-hand side
  double* isolution;                      // imaginary solution
  double* ispare;                         // imaginary scratch
  int nextEquation;                       // 1; equation 0 is ground
  int analysisKind;                       // KIND_*
  CircuitNode* firstNode;                 // node list in equation order (ground first)
  CircuitNode* lastNode;
  int mode;                               // mode word (RUN_*, INIT_*)
  int bypass;                             // 1
  int dcIterLimit;                        // itl1, 400
  int dcSweepIterLimit;                   // itl2, 50
  int tranIterLimit;                      // itl4, 10
  int breakpointCount;
  int atBreakpoint;                       // the present point is a breakpoint (transient driver)
  double savedStep;                       // step to resume after a breakpoint
  double cornerTime;                      // the last breakpoint the transient passed (transient driver)
  int firstAfterCorner;                   // the step being attempted is the first from that breakpoint (transient driver)
  double* ringing;                        // kRingingPerState x stateCount reals: what each charge state shows of a ringing (kernel/integrate.cpp); owned
  double minBreak;                        // minimum breakpoint distance (minbreak)
  double* breakpoints;                    // ascending times, breakpointCount of them (owned)
  double abstol;                          // 1e-12
  double pivtol;                          // 1e-13
  double pivrel;                          // 1e-3
  double reltol;                          // 1e-3
  double chgtol;                          // 1e-14
  double vntol;                           // 1e-6
  double gmin;                            // 1e-12
  double minStep;                         // set by the transient set-up
  double trtol;                           // 7
  double finalTime;
  double printStep;
  double maxStep;
  double startTime;
  double omega;                           // 2 pi f of the present small-signal point
  double sourceFactor;                    // 1.0; scaled during source stepping
  double diagGmin;                        // conductance added to the diagonal at factorisation
  int sourceSteps;                        // srcsteps
  int gminSteps;                          // gminsteps
  int nonConvergence;                     // raised by devices during a load; 0: converged
  int nonFiniteResults;                   // results an analysis could not give (not finite) since the run began
  double defaultL;                        // defl, 1e-4
  double defaultW;                        // defw, 1e-4
  double defaultAD;                       // defad
  double defaultAS;                       // defas
  uint8_t flags;                          // CKTFLAG_*
  AnalysisJob* currentJob;                // the job being run (not owned)
  double* timePoints;                     // accepted time points for the lossy line (owned)
  int timePointCapacity;
  int timePointLast;                      // index of the last entry
  int timePointGrowth;                    // entries added when the list grows
  uint8_t optionFlags;                    // OPTFLAG_*; OPTFLAG_KEEPOPINFO at creation
  int troubleNode;                        // equation that last failed the convergence test; 0 none
  InstanceRecord* troubleInstance;        // instance that last reported non-convergence (not owned)
  CircuitIndex* index;                    // name indexes of the model and instance lists (owned; kernel/circuit_index.h)
  int nodeListVersion;                    // raised whenever a node is linked, unlinked or changes kind
  // The convergence test's copy of the node list (NIconverged): for the
  // equations 1..equationKindCount, whether each is a branch current; made
  // again when nodeListVersion or the matrix size moves on. Owned.
  uint8_t* equationIsCurrent;
  int equationKindCount;
  int equationKindSize;                   // matrix size it was made for
  int equationKindVersion;                // nodeListVersion it was made at
  // The node list indexed by equation number (kernel/circuit.cpp): entry n is
  // the link that points at the last node carrying n (firstNode, or the next
  // field of the node before it), null when no node carries n. Made after a
  // few look-ups by number, kept up to date while nodes are linked and
  // unlinked, and given back when the set-up is undone, so that neither the
  // teardown nor a look-up walks the list. Owned.
  CircuitNode*** nodeLinks;
  int nodeLinkCapacity;                   // entries of nodeLinks
  // Numbers carried by more than one node when the index was made or a node
  // linked; while any are, look-ups and unlinking walk the list.
  int nodeLinkDuplicates;
  // Look-ups by number without an index since it was last given back: the
  // first few walk the list, the next makes the index (a circuit whose
  // teardown removes a few branches walks as it did without one).
  int nodeLinkMisses;
};

// ---------------------------------------------------------------------------
// Circuit.

// Creates a circuit with the defaults. 8 when the record or its statistics
// cannot be allocated (*circuit already holds the record when only the
// statistics failed; free it with CKTdelete).
[[nodiscard]] int CKTinit(EngineCircuit** circuit);

// Releases the set-up state (CKTrelease), runs every type's destroy routine on
// its model list, frees the matrix and solution vectors (also when the
// release failed), the breakpoint and time-point lists, the statistics and
// the record. Node records are not freed (they belong to the symbol table),
// except owned ones still in the list. Returns CKTrelease's code. A null
// circuit gives 0.
int CKTdelete(EngineCircuit* circuit);

// Undoes the set-up of a prepared circuit (task runner): frees the state
// vectors and runs the unset-up pass over every type, keeping the first
// non-zero code; clears the prepared flag; when the pass succeeded, frees the
// matrix and the solution vectors. 0 when the circuit is not prepared.
[[nodiscard]] int CKTrelease(EngineCircuit* circuit);

// ---------------------------------------------------------------------------
// Nodes. Every routine answers an engine result code.

// A new zeroed node record; 8 on failure.
[[nodiscard]] int CKTallocNode(EngineCircuit* circuit, CircuitNode** node);
// Appends the node with the next equation number (making the unnamed ground
// node first when the list is empty); 7 for a null node, 8 when the ground
// node cannot be made.
[[nodiscard]] int CKTappendNode(EngineCircuit* circuit, CircuitNode* node);
// Appends a voltage node with the name (making the ground node first); 8.
[[nodiscard]] int CKTaddNode(EngineCircuit* circuit, CircuitNode** node, const char* name);
// Names the ground node (making it when the list is empty); 2 (ERR_EXISTS)
// with the node when it already has a name.
[[nodiscard]] int CKTgroundNode(EngineCircuit* circuit, CircuitNode** node, const char* name);
// Internal node or branch equation for a device set-up: the unique name
// "<baseName>#<suffix>" from the front end's newUid (kind UID_SIGNAL). A node
// record that name already holds and that was removed earlier is reused.
[[nodiscard]] int CKTaddVoltageEq(EngineCircuit* circuit, CircuitNode** node, const char* baseName,
                                  const char* suffix);
// As CKTaddVoltageEq, the node made a branch current (NODE_CURRENT).
[[nodiscard]] int CKTaddCurrentEq(EngineCircuit* circuit, CircuitNode** node, const char* baseName,
                                  const char* suffix);
// Removes the node with that number (the last one when several carry it);
// callers remove internal nodes in reverse order of creation so numbers stay
// dense. Constant time through the index by number. Always 0.
int CKTunlinkNode(EngineCircuit* circuit, int number);
// Unlinks the node's number; 7 for a null node.
int CKTdeleteNode(EngineCircuit* circuit, CircuitNode* node);
// The node whose name is this very pointer; 14 (ERR_NOT_FOUND) when none.
[[nodiscard]] int CKTfindNode(EngineCircuit* circuit, CircuitNode** node, const char* name);
// The first node with that number, or null. Constant time through the index
// by number, which a few look-ups make (a cache: the circuit is const to
// its callers all the same).
CircuitNode* CKTnodeByNumber(const EngineCircuit* circuit, int number);
// Gives back the index by number (the next look-up makes it again). Called
// when the set-up is undone and by CKTdelete.
void CKTdropNodeIndex(EngineCircuit* circuit);
// That node's name, or "UNKNOWN NODE" (also for an unnamed node).
const char* CKTnameOfNode(const EngineCircuit* circuit, int number);
// Node parameters: 1 nodeset (sets NODEFLAG_NODESET), 2 initial condition
// (sets NODEFLAG_IC), 3 kind (integer). 7 for other ids or a null node.
[[nodiscard]] int CKTsetNodeParam(EngineCircuit* circuit, CircuitNode* node, int id, ParamValue* value);
[[nodiscard]] int CKTaskNode(EngineCircuit* circuit, CircuitNode* node, int id, ParamValue* value);

// ---------------------------------------------------------------------------
// Breakpoints.

// Inserts a time into the ascending list, honouring the minimum distance:
// a time within minBreak below an entry moves that entry earlier; a time
// within minBreak above an entry is ignored. A time before the circuit's time
// prints "breakpoint in the past - HELP!" (panic) and gives 1; 8 when the list
// cannot grow (the list is then unchanged).
[[nodiscard]] int CKTaddBreakpoint(EngineCircuit* circuit, double time);
// Inserts a time at which a source's waveform has a corner. Unlike
// CKTaddBreakpoint it keeps the entries around it and is itself kept
// whatever the minimum breakpoint distance: only an entry within the
// minimum step of it, which the driver cannot tell from it, stands for it.
// 1 (after the panic message) for a time before the circuit's time, 8 when
// the list cannot grow.
[[nodiscard]] int CKTaddCorner(EngineCircuit* circuit, double time);
// Removes the first breakpoint once the transient driver has passed it. With
// two entries or fewer the second moves first and the final time becomes the
// second, so the list always ends with the final time. 8 on failure.
[[nodiscard]] int CKTdropBreakpoint(EngineCircuit* circuit);
