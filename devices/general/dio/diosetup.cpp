// Diode set-up (defaults, internal node, state entries, element slots),
// unset-up, initial voltages from ".ic" values, and the temperature pass
// (saturation current, junction potential and capacitance at temperature,
// breakdown knee matching).
#include "devices/general/dio/diodefs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/devsup.h"
#include "kernel/stamp.h"

namespace {

// The temperature, 27 celsius, through which potentials and capacitances are converted from
// nominal to device temperature.
constexpr double kReferenceTemperature = 300.15;
constexpr double kVcritFactor = 1.141213562373095;

// Prints a warning whose format carries a number: the number is formatted
// first into a buffer of the format's length plus `room` bytes, leaving "%s"
// for the instance name. 8 when the buffer cannot be had.
[[nodiscard]] int numberWarning(const char* format, std::size_t room, const char* name, double a, double b = 0.0,
                                bool two = false) {
  // A number printed with %g takes at most 13 characters in place of 2, so the callers' 16 bytes
  // for one number and 32 for two also cover the terminator.
  const std::size_t size = std::strlen(format) + room;
  auto* buffer = static_cast<char*>(checked_alloc(size));
  if (buffer == nullptr) return ERR_NO_MEMORY;
  if (two) {
    std::snprintf(buffer, size, format, a, b);
  } else {
    std::snprintf(buffer, size, format, a);
  }
  // The formatted text now serves as the format: "%%s" in the original has become "%s" and takes
  // the name here.
  DEVmessage(MSG_WARNING, buffer, name);
  checked_free(buffer);
  return OK;
}

}  // namespace

// Must run before DIOtemp and DIOload, which rely on the defaults, the internal node, the state
// offset and the matrix slots set here. The first failure ends the pass and is returned.
int DIOsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<DIOmodel*>(mr);
    // Defaults leave the given marks clear, so a repeated set-up simply writes them again. The
    // nominal temperature is not handled here: DIOtemp takes it from the circuit.
    if (!(model->given & DIO_GIVEN_IS)) model->satCur = 1e-14;
    if (!(model->given & DIO_GIVEN_N)) model->emissionCoeff = 1.0;
    if (!(model->given & DIO_GIVEN_TT)) model->transitTime = 0.0;
    if (!(model->given & DIO_GIVEN_CJO)) model->junctionCap = 0.0;
    if (!(model->given & DIO_GIVEN_VJ)) model->junctionPot = 1.0;
    if (!(model->given & DIO_GIVEN_MJ)) model->gradingCoeff = 0.5;
    if (!(model->given & DIO_GIVEN_EG)) model->activationEnergy = 1.11;
    if (!(model->given & DIO_GIVEN_XTI)) model->satCurExp = 3.0;
    if (!(model->given & DIO_GIVEN_FC)) model->depletionCapCoeff = 0.5;
    if (!(model->given & DIO_GIVEN_IBV)) model->breakdownCurrent = 1e-3;
    if (!(model->given & DIO_GIVEN_KF)) model->fNcoef = 0.0;
    if (!(model->given & DIO_GIVEN_AF)) model->fNexp = 1.0;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      if (!(here->flags & DIO_GIVEN_AREA)) here->area = 1.0;
      if (!(here->flags & DIO_GIVEN_M)) here->multiplier = 1.0;

      const int pos = here->terminals[0];
      const int neg = here->terminals[1];
      // Without series resistance the internal node is the positive terminal itself, and no
      // equation is added.
      if (model->resist == 0.0) {
        here->internalNode = pos;
      } else if (here->internalNode == 0) {
        CircuitNode* node = nullptr;
        if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, "internal")) return rc;
        if (node == nullptr) return ERR_NO_MEMORY;
        here->internalNode = node->number;
      }
      // Reserves a block of consecutive state entries for this diode. With a null count the
      // earlier offset stays in force.
      if (stateCount != nullptr) {
        here->stateOffset = *stateCount;
        *stateCount += kDioStateCount;
      }
      const int posPrime = here->internalNode;
      // Fetches the slots DIOload adds into. When pos and posPrime coincide, four of the seven
      // requests name the same position; the series conductance is then 0, so only gd remains
      // there.
      if (const int rc = DEVelement(matrix, &here->posPosPrime, pos, posPrime)) return rc;
      if (const int rc = DEVelement(matrix, &here->negPosPrime, neg, posPrime)) return rc;
      if (const int rc = DEVelement(matrix, &here->posPrimePos, posPrime, pos)) return rc;
      if (const int rc = DEVelement(matrix, &here->posPrimeNeg, posPrime, neg)) return rc;
      if (const int rc = DEVelement(matrix, &here->posPos, pos, pos)) return rc;
      if (const int rc = DEVelement(matrix, &here->negNeg, neg, neg)) return rc;
      if (const int rc = DEVelement(matrix, &here->posPrimePosPrime, posPrime, posPrime)) return rc;
    }
  }
  return OK;
}

