// Bipolar transistor parameters: instance and model set and ask routines and
// the model's given flags. Temperatures are celsius here and kelvin in the
// records.
#include "devices/general/bjt/bjtdefs.h"

#include <algorithm>

#include "kernel/stamp.h"

namespace {
constexpr double kCelsiusOffset = 273.15;
constexpr double kTwoPi = 6.283185307179586;

// A node parameter: the equation number and its node record (null for ground).
int nodeAnswer(EngineCircuit* circuit, ParamValue* value, int number) {
  // The number is stored even for ground, so a null node record still comes with a valid equation
  // number.
  value->iValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
  return OK;
}
}  // namespace

// Maps a parameter id to one bit in one of two flag words. BJTmParam sets the bit and BJTgiven
// tests it, so both must go through the same mapping. The outputs are written only when the result
// is true.
bool BJTgivenBit(int id, int* word, unsigned* bit) {
  // Bit 0 of the first word belongs to tnom, so these ids start above it: id 103 gives 1u << 1 =
  // 2. The shift must stay below 32, which limits the range to ids up to 133.
  if (id >= BJT_MOD_IS && id <= BJT_MOD_MJC) {
    *word = 1;
    *bit = 1u << (id - 102);
    return true;
  }
  if (id == BJT_MOD_TNOM) {
    *word = 1;
    *bit = 1u;
    return true;
  }
  // Counting restarts at bit 0 in the second word. Bits 9 and 10 are taken by kf and af below, so
  // this range can span at most nine ids before they collide.
  if (id >= BJT_MOD_XCJC && id <= BJT_MOD_FC) {
    *word = 2;
    *bit = 1u << (id - BJT_MOD_XCJC);
    return true;
  }
  if (id == BJT_MOD_KF || id == BJT_MOD_AF) {
    *word = 2;
    *bit = id == BJT_MOD_KF ? 0x200u : 0x400u;
    return true;
  }
  return false;
}

// Tells a value set by the user from one filled in by BJTsetup, which writes defaults without
// setting the bit. An id that has no bit answers false.
bool BJTgiven(const BJTmodel* model, int id) {
  int word = 0;
  unsigned bit = 0;
  if (!BJTgivenBit(id, &word, &bit)) return false;
  return ((word == 1 ? model->given : model->given2) & bit) != 0;
}

// Returns the address of the field, so one table serves setting, asking and defaulting. Ids
// without a plain field here yield null; tnom is among them because it needs the celsius
// conversion, and callers must handle it separately.
double* BJTmodelValue(BJTmodel* m, int id) {
  switch (id) {
    case BJT_MOD_IS: return &m->satCur;
    case BJT_MOD_BF: return &m->betaF;
    case BJT_MOD_NF: return &m->emissionCoeffF;
    case BJT_MOD_VAF: return &m->earlyVoltF;
    case BJT_MOD_IKF: return &m->rollOffF;
    case BJT_MOD_ISE: return &m->leakBEcurrent;
    case BJT_MOD_C2: return &m->c2;
    case BJT_MOD_NE: return &m->leakBEemissionCoeff;
    case BJT_MOD_BR: return &m->betaR;
    case BJT_MOD_NR: return &m->emissionCoeffR;
    case BJT_MOD_VAR: return &m->earlyVoltR;
    case BJT_MOD_IKR: return &m->rollOffR;
    case BJT_MOD_ISC: return &m->leakBCcurrent;
    case BJT_MOD_C4: return &m->c4;
    case BJT_MOD_NC: return &m->leakBCemissionCoeff;
    case BJT_MOD_RB: return &m->baseResist;
    case BJT_MOD_IRB: return &m->baseCurrentHalfResist;
    case BJT_MOD_RBM: return &m->minBaseResist;
    case BJT_MOD_RE: return &m->emitterResist;
    case BJT_MOD_RC: return &m->collectorResist;
    case BJT_MOD_CJE: return &m->depletionCapBE;
    case BJT_MOD_VJE: return &m->potentialBE;
    case BJT_MOD_MJE: return &m->junctionExpBE;
    case BJT_MOD_TF: return &m->transitTimeF;
    case BJT_MOD_XTF: return &m->transitTimeBiasCoeffF;
    case BJT_MOD_VTF: return &m->transitTimeFVBC;
    case BJT_MOD_ITF: return &m->transitTimeHighCurrentF;
    case BJT_MOD_PTF: return &m->excessPhase;
    case BJT_MOD_CJC: return &m->depletionCapBC;
    case BJT_MOD_VJC: return &m->potentialBC;
    case BJT_MOD_MJC: return &m->junctionExpBC;
    case BJT_MOD_XCJC: return &m->baseFractionBCcap;
    case BJT_MOD_TR: return &m->transitTimeR;
    case BJT_MOD_CJS: return &m->capCS;
    case BJT_MOD_VJS: return &m->potentialSubstrate;
    case BJT_MOD_MJS: return &m->exponentialSubstrate;
    case BJT_MOD_XTB: return &m->betaExp;
    case BJT_MOD_EG: return &m->energyGap;
    case BJT_MOD_XTI: return &m->tempExpIS;
    case BJT_MOD_FC: return &m->depletionCapCoeff;
    case BJT_MOD_KF: return &m->fNcoef;
    case BJT_MOD_AF: return &m->fNexp;
    default: return nullptr;
  }
}

