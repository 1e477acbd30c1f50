// Current source parameters: set and ask routines.
#include "devices/general/isrc/isrcdefs.h"

#include "kernel/circuit.h"

namespace {

// Stores what a current source card sets into the instance's SRCsettings and answers queries from
// the same record. ISRCparam writes plain values directly with their given flags, and passes AC
// vectors, time functions and distortion inputs to the shared SRC routines. ISRCask reads the
// record back and works out voltage and power from the circuit's solution. An id that a routine
// does not handle gives ERR_BAD_PARAM.
int functionKindOf(int id) {
  switch (id) {
    case ISRC_PULSE: return SRC_PULSE;
    case ISRC_SINE: return SRC_SINE;
    case ISRC_EXP: return SRC_EXP;
    case ISRC_PWL: return SRC_PWL;
    case ISRC_SFFM: return SRC_SFFM;
    default: return SRC_NONE;
  }
}

void answerNode(const EngineCircuit* circuit, ParamValue* value, int number) {
  value->iValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
}

}  // namespace

int ISRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  SRCsettings& s = static_cast<ISRCinstance*>(instance)->src;
  switch (id) {
    case ISRC_DC:
      s.dcValue = value->rValue;
      s.given |= SRC_GIVEN_DC;
      return OK;
    // Magnitude and phase each raise SRC_GIVEN_AC too, so either one alone marks the source as an
    // AC source. Neither touches acReal and acImag, the pair that ISRCacLoad stamps.
    case ISRC_AC_MAG:
      s.acMagnitude = value->rValue;
      s.given |= SRC_GIVEN_ACMAG | SRC_GIVEN_AC;
      return OK;
    case ISRC_AC_PHASE:
      s.acPhase = value->rValue;
      s.given |= SRC_GIVEN_ACPHASE | SRC_GIVEN_AC;
      return OK;
    case ISRC_AC:
      return SRCsetAcVector(&s, value);
    case ISRC_PULSE:
    case ISRC_SINE:
    case ISRC_EXP:
    case ISRC_PWL:
    case ISRC_SFFM:
      return SRCsetFunction(&s, functionKindOf(id), value);
    case ISRC_D_F1:
      SRCsetDistortion(&s, 1, value);
      return OK;
    case ISRC_D_F2:
      SRCsetDistortion(&s, 2, value);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int ISRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const ISRCinstance*>(instance);
  const SRCsettings& s = here->src;
  switch (id) {
    case ISRC_DC: value->rValue = s.dcValue; return OK;
    case ISRC_AC_MAG: value->rValue = s.acMagnitude; return OK;
    case ISRC_AC_PHASE: value->rValue = s.acPhase; return OK;
    case ISRC_PULSE:
    case ISRC_SINE:
    case ISRC_EXP:
    case ISRC_PWL:
    case ISRC_SFFM:
    case ISRC_FCN_COEFFS:
      return SRCaskCoefficients(s, value);
    // The two node names answer crosswise: "neg_node" the node of the first
    // terminal I+, "pos_node" that of I-.
    case ISRC_NEG_NODE: answerNode(circuit, value, here->terminals[0]); return OK;
    case ISRC_POS_NODE: answerNode(circuit, value, here->terminals[1]); return OK;
    case ISRC_AC_REAL: value->rValue = s.acReal; return OK;
    case ISRC_AC_IMAG: value->rValue = s.acImag; return OK;
    case ISRC_FCN_TYPE: value->iValue = s.functionKind; return OK;
    case ISRC_FCN_ORDER: value->iValue = s.coeffCount; return OK;
    // Refused in AC analysis. The terminal order is the reverse of ISRC_VOLTS, because ISRCload
    // draws the current out of the first terminal's node. The current is always dcValue, even when
    // a time function is set.
    case ISRC_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "ISRCask", ERR_NO_AC_POWER);
      value->rValue = DEVvoltage(circuit, here->terminals[0], here->terminals[1]) * s.dcValue;
      return OK;
    case ISRC_VOLTS:
      value->rValue = DEVvoltage(circuit, here->terminals[1], here->terminals[0]);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
