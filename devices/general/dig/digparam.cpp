// Digital primitive parameters: set and ask routines of instance and model.
#include "devices/general/dig/digdefs.h"

#include <cmath>

#include "kernel/circuit.h"

namespace {

// Mode chosen by the keywords dff (id 0) ... comp (id 9), on the instance.
constexpr int kInstanceModes[] = {FF_MODE_DFF,   FF_MODE_DSYNC, FF_MODE_JKFF, FF_MODE_JKSYNC, FF_MODE_LATCH,
                                  FF_MODE_LOGIC, FF_MODE_EXOR,  FF_MODE_ANDOR, FF_MODE_MUX,   FF_MODE_COMP};

// Inversion bit toggled by each "neg..." id (26, 28 to 32).
unsigned inversionBit(int id) {
  // Input k owns bit 2^k, as in the raw word that evaluate builds. The ids skip 27, so they are
  // mapped case by case and not by a shift. An unknown id gives 0, which toggles nothing.
  switch (id) {
    case FF_NEG_A: return 0x2;
    case FF_NEG_B: return 0x4;
    case FF_NEG_C: return 0x8;
    case FF_NEG_D: return 0x10;
    case FF_NEG_TRI: return 0x20;
    case FF_NEG_OUT: return FF_INVERT_OUTPUT;
    default: return 0;
  }
}

// Bits 1 to 4, the inputs of the AND gate; bit 5 (0x20) stays out so that or and nor leave the
// tri-state input's sense alone.
constexpr unsigned kFourInputs = 0x1E;

// Entry 0 is the state word and entry 1 the output word, both held as reals in the newest state
// vector. Without a state vector the answer is 0.
int stateWord(const EngineCircuit* circuit, const FFinstance* here, int which) {
  const double* s0 = circuit->states[0];
  return s0 != nullptr ? static_cast<int>(s0[here->stateOffset + which]) : 0;
}

}  // namespace

int FFparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<FFinstance*>(instance);
  // Read ahead of the id because the keywords share it; the delay case uses the real member
  // instead.
  const bool on = value->iValue != 0;
  if (id >= FF_DFF && id <= FF_NOR) {
    // The mode keywords mark the mode given whatever their value.
    here->given |= FF_GIVEN_MODE;
    // A keyword given as zero changes neither mode nor inversion, but setupOne no longer copies
    // the model's mode.
    if (!on) return OK;
    // Ids 0 to 9 index the mode table directly, so its order must follow the ids.
    if (id < FF_NAND) {
      here->mode = kInstanceModes[id];
      return OK;
    }
    here->mode = FF_MODE_LOGIC;
    if (id == FF_NAND) here->inversion ^= FF_INVERT_OUTPUT;
    // The gates are built from the AND table by De Morgan's rule: or inverts the inputs and the
    // output. With A = 1 and B = C = D = 0 the table sees 0, 1, 1, 1, gives 0, and the output
    // inverts it to 1. Since the bits are toggled, a neg keyword on the same card combines with
    // them in either order.
    if (id == FF_OR) here->inversion ^= kFourInputs | FF_INVERT_OUTPUT;
    if (id == FF_NOR) here->inversion ^= kFourInputs;
    return OK;
  }
  switch (id) {
    case FF_ON:
    case FF_OFF:
      if (!on) return OK;
      // Marks the start state as chosen here, so setupOne does not replace it with the model's;
      // between on and off the last one given wins.
      here->given |= FF_GIVEN_STATE;
      if (id == FF_ON) {
        here->given |= FF_GIVEN_ON;
      } else {
        here->given &= ~FF_GIVEN_ON;
      }
      return OK;
    case FF_NEG_A:
    case FF_NEG_B:
    case FF_NEG_C:
    case FF_NEG_D:
    case FF_NEG_TRI:
    case FF_NEG_OUT:
      // Toggled, not set: a keyword given twice cancels.
      if (on) here->inversion ^= inversionBit(id);
      return OK;
    case FF_DELAY:
      // A zero delay leaves the model's in force.
      if (value->rValue == 0.0) return OK;
      here->delay = value->rValue;
      here->given |= FF_GIVEN_DELAY;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int FFmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<FFmodel*>(model);
  if (id >= FF_MOD_DFF && id <= FF_MOD_COMP) {
    // The model ids run in the same order as the instance's, offset by 100, and share the table.
    if (value->iValue != 0) m->mode = kInstanceModes[id - FF_MOD_DFF];
    return OK;
  }
  switch (id) {
    case FF_MOD_VT:
      m->vt = value->rValue;
      m->given |= FF_GIVEN_VT;
      return OK;
    case FF_MOD_VH:
      // A non-negative hysteresis keeps the upper threshold at or above the lower: vt = 1 with vh
      // = -0.2 gives 1.2 and 0.8 V.
      m->vh = std::fabs(value->rValue);
      m->given |= FF_GIVEN_VH;
      return OK;
    case FF_MOD_RON:
    case FF_MOD_ROFF:
      // The switch is held as a conductance: a zero resistance has none.
      if (value->rValue == 0.0) return ERR_BAD_VALUE;
      if (id == FF_MOD_RON) {
        m->onConductance = 1.0 / value->rValue;
        m->given |= FF_GIVEN_RON;
      } else {
        m->offConductance = 1.0 / value->rValue;
        m->given |= FF_GIVEN_ROFF;
      }
      return OK;
    case FF_MOD_DELAY:
      m->delay = value->rValue;
      m->given |= FF_GIVEN_MODEL_DELAY;
      return OK;
    case FF_MOD_ON:
      // The flag is the whole setting; setupOne hands it to instances that chose neither on nor
      // off.
      m->given |= FF_GIVEN_MODEL_ON;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int FFask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const FFinstance*>(instance);
  if (id >= FF_CLK_NODE && id < FF_CLK_NODE + 8) {
    value->iValue = here->terminals[id - FF_CLK_NODE];
    return OK;
  }
  switch (id) {
    case FF_NEG_A:
    case FF_NEG_B:
    case FF_NEG_C:
    case FF_NEG_D:
    case FF_NEG_TRI:
    case FF_NEG_OUT:
      // The answer is the bit itself, not 1: an inverted input C reads as 8, an inverted output as
      // 256.
      value->iValue = static_cast<int>(here->inversion & inversionBit(id));
      return OK;
    case FF_DELAY: value->rValue = here->delay; return OK;
    case FF_MODE: value->iValue = here->mode; return OK;
    case FF_STATE: value->iValue = stateWord(circuit, here, 0); return OK;
    case FF_OUTSTATE: value->iValue = stateWord(circuit, here, 1); return OK;
    case FF_CURRENT:
    case FF_POWER: {
      if (circuit->analysisKind & KIND_AC) {
        return DEVrefuseInAc(value, "FFask", id == FF_CURRENT ? ERR_NO_AC_CURRENT : ERR_NO_AC_POWER);
      }
      // Terminals 6 and 7 are POS and NEG. The conductance is the two switches in series, gp gn /
      // (gp + gn), as left by the last stampOutput, so current drawn at Q is not counted. With 1
      // mho on and 1e-12 off, 5 V gives about 5e-12 A.
      const double v = DEVvoltage(circuit, here->terminals[6], here->terminals[7]);
      value->rValue = id == FF_CURRENT ? v * here->queryConductance : v * v * here->queryConductance;
      return OK;
    }
    default:
      return ERR_BAD_PARAM;
  }
}

int FFmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const FFmodel*>(model);
  switch (id) {
    case FF_MOD_VT: value->rValue = m->vt; return OK;
    case FF_MOD_VH: value->rValue = m->vh; return OK;
    // The two switching levels are derived on each query from threshold and hysteresis, the same
    // sums evaluate compares the inputs with.
    case FF_MOD_VON: value->rValue = m->vt + m->vh; return OK;
    case FF_MOD_VOFF: value->rValue = m->vt - m->vh; return OK;
    // Resistances are not stored; they are worked back from the conductances.
    case FF_MOD_RON: value->rValue = 1.0 / m->onConductance; return OK;
    case FF_MOD_GON: value->rValue = m->onConductance; return OK;
    case FF_MOD_ROFF: value->rValue = 1.0 / m->offConductance; return OK;
    case FF_MOD_GOFF: value->rValue = m->offConductance; return OK;
    case FF_MOD_MODE: value->iValue = m->mode; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