// Stores an instance value together with its given flag. BJTsetup, BJTgetic and BJTtemp later fill
// in only what has no flag, so a new parameter with a default needs both steps.
int BJTparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<BJTinstance*>(instance);
  switch (id) {
    case BJT_AREA:
      here->area = value->rValue;
      here->flags |= BJT_GIVEN_AREA;
      return OK;
    case BJT_OFF:
      // Only the lowest bit counts: 1 or 3 sets the flag, 0 or 2 clears it.
      if (value->iValue & 1) {
        here->flags |= BJT_OFF_FLAG;
      } else {
        here->flags &= ~BJT_OFF_FLAG;
      }
      return OK;
    case BJT_IC_VBE:
      here->icVBE = value->rValue;
      here->flags |= BJT_GIVEN_ICVBE;
      return OK;
    case BJT_IC_VCE:
      here->icVCE = value->rValue;
      here->flags |= BJT_GIVEN_ICVCE;
      return OK;
    case BJT_IC:
      // The vector is ordered base-emitter, then collector-emitter: {0.7, 5} sets icVBE to 0.7 and
      // icVCE to 5. A single element leaves icVCE and its flag alone, and any other length is
      // rejected before anything is stored.
      if (value->v.rVec == nullptr) return ERR_BAD_PARAM;
      if (value->v.count == 2) {
        here->icVCE = value->v.rVec[1];
        here->flags |= BJT_GIVEN_ICVCE;
      } else if (value->v.count != 1) {
        return ERR_BAD_PARAM;
      }
      here->icVBE = value->v.rVec[0];
      here->flags |= BJT_GIVEN_ICVBE;
      return OK;
    case BJT_TEMP:
      // An input of 27 is kept as 300.15. BJTask subtracts the same offset, so the user reads back
      // what was set.
      here->temperature = value->rValue + kCelsiusOffset;
      here->flags |= BJT_GIVEN_TEMP;
      return OK;
    case BJT_M:
      here->multiplier = value->rValue;
      here->flags |= BJT_GIVEN_M;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Polarity and tnom are handled by hand; everything else goes through BJTmodelValue and
// BJTgivenBit. Derived values such as the inverse Early voltages are not refreshed here but in
// BJTtemp, which must run again after a change.
int BJTmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<BJTmodel*>(model);
  switch (id) {
    case BJT_MOD_NPN:
      // A zero flag leaves the polarity as it was rather than selecting the opposite one; BJTsetup
      // turns a still unset type into npn.
      if (value->iValue != 0) m->type = 1;
      return OK;
    case BJT_MOD_PNP:
      if (value->iValue != 0) m->type = -1;
      return OK;
    case BJT_MOD_TNOM:
      m->tnom = value->rValue + kCelsiusOffset;
      // This must be the same bit that BJTgivenBit reports for tnom, or BJTtemp would replace the
      // value with the circuit's nominal temperature.
      m->given |= 1u;
      return OK;
    default:
      break;
  }
  double* slot = BJTmodelValue(m, id);
  int word = 0;
  unsigned bit = 0;
  // The id must be known to both tables. The check comes before either write, so a rejected id
  // leaves the model unchanged.
  if (slot == nullptr || !BJTgivenBit(id, &word, &bit)) return ERR_BAD_PARAM;
  *slot = value->rValue;
  (word == 1 ? m->given : m->given2) |= bit;
  return OK;
}

int BJTmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  auto* m = static_cast<BJTmodel*>(model);
  double& out = value->rValue;
  switch (id) {
    case BJT_MOD_TNOM: out = m->tnom - kCelsiusOffset; return OK;
    case BJT_MOD_AF:
    case BJT_MOD_KF:
      // Answered only when given: the default the load uses is not reported.
      out = BJTgiven(m, id) ? *BJTmodelValue(m, id) : 0.0;
      return OK;
    // The derived values from here on are computed by BJTtemp and reflect its last pass.
    case BJT_MOD_INVEARLYF: out = m->invEarlyVoltF; return OK;
    case BJT_MOD_INVEARLYR: out = m->invEarlyVoltR; return OK;
    case BJT_MOD_INVROLLOFFF: out = m->invRollOffF; return OK;
    case BJT_MOD_INVROLLOFFR: out = m->invRollOffR; return OK;
    case BJT_MOD_COLCONDUCT: out = m->collectorConduct; return OK;
    case BJT_MOD_EMITCONDUCT: out = m->emitterConduct; return OK;
    case BJT_MOD_TRANSVBCFACT: out = m->transitTimeVBCFactor; return OK;
    case BJT_MOD_EXCESSPHASEFACTOR: out = m->excessPhaseFactor; return OK;
    case BJT_MOD_TYPE: value->sValue = m->type == 1 ? "npn" : "pnp"; return OK;
    default:
      break;
  }
  // The range test limits the generic path to ids between is and fc; ids inside it that have no
  // field are caught by the null test that follows.
  if (id < BJT_MOD_IS || id > BJT_MOD_FC) return ERR_BAD_PARAM;
  const double* slot = BJTmodelValue(m, id);
  if (slot == nullptr) return ERR_BAD_PARAM;
  out = *slot;
  return OK;
}

