// Switch parameters: instance and model set and ask routines of the four
// switch kinds.
#include "devices/general/sw/swdefs.h"

#include <cmath>

#include "kernel/circuit.h"

namespace {

// "on" and "off" act only when their flag value is non-zero.
void setInitialState(SWinstance* here, const ParamValue* value, bool on) {
  if (value->iValue == 0) return;
  if (on) {
    here->flags |= SW_INITIALLY_ON;
  } else {
    // Clearing the same bit makes the later keyword win: on followed by off leaves the switch
    // initially off.
    here->flags &= ~SW_INITIALLY_ON;
  }
}

// The model values every kind sets alike: ron, roff, threshold and
// hysteresis. A zero resistance leaves its conductance 0 here; set-up
// refuses such a model.
bool setCommonModel(SWmodel* m, int id, double v, bool absoluteHysteresis) {
  switch (id) {
    // The kind keyword is accepted without storing anything; returning false would make the
    // callers answer ERR_BAD_PARAM.
    case SW_MOD_KIND: return true;
    case SW_MOD_RON:
      m->ron = v;
      // The conductance is kept in step with the resistance, so ron 50 gives gon 0.02. The given
      // bit set next stops set-up from replacing both with its defaults.
      m->gon = v != 0.0 ? 1.0 / v : 0.0;
      m->given |= SW_GIVEN_RON;
      return true;
    case SW_MOD_ROFF:
      m->roff = v;
      m->goff = v != 0.0 ? 1.0 / v : 0.0;
      m->given |= SW_GIVEN_ROFF;
      return true;
    case SW_MOD_THRESHOLD:
      m->threshold = v;
      m->given |= SW_GIVEN_THRESHOLD;
      return true;
    case SW_MOD_HYSTERESIS:
      // Only the current-controlled hysteresis kind drops the sign, turning -0.5 into 0.5; the
      // other three kinds store the value as it comes.
      m->hysteresis = absoluteHysteresis ? std::fabs(v) : v;
      m->given |= SW_GIVEN_HYSTERESIS;
      return true;
    // False is not yet an error for the smooth kinds, which go on to try their level ids.
    // SW_MOD_GON and SW_MOD_GOFF also end here, so the conductances can be read but not set.
    default: return false;
  }
}

// For an id it does not know this returns false and leaves out untouched, so the caller can try
// its own ids with the same value.
bool askCommonModel(const SWmodel* m, int id, double* out) {
  switch (id) {
    case SW_MOD_RON: *out = m->ron; return true;
    case SW_MOD_ROFF: *out = m->roff; return true;
    case SW_MOD_THRESHOLD: *out = m->threshold; return true;
    case SW_MOD_HYSTERESIS: *out = m->hysteresis; return true;
    case SW_MOD_GON: *out = m->gon; return true;
    case SW_MOD_GOFF: *out = m->goff; return true;
    default: return false;
  }
}

// Fills two members of the answer, the node number and what CKTnodeByNumber finds for it.
void askNode(EngineCircuit* circuit, int number, ParamValue* value) {
  value->iValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
}

// Current and power of the output from the present solution; refused in the
// AC kind with the routine's name.
int askOutput(EngineCircuit* circuit, const SWinstance* here, bool power, ParamValue* value, const char* routine) {
  if (circuit->analysisKind & KIND_AC) {
    return DEVrefuseInAc(value, routine, power ? ERR_NO_AC_POWER : ERR_NO_AC_CURRENT);
  }
  const double v = DEVvoltage(circuit, here->terminals[0], here->terminals[1]);
  // With 2 V across the output and a conductance of 0.5, the current is 1 A and the power 2 W. A
  // positive current runs from terminal 0 to terminal 1.
  value->rValue = power ? here->conductance * v * v : v * here->conductance;
  return OK;
}

int askVoltageSwitch(EngineCircuit* circuit, const SWinstance* here, int id, ParamValue* value, bool smooth) {
  switch (id) {
    case SW_POS_NODE:
    case SW_NEG_NODE:
    case SW_CONT_P_NODE:
    // The four ids must stay consecutive and in terminal order, because the distance from
    // SW_POS_NODE is the index: SW_CONT_P_NODE has to give 2, the positive control terminal.
    case SW_CONT_N_NODE: askNode(circuit, here->terminals[id - SW_POS_NODE], value); return OK;
    case SW_CURRENT: return askOutput(circuit, here, false, value, "SWask");
    case SW_POWER: return askOutput(circuit, here, true, value, "SWask");
    case SW_RESIST:
      // The hysteresis kinds pass smooth as false and so refuse the resistance.
      if (!smooth) return ERR_BAD_PARAM;
      // Inverts the instance's own conductance, so 0.02 reads as 50 ohm, rather than quoting the
      // model's ron or roff.
      value->rValue = 1.0 / here->conductance;
      return OK;
    default: return ERR_BAD_PARAM;
  }
}

int askCurrentSwitch(EngineCircuit* circuit, const CSWinstance* here, int id, ParamValue* value, bool smooth) {
  switch (id) {
    case CSW_CONTROL: value->sValue = here->controlName; return OK;
    case CSW_POS_NODE:
    // CSW_NEG_NODE must directly follow CSW_POS_NODE to index terminal 1. Control has no node ids
    // here, since it comes from a named element.
    case CSW_NEG_NODE: askNode(circuit, here->terminals[id - CSW_POS_NODE], value); return OK;
    case CSW_CURRENT: return askOutput(circuit, here, false, value, "CSWask");
    case CSW_POWER: return askOutput(circuit, here, true, value, "CSWask");
    case CSW_RESIST:
      if (!smooth) return ERR_BAD_PARAM;
      value->rValue = 1.0 / here->conductance;
      return OK;
    default: return ERR_BAD_PARAM;
  }
}

int setVoltageSwitch(int id, ParamValue* value, InstanceRecord* instance) {
  auto* here = static_cast<SWinstance*>(instance);
  switch (id) {
    case SW_ON: setInitialState(here, value, true); return OK;
    case SW_OFF: setInitialState(here, value, false); return OK;
    default: return ERR_BAD_PARAM;
  }
}

int setCurrentSwitch(int id, ParamValue* value, InstanceRecord* instance) {
  auto* here = static_cast<CSWinstance*>(instance);
  switch (id) {
    // Set-up looks this name up to find the controlling branch, so a later change reaches
    // controlBranch only when set-up runs again.
    case CSW_CONTROL: here->controlName = value->sValue; return OK;
    case CSW_ON: setInitialState(here, value, true); return OK;
    case CSW_OFF: setInitialState(here, value, false); return OK;
    default: return ERR_BAD_PARAM;
  }
}

// The on and off levels of a smooth switch; ids 108 and 109 name them in
// opposite order for the voltage and the current kind.
bool setLevels(VSWmodel* m, int id, double v, int onId, int offId) {
  if (id == onId) {
    m->onLevel = v;
    // The given bit keeps set-up from zeroing the level, but a given threshold still wins: set-up
    // then recomputes both levels from threshold and hysteresis.
    m->given |= SW_GIVEN_ON_LEVEL;
    return true;
  }
  if (id == offId) {
    m->offLevel = v;
    m->given |= SW_GIVEN_OFF_LEVEL;
    return true;
  }
  return false;
}

}  // namespace

