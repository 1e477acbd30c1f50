// Parameter tables and set/ask routines of the AC, DC, OP, TRAN, PZ, TF,
// NOISE and SENS analyses (frequencies in hertz, times in seconds).
#include "kernel/anparams.h"

#include "kernel/circuit.h"
#include "kernel/errors.h"

namespace {

// Translates numbered keywords into fields of the analysis job records, and back again for
// queries. Each table gives a keyword its id, value type and direction; the matching set routine
// switches on that id, casts the job to its own record and stores the value from the cell member
// that fits the type. Ids are local to one analysis, so "start" is 4 for AC but 10 for SENS, and a
// table and its switches must be changed together. Nothing is solved or looked up by name here:
// source and node names are stored as text for the run routines. Several settings depend on the
// order in which keywords arrive.
constexpr int kAskSetReal = PARAM_ASK | PARAM_SET | PARAM_REAL;           // 0x3004
constexpr int kAskSetInt = PARAM_ASK | PARAM_SET | PARAM_INTEGER;         // 0x3002
constexpr int kAskSetFlag = PARAM_ASK | PARAM_SET | PARAM_FLAG;           // 0x3001
constexpr int kAskSetNode = PARAM_ASK | PARAM_SET | PARAM_NODE;           // 0x3010
constexpr int kAskSetText = PARAM_ASK | PARAM_SET | PARAM_TEXT;           // 0x3020
constexpr int kAskSetInstance = PARAM_ASK | PARAM_SET | PARAM_INSTANCE;   // 0x3040
// The forms without PARAM_ASK mark keywords that can be given but are not offered for reading
// back.
constexpr int kSetReal = PARAM_SET | PARAM_REAL;                          // 0x2004
constexpr int kSetInt = PARAM_SET | PARAM_INTEGER;                        // 0x2002
constexpr int kSetFlag = PARAM_SET | PARAM_FLAG;                          // 0x2001
constexpr int kSetText = PARAM_SET | PARAM_TEXT;                          // 0x2020
constexpr int kSetInstance = PARAM_SET | PARAM_INSTANCE;                  // 0x2040

// A start or stop frequency must be positive; a refused one is left at 1 Hz
// so a later run still has a usable value.
int setFrequency(double* field, const ParamValue* value) {
  // Zero is refused along with negative values: a decade or octave sweep multiplies the frequency
  // by a factor at each step, and from 0 it would never move.
  if (value->rValue <= 0.0) {
    *field = 1.0;
    // The field has already been overwritten at this point, so the error does not mean that the
    // earlier frequency was kept.
    return ERR_BAD_VALUE;
  }
  *field = value->rValue;
  return OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// AC

const ParameterDescriptor ACparams[kACparamCount] = {
    {"start", 4, kAskSetReal, "starting frequency", UNITS_HERTZ},
    {"stop", 5, kAskSetReal, "ending frequency", UNITS_HERTZ},
    {"numsteps", 6, kAskSetInt, "number of frequencies", UNITS_NONE},
    {"dec", 1, kSetFlag, "step by decades", UNITS_FLAG},
    {"oct", 2, kSetFlag, "step by octaves", UNITS_FLAG},
    {"lin", 3, kSetFlag, "step linearly", UNITS_FLAG},
};

// Stores one AC keyword in the job. The ids 1 to 3 of "dec", "oct" and "lin" equal the AC_STEP_*
// constants, which is why the id itself can be stored as the step kind. After "dec" 1 and "lin" 1
// the kind is 3; a following "dec" 0 changes nothing, while "lin" 0 brings it back to
// AC_STEP_NONE, which ACan refuses to run.
int ACset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* ac = static_cast<ACjob*>(job);
  switch (id) {
    case AC_STEP_DECADE:
    case AC_STEP_OCTAVE:
    case AC_STEP_LINEAR:
      // Clearing a kind only clears it when it is the one in force.
      if (value->iValue != 0)
        ac->stepKind = id;
      else if (ac->stepKind == id)
        ac->stepKind = AC_STEP_NONE;
      return OK;
    // The ids from here on are the bare numbers of the ACparams table; renumbering a row there
    // means changing this switch and the one in ACask.
    case 4:
      return setFrequency(&ac->startFreq, value);
    case 5:
      return setFrequency(&ac->stopFreq, value);
    // Stored without a check; ACan raises a count below 1 to 1 when a fresh sweep starts.
    case 6:
      ac->numPoints = value->iValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// The reverse of ACset. The three step keywords are answered from the single stepKind field, so at
// most one of them reads as 1, and none does while no kind is set.
int ACask(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  const auto* ac = static_cast<const ACjob*>(job);
  switch (id) {
    case AC_STEP_DECADE:
    case AC_STEP_OCTAVE:
    case AC_STEP_LINEAR:
      value->iValue = ac->stepKind == id ? 1 : 0;
      return OK;
    case 4:
      value->rValue = ac->startFreq;
      return OK;
    case 5:
      value->rValue = ac->stopFreq;
      return OK;
    case 6:
      value->iValue = ac->numPoints;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// ---------------------------------------------------------------------------
// DC

const ParameterDescriptor DCparams[kDCparamCount] = {
    {"start1", 1, kSetReal, "starting voltage/current", UNITS_NONE},
    {"stop1", 2, kSetReal, "ending voltage/current", UNITS_NONE},
    {"step1", 3, kSetReal, "voltage/current step", UNITS_NONE},
    {"start2", 6, kSetReal, "starting voltage/current", UNITS_NONE},
    {"stop2", 7, kSetReal, "ending voltage/current", UNITS_NONE},
    {"step2", 8, kSetReal, "voltage/current step", UNITS_NONE},
    {"name1", 4, kSetInstance, "name of source to step", UNITS_NONE},
    {"name2", 9, kSetInstance, "name of source to step", UNITS_NONE},
    {"type1", 5, kSetInt, "type of source to step", UNITS_NONE},
    {"type2", 10, kSetInt, "type of source to step", UNITS_NONE},
};

// Stores one DC keyword. Ids 1 to 5 belong to the first source and 6 to 10 to the second, in the
// same field order, so a single switch serves both after the level's offset is taken off. Id 8
// gives level 1 and 8 - 5 = 3, which is step[1]; id 3 gives level 0 and stays 3, which is step[0].
int DCset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  // Has to come before the switch, whose default branch stands for the source type and would
  // otherwise accept an unknown id.
  if (id < 1 || id > 10) return ERR_BAD_PARAM;
  auto* dc = static_cast<DCjob*>(job);
  const int level = id <= 5 ? 0 : 1;
  switch (id - 5 * level) {
    case 1:
      dc->start[level] = value->rValue;
      break;
    case 2:
      dc->stop[level] = value->rValue;
      break;
    case 3:
      dc->step[level] = value->rValue;
      break;
    // The table types this keyword as an instance, but it arrives as a name in sValue. Only the
    // pointer is kept, so the text must stay valid as long as the job is used.
    case 4:
      dc->sourceName[level] = value->sValue;
      break;
    // Reached only by ids 5 and 10, thanks to the range check above.
    default:
      dc->sourceType[level] = value->iValue;
      break;
  }
  // Any one keyword of a level marks it as given; this does not tell whether the level's start,
  // stop, step and name are all present.
  dc->levelGiven[level] = 1;
  // Any second-source keyword turns the job into a two-source sweep, in whatever order the levels
  // arrive. Nothing here lowers the nesting again.
  if (level == 1 && dc->nestLevel < 1) dc->nestLevel = 1;
  return OK;
}

// Agrees with DCparams, where no row carries the ask flag.
int DCask(EngineCircuit*, AnalysisJob*, int, ParamValue*) { return ERR_BAD_PARAM; }

// ---------------------------------------------------------------------------
// OP

int OPset(EngineCircuit*, AnalysisJob*, int, ParamValue*) { return ERR_BAD_PARAM; }
// The OP descriptor has no parameter table, so there is no id that either routine could accept.
int OPask(EngineCircuit*, AnalysisJob*, int, ParamValue*) { return ERR_BAD_PARAM; }

// ---------------------------------------------------------------------------
// TRAN

const ParameterDescriptor TRANparams[kTRANparamCount] = {
    {"tstart", 1, kSetReal, "starting time", UNITS_SECOND},
    {"tstop", 2, kSetReal, "ending time", UNITS_SECOND},
    {"tstep", 3, kSetReal, "time step", UNITS_SECOND},
    {"tmax", 4, kSetReal, "maximum time step", UNITS_SECOND},
    {"uic", 5, kSetFlag, "use initial conditions", UNITS_FLAG},
};

// Stores one transient keyword. The times are taken as they come, with no check of sign or of
// their order against each other, because the keywords may arrive in any sequence and a single
// call sees only one of them.
int TRANset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* tran = static_cast<TRANjob*>(job);
  switch (id) {
    case 1:
      tran->startTime = value->rValue;
      return OK;
    case 2:
      tran->stopTime = value->rValue;
      return OK;
    case 3:
      tran->timeStep = value->rValue;
      return OK;
    case 4:
      tran->maxStep = value->rValue;
      return OK;
    // A value of 0 is accepted and answered with OK, but leaves the mode as it was.
    case 5:
      // Once asked for, initial conditions stay in use.
      if (value->iValue != 0) tran->mode |= RUN_UIC;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Reads the fields back under the same ids as TRANset.
int TRANask(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  const auto* tran = static_cast<const TRANjob*>(job);
  switch (id) {
    case 1:
      value->rValue = tran->startTime;
      return OK;
    case 2:
      value->rValue = tran->stopTime;
      return OK;
    case 3:
      value->rValue = tran->timeStep;
      return OK;
    case 4:
      value->rValue = tran->maxStep;
      return OK;
    // Tests the one bit and answers 1 or 0, so the caller gets a flag value and not the numeric
    // value of RUN_UIC.
    case 5:
      value->iValue = (tran->mode & RUN_UIC) ? 1 : 0;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// ---------------------------------------------------------------------------
// PZ

const ParameterDescriptor PZparams[kPZparamCount] = {
    {"nodei", 1, kAskSetNode, "Input node", UNITS_NONE},
    {"nodeg", 2, kAskSetNode, "Input refence node", UNITS_NONE},
    {"nodej", 3, kAskSetNode, "Ouput node", UNITS_NONE},
    {"nodek", 4, kAskSetNode, "Ouput reference node", UNITS_NONE},
    {"vol", 5, kAskSetFlag, "Voltage transfer function", UNITS_FLAG},
    {"cur", 6, kAskSetFlag, "Current transfer function", UNITS_FLAG},
    {"pol", 7, kAskSetFlag, "Calculate poles", UNITS_FLAG},
    {"zer", 8, kAskSetFlag, "Calculate zeroes", UNITS_FLAG},
    {"pz", 9, kAskSetFlag, "Calculate poles and zeroes", UNITS_FLAG},
};

namespace {
// Maps ids 1 to 4 to the node fields, so that PZset and PZask share one mapping. It returns a
// pointer so the caller can read or write through it. Any other id would land on outputRefNode, so
// callers must filter the id first, as both do with their case labels.
int* pzNodeField(PZjob* pz, int id) {
  switch (id) {
    case 1:
      return &pz->inputNode;
    case 2:
      return &pz->inputRefNode;
    case 3:
      return &pz->outputNode;
    default:
      return &pz->outputRefNode;
  }
}
}  // namespace

// Stores one pole-zero keyword. Nodes are kept as equation numbers, and the flags are folded into
// two fields by subtracting an offset, so the ids must stay consecutive and in the order of the
// PZ_* constants.
int PZset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* pz = static_cast<PZjob*>(job);
  switch (id) {
    case 1:
    case 2:
    case 3:
    case 4:
      // Checked before the node's number is read; on refusal the stored node keeps its earlier
      // value.
      if (!value->nValue) return ERR_BAD_VALUE;
      *pzNodeField(pz, id) = value->nValue->number;
      return OK;
    case 5:
    case 6:
      // Id 5 gives 1 (PZ_INPUT_VOLTAGE) and id 6 gives 2 (PZ_INPUT_CURRENT). A 0 does not undo a
      // choice; only the other keyword replaces it.
      if (value->iValue != 0) pz->inputKind = id - 4;
      return OK;
    case 7:
    case 8:
    case 9:
      // Ids 7, 8 and 9 give PZ_POLES, PZ_ZEROS and PZ_BOTH. The last keyword wins and they do not
      // add up: "pol" followed by "zer" leaves 2, zeros alone, so asking for both takes "pz".
      if (value->iValue != 0) pz->which = id - 6;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Reads a pole-zero setting back. This is the one ask routine here that uses the circuit, because
// the job holds node numbers while the caller expects a node.
int PZask(EngineCircuit* circuit, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* pz = static_cast<PZjob*>(job);
  switch (id) {
    case 1:
    case 2:
    case 3:
    case 4:
      // Without a circuit the number cannot be turned into a node; the cell then holds null and
      // the answer is still OK, so the caller has to test the pointer.
      value->nValue = circuit ? CKTnodeByNumber(circuit, *pzNodeField(pz, id)) : nullptr;
      return OK;
    case 5:
    case 6:
      value->iValue = pz->inputKind == id - 4 ? 1 : 0;
      return OK;
    // These compare for equality and do not test bits: with PZ_BOTH (3) stored, "pol" and "zer"
    // both read 0 and only "pz" reads 1.
    case 7:
    case 8:
      value->iValue = pz->which == id - 6 ? 1 : 0;
      return OK;
    case 9:
      value->iValue = pz->which == PZ_BOTH ? 1 : 0;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// ---------------------------------------------------------------------------
// TF

const ParameterDescriptor TFparams[kTFparamCount] = {
    {"outpos", 1, kSetText, "Positive output node", UNITS_NONE},
    {"outneg", 2, kSetText, "Negative output node", UNITS_NONE},
    {"outname", 5, kSetText, "Name of output variable", UNITS_NONE},
    {"outsrc", 3, kSetInstance, "Output source", UNITS_NONE},
    {"insrc", 4, kSetInstance, "Input source", UNITS_NONE},
};

// Stores one transfer-function keyword. The output may be a node pair or a source current, and the
// flags record which form was given last. The names of the other form stay in the job, so a reader
// must go by the flags and not by which names are filled in.
int TFset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* tf = static_cast<TFjob*>(job);
  switch (id) {
    case 1:
    case 2:
      (id == 1 ? tf->outPosName : tf->outNegName) = value->sValue;
      // Setting one output bit clears the other, so the two are not left on together. With
      // TF_OUT_SOURCE (0x2) set, a node name gives (0x2 | 0x1) & ~0x2 = 0x1. The TF_IN_* bits pass
      // through unchanged.
      tf->flags = (tf->flags | TF_OUT_NODES) & ~TF_OUT_SOURCE;
      return OK;
    case 3:
      tf->outSourceName = value->sValue;
      tf->flags = (tf->flags | TF_OUT_SOURCE) & ~TF_OUT_NODES;
      return OK;
    case 4:
      tf->inSourceName = value->sValue;
      return OK;
    // A label only; it does not affect which output form is in force.
    case 5:
      tf->outputName = value->sValue;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Agrees with TFparams, whose rows are all set-only.
int TFask(EngineCircuit*, AnalysisJob*, int, ParamValue*) { return ERR_BAD_PARAM; }

// ---------------------------------------------------------------------------
// NOISE

const ParameterDescriptor NOISEparams[kNOISEparamCount] = {
    {"output", 1, kSetText, "output noise summation node", UNITS_NONE},
    {"outputref", 2, kSetText, "output noise reference node", UNITS_NONE},
    {"input", 3, kSetText, "input noise source", UNITS_NONE},
    {"dec", 8, kSetFlag, "step by decades", UNITS_FLAG},
    {"oct", 9, kSetFlag, "step by octaves", UNITS_FLAG},
    {"lin", 10, kSetFlag, "step linearly", UNITS_FLAG},
    {"numsteps", 6, kSetInt, "number of frequencies", UNITS_NONE},
    {"start", 4, kSetReal, "starting frequency", UNITS_HERTZ},
    {"stop", 5, kSetReal, "ending frequency", UNITS_HERTZ},
    {"ptspersum", 7, kSetInt, "frequency points per summary report", UNITS_NONE},
};

// Stores one noise keyword. Names are kept as pointers for the run routine to resolve, so the
// strings have to outlive the job's use. Start and stop share the AC frequency check, including
// its fallback to 1 Hz on a refused value.
int NOISEset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* noise = static_cast<NOISEjob*>(job);
  switch (id) {
    case 1:
      noise->outputName = value->sValue;
      return OK;
    case 2:
      noise->outputRefName = value->sValue;
      return OK;
    case 3:
      noise->inputSourceName = value->sValue;
      return OK;
    case 4:
      return setFrequency(&noise->startFreq, value);
    case 5:
      return setFrequency(&noise->stopFreq, value);
    case 6:
      noise->numPoints = value->iValue;
      return OK;
    // Kept as given, zero and negative values included; no range is enforced at this point.
    case 7:
      noise->pointsPerSummary = value->iValue;
      return OK;
    case 8:
    case 9:
    case 10:
      // The keyword alone selects the kind, whatever its value.
      noise->stepKind = id - 7;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// The reverse of NOISEset, with a case for each id that routine accepts. Names are handed out as
// the stored pointers, not as copies.
int NOISEask(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  const auto* noise = static_cast<const NOISEjob*>(job);
  switch (id) {
    case 1:
      value->sValue = noise->outputName;
      return OK;
    case 2:
      value->sValue = noise->outputRefName;
      return OK;
    case 3:
      value->sValue = noise->inputSourceName;
      return OK;
    case 4:
      value->rValue = noise->startFreq;
      return OK;
    case 5:
      value->rValue = noise->stopFreq;
      return OK;
    case 6:
      value->iValue = noise->numPoints;
      return OK;
    case 7:
      value->iValue = noise->pointsPerSummary;
      return OK;
    case 8:
    case 9:
    case 10:
      // Undoes the offset used when setting: ids 8, 9 and 10 stand for AC_STEP_DECADE,
      // AC_STEP_OCTAVE and AC_STEP_LINEAR, so a stored kind of 2 makes only "oct" read 1.
      value->iValue = noise->stepKind == id - 7 ? 1 : 0;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// ---------------------------------------------------------------------------
// SENS

const ParameterDescriptor SENSparams[kSENSparamCount] = {
    {"outpos", 2, kAskSetText, "Output positive node", UNITS_NONE},
    {"outneg", 3, kAskSetText, "Output negative node", UNITS_NONE},
    {"outsrc", 4, kAskSetInstance, "Output current", UNITS_NONE},
    {"outname", 5, kAskSetText, "Name of output variable", UNITS_NONE},
    {"start", 10, kAskSetReal, "Starting frequency", UNITS_HERTZ},
    {"stop", 11, kAskSetReal, "Ending frequency", UNITS_HERTZ},
    {"numsteps", 12, kAskSetInt, "Number of frequencies", UNITS_NONE},
    {"dec", 13, kSetFlag, "Step by decades", UNITS_FLAG},
    {"oct", 14, kSetFlag, "Step by octaves", UNITS_FLAG},
    {"lin", 15, kSetFlag, "Step linearly", UNITS_FLAG},
    {"dc", 16, kSetFlag, "Analysis at DC", UNITS_FLAG},
};

// Stores one sensitivity keyword. Order matters, because choosing the output also resets the step
// kind: "outpos" then "dec" leaves SENS_STEP_DECADE (13), while "dec" then "outpos" leaves
// SENS_STEP_DC (16).
int SENSset(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  auto* sens = static_cast<SENSjob*>(job);
  switch (id) {
    case 2:
      // Naming the output starts a DC analysis; a sweep keyword after it
      // turns it into a small-signal one.
      sens->outPosName = value->sValue;
      // Tells a voltage output from a source current. Case 4 sets it to 0, so the later of
      // "outpos" and "outsrc" decides, while the name given earlier remains in its own field.
      sens->outputIsVoltage = 1;
      sens->stepKind = SENS_STEP_DC;
      return OK;
    // Changes neither the output form nor the step kind, so it may come before or after a sweep
    // keyword.
    case 3:
      sens->outNegName = value->sValue;
      return OK;
    case 4:
      sens->outSourceName = value->sValue;
      sens->outputIsVoltage = 0;
      sens->stepKind = SENS_STEP_DC;
      return OK;
    case 5:
      sens->outputName = value->sValue;
      return OK;
    // Does not go through setFrequency: the value is stored unchanged, with no 1 Hz fallback.
    case 10:
      sens->startFreq = value->rValue;
      return OK;
    case 11:
      sens->stopFreq = value->rValue;
      return OK;
    case 12:
      sens->numPoints = value->iValue;
      return OK;
    // The SENS_STEP_* constants are the keyword ids themselves, 13 to 16, so no offset is needed.
    // They differ from AC_STEP_*, and the two sets must not be mixed. The cell's value is not
    // looked at; naming the keyword is enough.
    case SENS_STEP_DECADE:
    case SENS_STEP_OCTAVE:
    case SENS_STEP_LINEAR:
    case SENS_STEP_DC:
      sens->stepKind = id;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Reads back the sweep settings: the frequencies, the point count and the step kind.
int SENSask(EngineCircuit*, AnalysisJob* job, int id, ParamValue* value) {
  if (!job || !value) return ERR_BAD_VALUE;
  const auto* sens = static_cast<const SENSjob*>(job);
  switch (id) {
    case 10:
      value->rValue = sens->startFreq;
      return OK;
    case 11:
      value->rValue = sens->stopFreq;
      return OK;
    case 12:
      value->iValue = sens->numPoints;
      return OK;
    case SENS_STEP_DECADE:
    case SENS_STEP_OCTAVE:
    case SENS_STEP_LINEAR:
    // One of the four reads 1 once a kind has been stored; in a freshly zeroed job all four read
    // 0, since no kind has the value 0.
    case SENS_STEP_DC:
      value->iValue = sens->stepKind == id ? 1 : 0;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