// Answers from four places: the instance record, node numbers, the newest state vector and the
// solution. Currents in the state are npn-oriented, so those reported to the user are multiplied
// by the polarity, while conductances, charges and junction voltages are returned as stored.
int BJTask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const BJTinstance*>(instance);
  const auto* model = static_cast<const BJTmodel*>(here->model);
  const double type = model->type == -1 ? -1.0 : 1.0;
  // Before the state vectors exist the pointer stays null and every state quantity reads as 0, so
  // asking early is possible.
  const double* state = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto entry = [state](int k) { return state != nullptr ? state[k] : 0.0; };
  // Used for the series resistances only; asking for the area itself returns the value without the
  // multiplier.
  const double area = here->area * here->multiplier;
  double& out = value->rValue;
  // Charge currents of the substrate junction flow only at transient points.
  const bool tranPoint = circuit->analysisKind == KIND_TRAN && !(circuit->mode & RUN_TRANOP);
  switch (id) {
    case BJT_AREA: out = here->area; return OK;
    case BJT_OFF: value->iValue = (here->flags & BJT_OFF_FLAG) ? 1 : 0; return OK;
    case BJT_IC_VBE: out = here->icVBE; return OK;
    case BJT_IC_VCE: out = here->icVCE; return OK;
    case BJT_TEMP: out = here->temperature - kCelsiusOffset; return OK;
    case BJT_M: out = here->multiplier; return OK;
    case BJT_QUEST_COLNODE: return nodeAnswer(circuit, value, here->terminals[0]);
    case BJT_QUEST_BASENODE: return nodeAnswer(circuit, value, here->terminals[1]);
    case BJT_QUEST_EMITNODE: return nodeAnswer(circuit, value, here->terminals[2]);
    case BJT_QUEST_SUBSTNODE: return nodeAnswer(circuit, value, here->terminals[3]);
    case BJT_QUEST_COLPRIMENODE: return nodeAnswer(circuit, value, here->colPrimeNode);
    case BJT_QUEST_BASEPRIMENODE: return nodeAnswer(circuit, value, here->basePrimeNode);
    case BJT_QUEST_EMITPRIMENODE: return nodeAnswer(circuit, value, here->emitPrimeNode);
    case BJT_QUEST_VBE: out = entry(BJT_VBE); return OK;
    case BJT_QUEST_VBC: out = entry(BJT_VBC); return OK;
    case BJT_QUEST_GPI: out = entry(BJT_GPI); return OK;
    case BJT_QUEST_GMU: out = entry(BJT_GMU); return OK;
    case BJT_QUEST_GM: out = entry(BJT_GM); return OK;
    case BJT_QUEST_GO: out = entry(BJT_GO); return OK;
    case BJT_QUEST_QBE: out = entry(BJT_QBE); return OK;
    case BJT_QUEST_CQBE: out = entry(BJT_CQBE); return OK;
    case BJT_QUEST_QBC: out = entry(BJT_QBC); return OK;
    case BJT_QUEST_CQBC: out = entry(BJT_CQBC); return OK;
    case BJT_QUEST_QCS: out = entry(BJT_QCS); return OK;
    case BJT_QUEST_CQCS: out = entry(BJT_CQCS); return OK;
    case BJT_QUEST_QBX: out = entry(BJT_QBX); return OK;
    case BJT_QUEST_CQBX: out = entry(BJT_CQBX); return OK;
    case BJT_QUEST_GX: out = entry(BJT_GX); return OK;
    case BJT_QUEST_CEXBC: out = entry(BJT_CEXBC); return OK;
    case BJT_QUEST_GEQCB: out = entry(BJT_GEQCB); return OK;
    case BJT_QUEST_GCCS: out = entry(BJT_GCCS); return OK;
    case BJT_QUEST_GEQBX: out = entry(BJT_GEQBX); return OK;
    case BJT_QUEST_CC: out = type * entry(BJT_CC); return OK;
    case BJT_QUEST_CB: out = type * entry(BJT_CB); return OK;
    // Currents count as positive into the device and must sum to zero, so the emitter takes
    // whatever the others leave. With 1 mA collector and 10 uA base current an npn gives -1.01 mA,
    // and a pnp with the same stored values gives +1.01 mA.
    case BJT_QUEST_CE: {
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "BJTask", ERR_NO_AC_CURRENT);
      double ie = -entry(BJT_CC) - entry(BJT_CB);
      if (tranPoint) ie += entry(BJT_CQCS);
      out = type * ie;
      return OK;
    }
    case BJT_QUEST_CS: {
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "BJTask", ERR_NO_AC_CURRENT);
      const bool dc = (circuit->analysisKind & (KIND_OP | KIND_DCSWEEP)) ||
                      (circuit->analysisKind == KIND_TRAN && (circuit->mode & RUN_TRANOP));
      // The substrate current is purely capacitive, so it is zero at a dc solution, including the
      // operating point that starts a transient run.
      out = dc ? 0.0 : type * -entry(BJT_CQCS);
      return OK;
    }
    // Sums voltage times inflowing current over the terminals. For an npn with 1 mA at 5 V on the
    // collector, 10 uA at 0.7 V on the base and a grounded emitter this is 5 mW + 7 uW = 5.007 mW.
    case BJT_QUEST_POWER: {
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "BJTask", ERR_NO_AC_POWER);
      const double* v = circuit->solution;
      const auto volt = [v](int node) { return v != nullptr ? v[node] : 0.0; };
      double p = entry(BJT_CC) * volt(here->terminals[0]) + entry(BJT_CB) * volt(here->terminals[1]);
      double ie = -entry(BJT_CC) - entry(BJT_CB);
      if (tranPoint) {
        // The substrate current is -CQCS. Adding the same amount to the emitter keeps the four
        // currents summing to zero, so the power does not depend on which node is the reference.
        p -= entry(BJT_CQCS) * volt(here->terminals[3]);
        ie += entry(BJT_CQCS);
      }
      // The state holds npn-oriented currents: the polarity turns them into
      // terminal currents, so a conducting pnp dissipates positive power too.
      out = type * (p + ie * volt(here->terminals[2]));
      return OK;
    }
    case BJT_QUEST_CPI: out = here->capbe; return OK;
    case BJT_QUEST_CMU: out = here->capbc; return OK;
    case BJT_QUEST_CBX: out = here->capbx; return OK;
    case BJT_QUEST_CCS: out = here->capcs; return OK;
    // This is the forward beta at device temperature from BJTtemp, not the ratio of the present
    // collector and base currents.
    case BJT_QUEST_BETADC: out = here->tBetaF; return OK;
    // Without a series resistance the resistance is 0, not the reciprocal of
    // a zero conductance.
    case BJT_QUEST_RC: {
      // The conductance grows with area and multiplier, so the resistance shrinks: rc = 10 with an
      // area of 2 gives 0.2 S and an answer of 5 ohms.
      const double g = area * model->collectorConduct;
      out = g != 0.0 ? 1.0 / g : 0.0;
      return OK;
    }
    case BJT_QUEST_RE: {
      const double g = area * model->emitterConduct;
      out = g != 0.0 ? 1.0 / g : 0.0;
      return OK;
    }
    case BJT_QUEST_FT: {
      // Meaningful after a small-signal load; 0 while no capacitance is known.
      const double c = entry(BJT_CQBE) + std::max(entry(BJT_CQBC), entry(BJT_CQBX));
      out = c != 0.0 ? entry(BJT_GM) / (kTwoPi * c) : 0.0;
      return OK;
    }
    default:
      return ERR_BAD_PARAM;
  }
}
