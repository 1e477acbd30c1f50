// Resistor parameters: instance and model set and ask routines. Temperatures
// are celsius here and kelvin in the records.
#include "devices/general/res/resdefs.h"

#include "kernel/circuit.h"

namespace {
// Stores resistor parameters and answers queries about them and about the present current and
// power. The set routines mark what was given, so that an explicit value can be told from an
// absent one. This offset is added when a temperature is set and subtracted when it is asked,
// which keeps the records in kelvin: 27 goes in as 300.15 and comes back as 27. Current and power
// are not stored but computed from the solved node voltages.
constexpr double kCelsiusOffset = 273.15;
}

int RESparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  auto* here = static_cast<RESinstance*>(instance);
  switch (id) {
    // Two copies are needed because the effective value is scaled while the given one must
    // survive. With 1000 ohm and a scale of 2 the effective value is 2000, and a repeated
    // temperature pass starts from 1000 again instead of doubling 2000.
    case RES_RESIST:
      here->givenResistance = value->rValue;
      here->resistance = value->rValue;
      here->given |= RES_GIVEN_RESIST;
      return OK;
    case RES_WIDTH:
      here->width = value->rValue;
      here->given |= RES_GIVEN_WIDTH;
      return OK;
    case RES_LENGTH:
      here->length = value->rValue;
      here->given |= RES_GIVEN_LENGTH;
      return OK;
    case RES_TEMP:
      here->temperature = value->rValue + kCelsiusOffset;
      here->given |= RES_GIVEN_TEMP;
      return OK;
    case RES_M:
      here->multiplier = value->rValue;
      here->given |= RES_GIVEN_M;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

// Stores the values without a range check, apart from the scale.
int RESmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<RESmodel*>(model);
  switch (id) {
    case RES_MOD_TC1:
      m->tc1 = value->rValue;
      m->given |= RES_GIVEN_TC1;
      return OK;
    case RES_MOD_TC2:
      m->tc2 = value->rValue;
      m->given |= RES_GIVEN_TC2;
      return OK;
    case RES_MOD_RSH:
      m->sheetResistance = value->rValue;
      m->given |= RES_GIVEN_RSH;
      return OK;
    case RES_MOD_DEFWIDTH:
      m->defaultWidth = value->rValue;
      m->given |= RES_GIVEN_DEFWIDTH;
      return OK;
    case RES_MOD_NARROW:
      m->narrowing = value->rValue;
      m->given |= RES_GIVEN_NARROW;
      return OK;
    case RES_MOD_TNOM:
      m->nominalTemperature = value->rValue + kCelsiusOffset;
      m->given |= RES_GIVEN_TNOM;
      return OK;
    // The ignored zero still returns OK, sets no given bit and keeps an earlier scale: 2 followed
    // by 0 leaves 2.
    case RES_MOD_SCALE:
      // A zero scale would make every resistance 0: it is ignored.
      if (value->rValue == 0.0) return OK;
      m->scale = value->rValue;
      m->given |= RES_GIVEN_SCALE;
      return OK;
    default:
      return ERR_BAD_PARAM;
  }
}

int RESask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  const auto* here = static_cast<const RESinstance*>(instance);
  switch (id) {
    // This is the resistance in effect, which can differ from the number on the card.
    case RES_RESIST: value->rValue = here->resistance; return OK;
    case RES_WIDTH: value->rValue = here->width; return OK;
    case RES_LENGTH: value->rValue = here->length; return OK;
    case RES_M: value->rValue = here->multiplier; return OK;
    case RES_TEMP: value->rValue = here->temperature - kCelsiusOffset; return OK;
    // The conductance includes the parallel multiplier, so this is the resistance of the whole
    // group: 1000 ohm with m = 2 and no temperature shift gives 1 / 0.002 = 500.
    case RES_CONDUCT: value->rValue = 1.0 / here->conductance; return OK;
    case RES_CURRENT:
    case RES_POWER: {
      // Refused during AC analysis, with a separate error code for current and for power.
      if (circuit->analysisKind & KIND_AC) {
        return DEVrefuseInAc(value, "RESask", id == RES_CURRENT ? ERR_NO_AC_CURRENT : ERR_NO_AC_POWER);
      }
      const double v = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
      // At 5 V and 0.002 S the current is 0.01 A and the power 0.05 W. The current changes sign
      // with v; the power does not.
      value->rValue = id == RES_CURRENT ? v * here->conductance : v * v * here->conductance;
      return OK;
    }
    default:
      return ERR_BAD_PARAM;
  }
}

int RESmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const RESmodel*>(model);
  switch (id) {
    case RES_MOD_TC1: value->rValue = m->tc1; return OK;
    case RES_MOD_TC2: value->rValue = m->tc2; return OK;
    case RES_MOD_RSH: value->rValue = m->sheetResistance; return OK;
    case RES_MOD_DEFWIDTH: value->rValue = m->defaultWidth; return OK;
    case RES_MOD_NARROW: value->rValue = m->narrowing; return OK;
    // Back to celsius, undoing the shift made in RESmParam.
    case RES_MOD_TNOM: value->rValue = m->nominalTemperature - kCelsiusOffset; return OK;
    case RES_MOD_SCALE: value->rValue = m->scale; return OK;
    default:
      return ERR_BAD_PARAM;
  }
}
