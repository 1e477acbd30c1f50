// Bipolar transistor set-up (defaults, internal nodes, state entries, element
// slots), unset-up, initial voltages from ".ic" values, and the temperature
// pass (saturation and leakage currents, betas, junction potentials and
// capacitances at temperature, derived model values).
#include "devices/general/bjt/bjtdefs.h"

#include <cmath>
#include <iterator>

#include "kernel/devsup.h"
#include "kernel/stamp.h"

namespace {

// Equal to 27 degrees celsius; the junction formulas below are anchored at this temperature.
constexpr double kReferenceTemperature = 300.15;
constexpr double kVcritFactor = 1.141213562373095;
// 180 divided by pi, used to turn the excess phase from degrees into radians.
constexpr double kDegreesPerRadian = 57.29577951308232;

// One default: a parameter id and the value written through BJTmodelValue. Each id listed must
// have a field there, since BJTsetup dereferences the result without a null test.
struct Default {
  int id;
  double value;
};

// Values that setup gives parameters not set; vaf, ikf, var, ikr, irb and vtf
// stay 0 (their effect off), ise, isc, rbm, fc and tnom come from the
// temperature pass.
constexpr Default kDefaults[] = {
    {BJT_MOD_IS, 1e-16}, {BJT_MOD_BF, 100},   {BJT_MOD_NF, 1.0},   {BJT_MOD_NE, 1.5},   {BJT_MOD_BR, 1.0},
    {BJT_MOD_NR, 1.0},   {BJT_MOD_NC, 2.0},   {BJT_MOD_RB, 0},     {BJT_MOD_RE, 0},     {BJT_MOD_RC, 0},
    {BJT_MOD_CJE, 0},    {BJT_MOD_VJE, 0.75}, {BJT_MOD_MJE, 0.33}, {BJT_MOD_TF, 0},     {BJT_MOD_XTF, 0},
    {BJT_MOD_ITF, 0},    {BJT_MOD_PTF, 0},    {BJT_MOD_CJC, 0},    {BJT_MOD_VJC, 0.75}, {BJT_MOD_MJC, 0.33},
    {BJT_MOD_XCJC, 1.0}, {BJT_MOD_TR, 0},     {BJT_MOD_CJS, 0},    {BJT_MOD_VJS, 0.75}, {BJT_MOD_MJS, 0},
    {BJT_MOD_XTB, 0},    {BJT_MOD_EG, 1.11},  {BJT_MOD_XTI, 3.0},  {BJT_MOD_KF, 0},     {BJT_MOD_AF, 1.0},
};

// Decides where a prime node lives. Zero resistance makes it an alias of the terminal; otherwise a
// separate voltage equation is created and its number stored in the instance.
[[nodiscard]] int internalNode(EngineCircuit* circuit, const BJTinstance* here, int* number, int terminal,
                               double resistance, const char* suffix) {
  if (resistance == 0.0) {
    *number = terminal;
    return OK;
  }
  // A nonzero number means the node exists from an earlier setup, so repeating the setup does not
  // add a second one. BJTunsetup writes 0 to allow a new node.
  if (*number != 0) return OK;
  CircuitNode* node = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, suffix)) return rc;
  if (node == nullptr) return ERR_NO_MEMORY;
  *number = node->number;
  return OK;
}

}  // namespace

