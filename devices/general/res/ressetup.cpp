// Resistor set-up (matrix element slots) and temperature pass (defaults,
// geometry, scale, temperature coefficients and the conductance load stamps).
#include "devices/general/res/resdefs.h"

#include <cmath>

#include "kernel/circuit.h"

int RESsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* /*circuit*/, int* /*stateCount*/) {
  return DEVforEach<RESinstance>(models, [&](RESinstance* here) -> int {
    return DEVmakeQuad(matrix, &here->slots, here->terminals[0], here->terminals[1]);
  });
}

namespace {

// The resistance in effect before temperature: the given value times the
// model's scale, else the sheet resistance over the drawn geometry, else
// 1000 ohm with a warning; never below gmin.
double effectiveResistance(const RESmodel* model, const RESinstance* here, const EngineCircuit* circuit) {
  double r = 0.0;
  if (here->given & RES_GIVEN_RESIST) {
    r = here->givenResistance * model->scale;
  } else if ((model->given & RES_GIVEN_RSH) && model->sheetResistance != 0.0 && here->length != 0.0) {
    const double effWidth = here->width - model->narrowing;
    r = model->sheetResistance * (here->length - model->narrowing) / effWidth;
    if (!std::isfinite(r)) {
      // A width that the narrowing eats up entirely leaves no defined value.
      DEVmessage(MSG_WARNING, "%s: width not greater than narrowing, resistance set to 1000", here->name);
      return 1000.0;
    }
  } else {
    DEVmessage(MSG_WARNING, "%s: resistance = 0, set to 1000", here->name);
    return 1000.0;
  }
  if (r < circuit->gmin) {
    DEVmessage(MSG_WARNING, "%s: resistance < gmin, set to gmin", here->name);
    r = circuit->gmin;
  }
  return r;
}

}  // namespace

int REStemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<RESmodel*>(mr);
    if (!(model->given & RES_GIVEN_TNOM)) model->nominalTemperature = circuit->nominalTemperature;
    if (!(model->given & RES_GIVEN_RSH)) model->sheetResistance = 0.0;
    if (!(model->given & RES_GIVEN_TC1)) model->tc1 = 0.0;
    if (!(model->given & RES_GIVEN_TC2)) model->tc2 = 0.0;
    if (!(model->given & RES_GIVEN_NARROW)) model->narrowing = 0.0;
    if (!(model->given & RES_GIVEN_DEFWIDTH)) model->defaultWidth = 1e-5;
    if (!(model->given & RES_GIVEN_SCALE)) model->scale = 1.0;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<RESinstance*>(ir);
      if (!(here->given & RES_GIVEN_TEMP)) here->temperature = circuit->temperature;
      if (!(here->given & RES_GIVEN_WIDTH)) here->width = model->defaultWidth;
      if (!(here->given & RES_GIVEN_LENGTH)) here->length = 0.0;
      if (!(here->given & RES_GIVEN_M)) here->multiplier = 1.0;

      here->resistance = effectiveResistance(model, here, circuit);

      const double dT = here->temperature - model->nominalTemperature;
      const double factor = 1.0 + model->tc1 * dT + model->tc2 * dT * dT;
      double adjusted = here->resistance * factor;
      if (adjusted == 0.0) {
        // Coefficients that cancel the resistance at this temperature would
        // give an infinite conductance.
        DEVmessage(MSG_WARNING, "%s: temperature-adjusted resistance = 0, set to gmin", here->name);
        adjusted = circuit->gmin > 0.0 ? circuit->gmin : 1e-12;
      }
      here->conductance = here->multiplier / adjusted;
    }
  }
  return OK;
}
