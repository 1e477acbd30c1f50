// Voltage source parameters: set and ask routines.
#include "devices/general/vsrc/vsrcdefs.h"

#include "kernel/circuit.h"

namespace {

// Moves values between the parameter ids and the instance's SRCsettings. Setting stores a value
// together with its given flag, since later passes test the flag rather than the value; vectors
// and waveforms go through the shared SRC helpers. Asking reads the settings back, or takes
// current and power from the circuit's present solution.
int functionKindOf(int id) {
  switch (id) {
    case VSRC_PULSE: return SRC_PULSE;
    case VSRC_SINE: return SRC_SINE;
    case VSRC_EXP: return SRC_EXP;
    // The two numberings differ in order: PWL is 8 here and 5 there, SFFM 9 and 4, so subtracting
    // a constant would swap them.
    case VSRC_PWL: return SRC_PWL;
    case VSRC_SFFM: return SRC_SFFM;
    default: return SRC_NONE;
  }
}

// Fills in both the node's number and the node itself.
void answerNode(const EngineCircuit* circuit, ParamValue* value, int number) {
  value->iValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
}

}  // namespace

int VSRCparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  SRCsettings& s = static_cast<VSRCinstance*>(instance)->src;
  switch (id) {
    case VSRC_DC:
      s.dcValue = value->rValue;
      s.given |= SRC_GIVEN_DC;
      return OK;
    case VSRC_AC_MAG:
      s.acMagnitude = value->rValue;
      // The AC flag also makes VSRCpzLoad treat the source as the input, even at magnitude 0.
      // acReal and acImag are not updated here; the temperature pass derives them.
      s.given |= SRC_GIVEN_ACMAG | SRC_GIVEN_AC;
      return OK;
    case VSRC_AC_PHASE:
      s.acPhase = value->rValue;
      s.given |= SRC_GIVEN_ACPHASE | SRC_GIVEN_AC;
      return OK;
    case VSRC_AC:
      return SRCsetAcVector(&s, value);
    case VSRC_PULSE:
    case VSRC_SINE:
    case VSRC_EXP:
    case VSRC_PWL:
    case VSRC_SFFM:
      // A failure code goes back to the caller, with the earlier function kept.
      return SRCsetFunction(&s, functionKindOf(id), value);
    case VSRC_D_F1:
      SRCsetDistortion(&s, 1, value);
      return OK;
    case VSRC_D_F2:
      SRCsetDistortion(&s, 2, value);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int VSRCask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const VSRCinstance*>(instance);
  const SRCsettings& s = here->src;
  switch (id) {
    case VSRC_DC: value->rValue = s.dcValue; return OK;
    case VSRC_AC: return SRCaskAcPair(s, value);
    case VSRC_AC_MAG: value->rValue = s.acMagnitude; return OK;
    case VSRC_AC_PHASE: value->rValue = s.acPhase; return OK;
    case VSRC_PULSE:
    case VSRC_SINE:
    case VSRC_EXP:
    case VSRC_PWL:
    case VSRC_SFFM:
    case VSRC_FCN_COEFFS:
      // The id is not compared with the stored kind: asking "pulse" of a sine source gives the
      // sine's coefficients.
      return SRCaskCoefficients(s, value);
    case VSRC_FCN_TYPE: value->iValue = s.functionKind; return OK;
    case VSRC_FCN_ORDER: value->iValue = s.coeffCount; return OK;
    case VSRC_AC_REAL: value->rValue = s.acReal; return OK;
    case VSRC_AC_IMAG: value->rValue = s.acImag; return OK;
    case VSRC_POS_NODE: answerNode(circuit, value, here->terminals[0]); return OK;
    case VSRC_NEG_NODE: answerNode(circuit, value, here->terminals[1]); return OK;
    case VSRC_CURRENT:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VSRCask", ERR_NO_AC_CURRENT);
      value->rValue = DEVvalue(circuit->solution, here->branch);
      return OK;
    case VSRC_POWER:
      if (circuit->analysisKind & KIND_AC) return DEVrefuseInAc(value, "VSRCask", ERR_NO_AC_POWER);
      // The minus sign makes delivered power positive: 5 V with a branch current of -0.005 A gives
      // +0.025 W.
      value->rValue = -DEVvoltage(circuit, here->terminals[0], here->terminals[1]) *
                      DEVvalue(circuit->solution, here->branch);
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