// The order within an instance matters: defaults decide the resistances, these decide the internal
// nodes, and the node numbers decide which matrix elements are requested. BJTtemp depends on the
// defaults written here and has to run afterwards.
int BJTsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BJTmodel*>(mr);
    if (model->type != 1 && model->type != -1) model->type = 1;
    for (const Default& d : kDefaults) {
      // The given bit stays clear, so BJTtemp can still distinguish a default from a user value
      // and a repeated setup writes the default again.
      if (!BJTgiven(model, d.id)) *BJTmodelValue(model, d.id) = d.value;
    }

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      if (!(here->flags & BJT_GIVEN_AREA)) here->area = 1.0;
      if (!(here->flags & BJT_GIVEN_M)) here->multiplier = 1.0;
      const int c = here->terminals[0];
      const int b = here->terminals[1];
      const int e = here->terminals[2];
      const int s = here->terminals[3];
      if (const int rc = internalNode(circuit, here, &here->colPrimeNode, c, model->collectorResist, "collectorprime")) {
        return rc;
      }
      if (const int rc = internalNode(circuit, here, &here->basePrimeNode, b, model->baseResist, "baseprime")) {
        return rc;
      }
      if (const int rc = internalNode(circuit, here, &here->emitPrimeNode, e, model->emitterResist, "EmitterPrime")) {
        return rc;
      }
      if (stateCount != nullptr) {
        // Each instance owns kBjtStateCount consecutive state entries from this offset. A null
        // stateCount leaves the earlier offset in place.
        here->stateOffset = *stateCount;
        *stateCount += kBjtStateCount;
      }
      const int cp = here->colPrimeNode;
      const int bp = here->basePrimeNode;
      const int ep = here->emitPrimeNode;
      struct Slot {
        double** slot;
        int row;
        int column;
      };
      // Row and column of each matrix element the device needs, paired with the pointer that
      // receives its address. New couplings go here and rely on the node numbers fixed above.
      const Slot slots[] = {
          {&here->colColPrime, c, cp},         {&here->baseBasePrime, b, bp},
          {&here->emitEmitPrime, e, ep},       {&here->colPrimeCol, cp, c},
          {&here->colPrimeBasePrime, cp, bp},  {&here->colPrimeEmitPrime, cp, ep},
          {&here->basePrimeBase, bp, b},       {&here->basePrimeColPrime, bp, cp},
          {&here->basePrimeEmitPrime, bp, ep}, {&here->emitPrimeEmit, ep, e},
          {&here->emitPrimeColPrime, ep, cp},  {&here->emitPrimeBasePrime, ep, bp},
          {&here->colCol, c, c},               {&here->baseBase, b, b},
          {&here->emitEmit, e, e},             {&here->colPrimeColPrime, cp, cp},
          {&here->basePrimeBasePrime, bp, bp}, {&here->emitPrimeEmitPrime, ep, ep},
          {&here->substSubst, s, s},           {&here->colPrimeSubst, cp, s},
          {&here->substColPrime, s, cp},       {&here->baseColPrime, b, cp},
          {&here->colPrimeBase, cp, b},
      };
      // Without series resistances a prime node is its terminal and many
      // slots name the same element: each is looked up once.
      for (std::size_t k = 0; k < std::size(slots); ++k) {
        const Slot& slot = slots[k];
        // Searches the earlier entries for the same row and column. With rc = 0, cp equals c, so
        // colColPrime is looked up and colPrimeCol, colCol and colPrimeColPrime copy its pointer.
        std::size_t same = 0;
        while (same < k && (slots[same].row != slot.row || slots[same].column != slot.column)) ++same;
        if (same < k) {
          *slot.slot = *slots[same].slot;
        } else if (const int rc = DEVelement(matrix, slot.slot, slot.row, slot.column)) {
          return rc;
        }
      }
    }
  }
  return OK;
}

int BJTunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<BJTinstance>(models, [circuit](BJTinstance* here) -> int {
    // The order must follow the terminals collector, base, emitter, as the loop compares entry i
    // with terminals[i].
    int* nodes[] = {&here->colPrimeNode, &here->basePrimeNode, &here->emitPrimeNode};
    for (int i = 0; i < 3; ++i) {
      // A prime node equal to its terminal is only an alias and belongs to the circuit, so it must
      // not be unlinked; only nodes created by internalNode are.
      if (*nodes[i] != 0 && *nodes[i] != here->terminals[i]) (void)CKTunlinkNode(circuit, *nodes[i]);
      *nodes[i] = 0;
    }
    return OK;
  });
}

int BJTgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<BJTinstance>(models, [circuit](BJTinstance* here) -> int {
    const double vc = DEVvalue(circuit->rhs, here->terminals[0]);
    const double vb = DEVvalue(circuit->rhs, here->terminals[1]);
    const double ve = DEVvalue(circuit->rhs, here->terminals[2]);
    // Only missing values are derived from the node voltages, and the flag is not set, so a later
    // call derives them anew. With 5 V, 0.7 V and 0 V on collector, base and emitter this gives
    // icVBE = 0.7 and icVCE = 5.
    if (!(here->flags & BJT_GIVEN_ICVBE)) here->icVBE = vb - ve;
    if (!(here->flags & BJT_GIVEN_ICVCE)) here->icVCE = vc - ve;
    return OK;
  });
}

// Computes model-wide values first, then scales each instance to its own temperature from them.
// User parameters stay as given, apart from the limit on fc, so the pass can be repeated after a
// temperature change.
int BJTtemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BJTmodel*>(mr);
    // Without a given tnom the model follows the circuit's nominal temperature on every pass.
    if (!BJTgiven(model, BJT_MOD_TNOM)) model->tnom = circuit->nominalTemperature;
    const double tnom = model->tnom;
    const double fact1 = tnom / kReferenceTemperature;

    if (!BJTgiven(model, BJT_MOD_ISE)) {
      // An explicit leakage current wins; otherwise c2 acts as a factor on the saturation current,
      // so c2 = 1000 with is = 1e-16 gives 1e-13.
      model->leakBEcurrent = BJTgiven(model, BJT_MOD_C2) ? model->c2 * model->satCur : 0.0;
    }
    if (!BJTgiven(model, BJT_MOD_ISC)) {
      model->leakBCcurrent = BJTgiven(model, BJT_MOD_C4) ? model->c4 * model->satCur : 0.0;
    }
    if (!BJTgiven(model, BJT_MOD_RBM)) model->minBaseResist = model->baseResist;

    // Zero stands for an infinite voltage, current or conductance-free path, so an unset or zero
    // parameter switches its effect off instead of dividing by zero. A vaf of 50 becomes 0.02.
    const auto inverse = [model](int id, double v) { return BJTgiven(model, id) && v != 0.0 ? 1.0 / v : 0.0; };
    model->invEarlyVoltF = inverse(BJT_MOD_VAF, model->earlyVoltF);
    model->invRollOffF = inverse(BJT_MOD_IKF, model->rollOffF);
    model->invEarlyVoltR = inverse(BJT_MOD_VAR, model->earlyVoltR);
    model->invRollOffR = inverse(BJT_MOD_IKR, model->rollOffR);
    model->collectorConduct = inverse(BJT_MOD_RC, model->collectorResist);
    model->emitterConduct = inverse(BJT_MOD_RE, model->emitterResist);
    model->transitTimeVBCFactor =
        BJTgiven(model, BJT_MOD_VTF) && model->transitTimeFVBC != 0.0 ? 1.0 / (model->transitTimeFVBC * 1.44) : 0.0;
    // Phase in radians times the forward transit time gives a delay: 30 degrees with tf = 1 ns is
    // about 0.52 ns.
    model->excessPhaseFactor = (model->excessPhase / kDegreesPerRadian) * model->transitTimeF;

    if (BJTgiven(model, BJT_MOD_FC)) {
      // At fc = 1 the logarithm below would be infinite. The limited value is stored back, so
      // later passes do not repeat the warning unless fc is set again.
      if (model->depletionCapCoeff > 0.9999) {
        model->depletionCapCoeff = 0.9999;
        DEVmessage(MSG_WARNING, "BJT model %s, parameter fc limited to 0.9999", model->name);
      }
    } else {
      model->depletionCapCoeff = 0.5;
    }
    const double fc = model->depletionCapCoeff;
    // The exponentials of multiples of xfc are powers of 1 - fc. With fc = 0.5 and mje = 0.33, f2
    // is 0.5^1.33, about 0.398, and f3 is 1 - 0.665 = 0.335.
    const double xfc = std::log(1 - fc);
    const double mje = model->junctionExpBE;
    const double mjc = model->junctionExpBC;
    model->f2 = std::exp((1 + mje) * xfc);
    model->f3 = 1 - fc * (1 + mje);
    model->f6 = std::exp((1 + mjc) * xfc);
    model->f7 = 1 - fc * (1 + mjc);

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      // An instance without its own temperature takes over the circuit's on every pass, so
      // temperature sweeps reach it.
      if (!(here->flags & BJT_GIVEN_TEMP)) here->temperature = circuit->temperature;
      const double t = here->temperature;
      const double vt = t * kBoltzmannOverCharge;
      const double fact2 = t / kReferenceTemperature;
      const double pbfact = DEVjunctionPotentialShift(t);

      const double ratlog = std::log(t / tnom);
      const double ratio1 = t / tnom - 1;
      // Both terms vanish at t = tnom, leaving the currents unscaled. Going from 300.15 K to
      // 310.15 K with eg = 1.11 and xti = 3 gives about 1.48, a factor of roughly 4.4.
      const double factlog = ratio1 * model->energyGap / vt + model->tempExpIS * ratlog;
      const double factor = std::exp(factlog);
      const double bfactor = std::exp(ratlog * model->betaExp);
      here->tSatCur = model->satCur * factor;
      here->tBetaF = model->betaF * bfactor;
      here->tBetaR = model->betaR * bfactor;
      // The leakage exponent is divided by its emission coefficient, and dividing by bfactor takes
      // out the temperature scaling that the betas receive.
      here->tBEleakCur = model->leakBEcurrent * std::exp(factlog / model->leakBEemissionCoeff) / bfactor;
      here->tBCleakCur = model->leakBCcurrent * std::exp(factlog / model->leakBCemissionCoeff) / bfactor;

      // Junction potential and zero-bias capacitance at temperature.
      const auto junction = [&](double pot, double cap, double grading, double* tPot, double* tCap) {
        // Works in two steps: the values at tnom are brought to the reference temperature, then
        // from there to t.
        const double pbo = (pot - pbfact) / fact1;
        const double gmaold = (pot - pbo) / pbo;
        *tCap = cap / (1 + grading * (4e-4 * (tnom - kReferenceTemperature) - gmaold));
        *tPot = fact2 * pbo + pbfact;
        // At t = tnom, fact2 equals fact1 and gmanew equals gmaold, so both steps cancel and the
        // model's potential and capacitance come back unchanged. The capacitance needs tPot, so
        // the potential must be computed first.
        const double gmanew = (*tPot - pbo) / pbo;
        *tCap *= 1 + grading * (4e-4 * (t - kReferenceTemperature) - gmanew);
      };
      junction(model->potentialBE, model->depletionCapBE, mje, &here->tBEpot, &here->tBEcap);
      junction(model->potentialBC, model->depletionCapBC, mjc, &here->tBCpot, &here->tBCcap);

      // The potentials must already be at temperature here. The threshold is the fraction fc of
      // the potential, 0.375 V for 0.5 and 0.75 V; tf1 is the depletion charge up to that voltage
      // per unit of zero-bias capacitance, about 0.416 V with mje = 0.33.
      here->tDepCap = fc * here->tBEpot;
      here->tf1 = here->tBEpot * (1 - std::exp((1 - mje) * xfc)) / (1 - mje);
      here->tDepCapBC = fc * here->tBCpot;
      here->tf5 = here->tBCpot * (1 - std::exp((1 - mjc) * xfc)) / (1 - mjc);
      here->tVcrit = vt * std::log(vt / (kVcritFactor * model->satCur));
    }
  }
  return OK;
}