int DIOunsetup(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      // An internal node equal to the positive terminal belongs to the circuit and must not be
      // unlinked.
      if (here->internalNode != 0 && here->internalNode != here->terminals[0]) {
        (void)CKTunlinkNode(circuit, here->internalNode);
      }
      // Cleared in both cases, so the next set-up decides afresh, even if the resistance has
      // changed in between.
      here->internalNode = 0;
    }
  }
  return OK;
}

// Takes the initial voltage across the outer terminals from the right-hand side vector. An
// explicit value wins, and the given mark stays clear, so a later call can refresh a derived one.
int DIOgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<DIOinstance>(models, [circuit](DIOinstance* here) -> int {
    if (here->flags & DIO_GIVEN_IC) return OK;
    here->initialVoltage = DEVvalue(circuit->rhs, here->terminals[0]) - DEVvalue(circuit->rhs, here->terminals[1]);
    return OK;
  });
}

// Limits the model values, then carries each instance's parameters from nominal to device
// temperature, and last finds the breakdown knee. Runs after DIOsetup, and again whenever a
// temperature or parameter changes, since DIOload reads only the derived results for these.
int DIOtemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<DIOmodel*>(mr);
    // The mark stays clear, so each pass follows the circuit's current nominal temperature.
    if (!(model->given & DIO_GIVEN_TNOM)) model->nominalTemperature = circuit->nominalTemperature;
    const double tnom = model->nominalTemperature;

    // Out-of-range values are replaced in the model itself, so each warning
    // comes once: later passes find the limited value.
    if (model->gradingCoeff > 0.9) {
      DEVmessage(MSG_WARNING, "%s: grading coefficient too large, limited to 0.9", model->name);
      model->gradingCoeff = 0.9;
    }
    if (model->activationEnergy < 0.1) {
      DEVmessage(MSG_WARNING, "%s: activation energy too small, limited to 0.1", model->name);
      model->activationEnergy = 0.1;
    }
    // Keeps 1 - fc at 0.05 or more, so its logarithm below stays finite.
    if (model->depletionCapCoeff > 0.95) {
      DEVmessage(MSG_WARNING, "%s: coefficient Fc too large, limited to 0.95", model->name);
      model->depletionCapCoeff = 0.95;
    }
    model->conductance = ((model->given & DIO_GIVEN_RS) && model->resist != 0.0) ? 1.0 / model->resist : 0.0;

    const double m = model->gradingCoeff;
    const double fc = model->depletionCapCoeff;
    // Shared logarithm: exp(x * xfc) below gives (1 - fc) to the power x.
    const double xfc = std::log(1 - fc);

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      if (!(here->flags & DIO_GIVEN_TEMP)) here->temperature = circuit->temperature;
      const double t = here->temperature;
      const double vt = t * kBoltzmannOverCharge;
      const double fact2 = t / kReferenceTemperature;
      const double pbfact = DEVjunctionPotentialShift(t);
      const double factnom = tnom / kReferenceTemperature;
      const double pbfactnom = DEVjunctionPotentialShift(tnom);

      // Takes the potential back from tnom to the reference temperature; the capacitance follows,
      // and both are then carried forward to t. With t equal to tnom the two steps cancel and the
      // model's own values return.
      const double pbo = (model->junctionPot - pbfactnom) / factnom;
      const double gmaold = (model->junctionPot - pbo) / pbo;
      here->tJunctionCap = model->junctionCap / (1 + m * (4e-4 * (tnom - kReferenceTemperature) - gmaold));
      here->tJunctionPot = pbfact + fact2 * pbo;
      const double gmanew = (here->tJunctionPot - pbo) / pbo;
      here->tJunctionCap *= 1 + m * (4e-4 * (t - kReferenceTemperature) - gmanew);

      const double n = model->emissionCoeff;
      // Both terms vanish at t equal to tnom, leaving the model's saturation current. The area is
      // not included; DIOload applies it.
      here->tSatCur = model->satCur * std::exp((t / tnom - 1) * model->activationEnergy / (n * vt) +
                                               (model->satCurExp / n) * std::log(t / tnom));
      // Depletion charge at the limit tDepCap, per unit of zero-bias capacitance. With a potential
      // of 1 and m and fc both 0.5 it is (1 - 0.7071) / 0.5, about 0.586.
      here->tF1 = here->tJunctionPot * (1 - std::exp((1 - m) * xfc)) / (1 - m);
      here->tDepCap = fc * here->tJunctionPot;
      const double vte = n * vt;
      // DIOload uses this both as the starting junction voltage and as the threshold for step
      // limiting.
      here->tVcrit = vte * std::log(vte / (kVcritFactor * here->tSatCur));

      // Skips only the knee calculation of this instance; f2 and f3 are still set after the loop.
      if (!(model->given & DIO_GIVEN_BV)) continue;
      // Breakdown: find the knee voltage at which the reverse exponential
      // carries ibv, so forward and reverse laws meet smoothly.
      const double cbv = model->breakdownCurrent;
      const double bv = model->breakdownVoltage;
      const double isat = here->tSatCur;
      double xbv = bv;
      // Below this current no knee is searched for and it stays at bv. With isat 1e-14, bv 100 and
      // vt 0.02585 the bound is about 3.9e-11, so the default of 1e-3 goes on to the iteration.
      if (cbv < isat * bv / vt) {
        if (!(here->flags & DIO_WARNED_IBV)) {
          if (const int rc = numberWarning(
                  "%%s: breakdown current increased to %g to resolve incompatability with specified saturation "
                  "current.",
                  16, here->name, isat * bv / vt)) {
            return rc;
          }
          // Set only after the message went out, so later temperature passes do not repeat it for
          // this diode.
          here->flags |= DIO_WARNED_IBV;
        }
      } else {
        const double tol = circuit->reltol * cbv;
        // First guess, leaving out the small xbv / vt term. With the same numbers and ibv 1e-3 it
        // is 100 - 0.02585 * 25.33, about 99.35.
        xbv = bv - vt * std::log(1 + cbv / isat);
        double xcbv = 0.0;
        int iter = 0;
        for (; iter < 25; ++iter) {
          // Fixed-point step: solves the current equation of the next line for the xbv in the
          // exponential, using the previous xbv in the linear term.
          xbv = bv - vt * std::log(cbv / isat + 1 - xbv / vt);
          xcbv = isat * (std::exp((bv - xbv) / vt) - 1 + xbv / vt);
          if (std::fabs(xcbv - cbv) <= tol) break;
        }
        // The count reaches 25 only when no pass met the tolerance; the last estimate is then used
        // all the same.
        if (iter >= 25 && !(here->flags & DIO_WARNED_MATCH)) {
          if (const int rc = numberWarning(
                  "%%s: unable to match forward and reverse diode regions: bv = %g, ibv = %g", 32, here->name, xbv,
                  xcbv, true)) {
            return rc;
          }
          here->flags |= DIO_WARNED_MATCH;
        }
      }
      here->tBreakdownVoltage = xbv;
    }
    // Constants of the linear capacitance beyond the limit. With m and fc at 0.5, f2 is 0.354 and
    // f3 is 0.25; for a potential of 1 the capacitance factor at 0.5 V is (0.25 + 0.25) / 0.354,
    // about 1.414, equal to the power law's value there.
    model->f2 = std::exp((1 + m) * xfc);
    model->f3 = 1 - fc * (1 + m);
  }
  return OK;
}