// --- SW ---------------------------------------------------------------------

int SWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return setVoltageSwitch(id, value, instance);
}

int SWmParam(int id, ParamValue* value, ModelRecord* model) {
  return setCommonModel(static_cast<SWmodel*>(model), id, value->rValue, false) ? int{OK} : int{ERR_BAD_PARAM};
}

int SWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  return askVoltageSwitch(circuit, static_cast<const SWinstance*>(instance), id, value, false);
}

int SWmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const SWmodel*>(model);
  if (askCommonModel(m, id, &value->rValue)) return OK;
  // The hysteresis kind reports its switching levels.
  if (id == SW_MOD_VOFF) {
    // The full hysteresis lies on each side: threshold 2.5 with hysteresis 0.5 reports 2.0 here
    // and 3.0 for SW_MOD_VON. Set-up of the smooth kinds puts only half on each side.
    value->rValue = m->threshold - m->hysteresis;
    return OK;
  }
  if (id == SW_MOD_VON) {
    value->rValue = m->threshold + m->hysteresis;
    return OK;
  }
  return ERR_BAD_PARAM;
}

// --- CSW --------------------------------------------------------------------

int CSWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return setCurrentSwitch(id, value, instance);
}

int CSWmParam(int id, ParamValue* value, ModelRecord* model) {
  return setCommonModel(static_cast<SWmodel*>(model), id, value->rValue, true) ? int{OK} : int{ERR_BAD_PARAM};
}

int CSWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  return askCurrentSwitch(circuit, static_cast<const CSWinstance*>(instance), id, value, false);
}

int CSWmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  // No level ids are added for this kind, so asking for its switching levels gives ERR_BAD_PARAM.
  return askCommonModel(static_cast<const SWmodel*>(model), id, &value->rValue) ? int{OK} : int{ERR_BAD_PARAM};
}

// --- VSW --------------------------------------------------------------------

int VSWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return setVoltageSwitch(id, value, instance);
}

int VSWmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<VSWmodel*>(model);
  if (setCommonModel(m, id, value->rValue, false)) return OK;
  return setLevels(m, id, value->rValue, SW_MOD_VON, SW_MOD_VOFF) ? int{OK} : int{ERR_BAD_PARAM};
}

int VSWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  return askVoltageSwitch(circuit, static_cast<const SWinstance*>(instance), id, value, true);
}

int VSWmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const VSWmodel*>(model);
  // After set-up the threshold and hysteresis read here are the midpoint and span of the final
  // levels. On level 3 and off level 1 without a given threshold report 2 and 2, provided the
  // minimum separation is not above 2.
  if (askCommonModel(m, id, &value->rValue)) return OK;
  if (id == SW_MOD_VON) {
    value->rValue = m->onLevel;
    return OK;
  }
  if (id == SW_MOD_VOFF) {
    value->rValue = m->offLevel;
    return OK;
  }
  return ERR_BAD_PARAM;
}

// --- ISW --------------------------------------------------------------------

int ISWparam(int id, ParamValue* value, InstanceRecord* instance, ParamValue* /*select*/) {
  return setCurrentSwitch(id, value, instance);
}

int ISWmParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<ISWmodel*>(model);
  if (setCommonModel(m, id, value->rValue, false)) return OK;
  // The ids must be passed as on, then off; exchanging them would store each level in the other's
  // field.
  return setLevels(m, id, value->rValue, ISW_MOD_ION, ISW_MOD_IOFF) ? int{OK} : int{ERR_BAD_PARAM};
}

int ISWask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue* /*select*/) {
  return askCurrentSwitch(circuit, static_cast<const CSWinstance*>(instance), id, value, true);
}

int ISWmAsk(EngineCircuit* /*circuit*/, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const ISWmodel*>(model);
  if (askCommonModel(m, id, &value->rValue)) return OK;
  // Set-up moves one level when the two lie closer than the minimum separation, so the answer can
  // differ from the value that was set.
  if (id == ISW_MOD_ION) {
    value->rValue = m->onLevel;
    return OK;
  }
  if (id == ISW_MOD_IOFF) {
    value->rValue = m->offLevel;
    return OK;
  }
  return ERR_BAD_PARAM;
}
