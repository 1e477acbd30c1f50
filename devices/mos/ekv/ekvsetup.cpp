// EKV set-up and temperature pass: model and instance defaults, state
// entries, internal drain and source nodes and the 22 matrix elements; the
// temperature- and geometry-dependent values every other routine reads.
#include <cmath>

#include "devices/mos/ekv/ekvdefs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// One row gives the value a model member takes when its given flag is not set.
struct Default {
  double EKVmodel::*field;
  int given;
  double value;
};

// Two parameters are absent because their defaults are not constants: vto depends on the channel
// type and tnom on the circuit. EKVsetup fills both after this table.
const Default kDefaults[] = {
    {&EKVmodel::ekvint, EKVG_EKVINT, 0.0}, {&EKVmodel::kp, EKVG_KP, 5e-5},      {&EKVmodel::gamma, EKVG_GAMMA, 1.0},
    {&EKVmodel::phi, EKVG_PHI, 0.7},       {&EKVmodel::cox, EKVG_COX, 7e-4},    {&EKVmodel::xj, EKVG_XJ, 1e-7},
    {&EKVmodel::theta, EKVG_THETA, 0.0},   {&EKVmodel::e0, EKVG_E0, 1e12},      {&EKVmodel::ucrit, EKVG_UCRIT, 1e8},
    {&EKVmodel::dw, EKVG_DW, 0.0},         {&EKVmodel::dl, EKVG_DL, 0.0},       {&EKVmodel::lambda, EKVG_LAMBDA, 0.5},
    {&EKVmodel::weta, EKVG_WETA, 0.25},    {&EKVmodel::leta, EKVG_LETA, 0.1},   {&EKVmodel::iba, EKVG_IBA, 0.0},
    {&EKVmodel::ibb, EKVG_IBB, 3e8},       {&EKVmodel::ibn, EKVG_IBN, 1.0},     {&EKVmodel::q0, EKVG_Q0, 0.0},
    {&EKVmodel::lk, EKVG_LK, 2.9e-7},      {&EKVmodel::tcv, EKVG_TCV, 1e-3},    {&EKVmodel::bex, EKVG_BEX, -1.5},
    {&EKVmodel::ucex, EKVG_UCEX, 0.8},     {&EKVmodel::ibbt, EKVG_IBBT, 9e-4},  {&EKVmodel::nqs, EKVG_NQS, 0.0},
    {&EKVmodel::satlim, EKVG_SATLIM, 54.598150033144236},                       {&EKVmodel::kf, EKVG_KF, 0.0},
    {&EKVmodel::af, EKVG_AF, 1.0},         {&EKVmodel::is, EKVG_IS, 1e-14},     {&EKVmodel::js, EKVG_JS, 0.0},
    {&EKVmodel::jsw, EKVG_JSW, 0.0},       {&EKVmodel::n, EKVG_N, 1.0},         {&EKVmodel::cbd, EKVG_CBD, 0.0},
    {&EKVmodel::cbs, EKVG_CBS, 0.0},       {&EKVmodel::cj, EKVG_CJ, 0.0},       {&EKVmodel::cjsw, EKVG_CJSW, 0.0},
    {&EKVmodel::mj, EKVG_MJ, 0.5},         {&EKVmodel::mjsw, EKVG_MJSW, 0.33},  {&EKVmodel::fc, EKVG_FC, 0.5},
    {&EKVmodel::pb, EKVG_PB, 0.8},         {&EKVmodel::pbsw, EKVG_PBSW, 0.8},   {&EKVmodel::tt, EKVG_TT, 0.0},
    {&EKVmodel::cgso, EKVG_CGSO, 0.0},     {&EKVmodel::cgdo, EKVG_CGDO, 0.0},   {&EKVmodel::cgbo, EKVG_CGBO, 0.0},
    {&EKVmodel::rs, EKVG_RS, 0.0},         {&EKVmodel::rd, EKVG_RD, 0.0},       {&EKVmodel::rsh, EKVG_RSH, 0.0},
    {&EKVmodel::rsc, EKVG_RSC, 0.0},       {&EKVmodel::rdc, EKVG_RDC, 0.0},     {&EKVmodel::xti, EKVG_XTI, 3.0},
    {&EKVmodel::tr1, EKVG_TR1, 0.0},       {&EKVmodel::tr2, EKVG_TR2, 0.0},     {&EKVmodel::nlevel, EKVG_NLEVEL, 1.0},
};

// (1 - a^(1-m)) / (1 - m), the depletion charge over pb at a = 1 - v/pb;
// -ln a at m = 1, the limit of the same expression.
double depletionIntegral(double a, double as, double m) {
  // The exact comparison is enough, as it only has to keep the division below from hitting zero.
  if (m == 1.0) return -std::log(a);
  // The argument as must be a^-m, so that a * as is a^(1-m). With a = 0.5 and m = 0.5, as is
  // 1.414, the product 0.707 and the result 0.586.
  return (1 - a * as) / (1 - m);
}

}  // namespace

// Fills model defaults first, because the node decisions for the instances read them. It must run
// before EKVtemp, which computes from the same members.
int EKVsetup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<EKVmodel*>(mr);
    if (!model->isGiven(EKVG_TYPE)) model->type = 1;
    for (const Default& d : kDefaults) {
      // Defaults are written without setting the mark, so later code can still tell a default from
      // a value the user gave, and a repeated set-up writes them again.
      if (!model->isGiven(d.given)) model->*(d.field) = d.value;
    }
    if (!model->isGiven(EKVG_VTO)) model->vto = model->type > 0 ? 0.5 : -0.5;
    if (!model->isGiven(EKVG_TNOM)) model->tnom = circuit->nominalTemperature;

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<EKVinstance*>(ir);
      MOSinstanceDefaults(here, true);
      // Each instance takes the next kMosStateCount entries of the state vector. With a null
      // stateCount the offsets already assigned stay as they are.
      if (stateCount != nullptr) {
        here->stateOffset = *stateCount;
        *stateCount += kMosStateCount;
      }
      // An internal drain node is wanted for an explicit resistance, or for a sheet resistance
      // with a nonzero number of squares. The nominal values are tested, since the
      // temperature-adjusted ones are computed later in EKVtemp.
      const bool drainR = model->rd != 0.0 || (model->rsh != 0.0 && here->nrd != 0.0);
      const bool sourceR = model->rs != 0.0 || (model->rsh != 0.0 && here->nrs != 0.0);
      static constexpr const char* kSuffixes[2] = {"drain", "source"};
      if (const int rc = MOSframeNodes(matrix, circuit, here, drainR, sourceR, kSuffixes, &here->dNodePrime,
                                       &here->sNodePrime, here->el)) {
        return rc;
      }
    }
  }
  return OK;
}

// Recomputes every derived value from the model's nominal parameters, so it can run again after a
// temperature change without accumulating error. Within an instance the order matters: the
// potentials come before the capacitances, and the resistances before the conductances.
int EKVtemp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<EKVmodel*>(mr);
    // Repeated from EKVsetup because an unmarked tnom follows the circuit, whose nominal
    // temperature may have changed since.
    if (!model->isGiven(EKVG_TNOM)) model->tnom = circuit->nominalTemperature;
    // The limits overwrite the model's own values, so a later query returns the limited number.
    // Both pb and 1 - fc are divided by below, and the logarithm of 1 - fc is taken, so fc must
    // stay under 1.
    if (model->phi < 0.1) model->phi = 0.1;
    if (model->pb < 0.1) model->pb = 0.1;
    if (model->pbsw < 0.1) model->pbsw = 0.1;
    if (model->fc >= 1.0) model->fc = 0.99;
    const double tnom = model->tnom;
    const double vtnom = tnom * kMosKoverQ;
    // Band gap of silicon in electron volts at the nominal temperature, about 1.115 at 300 K; eg
    // below is the same formula at the device temperature.
    const double egnom = 1.16 - 0.000702 * tnom * tnom / (tnom + 1108);

    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<EKVinstance*>(ir);
      if (!(here->flags & MOS_GIVEN_AD)) here->ad = circuit->defaultAD;
      if (!(here->flags & MOS_GIVEN_L)) here->l = circuit->defaultL;
      if (!(here->flags & MOS_GIVEN_AS)) here->as = circuit->defaultAS;
      if (!(here->flags & MOS_GIVEN_W)) here->w = circuit->defaultW;
      if (here->l + model->dl <= 0) {
        DEVmessage(MSG_WARNING, "%s: effective channel length less than zero", model->name);
      }
      if (here->w + model->dw <= 0) {
        DEVmessage(MSG_WARNING, "%s: effective channel width less than zero", model->name);
      }
      if (!(here->flags & MOS_GIVEN_TEMP)) here->temp = circuit->temperature;

      const double t = here->temp;
      const double vt = t * kMosKoverQ;
      const double eg = 1.16 - 0.000702 * t * t / (t + 1108);
      const double ratio = t / tnom;
      const double dT = t - tnom;
      const double x = dT / tnom;

      // With a positive tcv the threshold moves towards zero as the device warms, for both
      // polarities: at tcv 1e-3 and a rise of 50 K, 0.5 V becomes 0.45 V and -0.5 V becomes -0.45
      // V.
      here->tvto = model->vto - model->type * model->tcv * dT;
      here->tkp = model->kp * std::pow(ratio, model->bex);
      here->tucrit = model->ucrit * std::pow(ratio, model->ucex);
      // The shift p is shared by phi, pb and pbsw. At t = tnom the logarithm is zero and the two
      // band gaps cancel, so p is zero and the potentials keep their nominal values.
      const double p = -3 * vt * std::log(ratio) - egnom * ratio + eg;
      here->tphi = model->phi * ratio + p;
      here->tibb = model->ibb * (1 + model->ibbt * dT);
      // One factor scales the saturation current and both current densities. It is 1 at the
      // nominal temperature.
      const double f = std::exp(egnom / vtnom - eg / vt) * std::pow(ratio, model->xti);
      here->tis = model->is * f;
      here->tjs = model->js * f;
      here->tjsw = model->jsw * f;
      here->tpb = model->pb * ratio + p;
      here->tpbsw = model->pbsw * ratio + p;
      // Junction voltage at which the charge passes from the depletion formula to its quadratic
      // continuation, for example 0.4 V for fc 0.5 and tpb 0.8 V.
      here->tdepcap = model->fc * here->tpb;
      const double gfac = 1 + 0.0004 * dT;
      // At the nominal temperature gfac and tpb / pb are both 1, so m is 1. This factor carries
      // the grading mj; the sidewall capacitance needs its own with mjsw.
      const double m = (gfac - here->tpb / model->pb) * model->mj + 1;
      here->tcbd = model->cbd * m;
      here->tcbs = model->cbs * m;
      here->tcj = model->cj * m;
      here->tcjsw = model->cjsw * ((gfac - here->tpb / model->pb) * model->mjsw + 1);
      // The five resistances share this factor, quadratic in the relative rise x. A rise of 30 K
      // over 300 K gives x = 0.1; with tr1 0.5 and tr2 1 the factor is 1.06.
      const double r = 1 + model->tr1 * x + model->tr2 * x * x;
      here->trs = model->rs * r;
      here->trd = model->rd * r;
      here->trsh = model->rsh * r;
      here->trsc = model->rsc * r;
      here->trdc = model->rdc * r;
      here->taf = model->af * here->tpb / model->pb;

      // This is the test EKVload uses to choose the junction saturation currents, and the two must
      // agree. If either area is zero, both junctions use tis, which also keeps a zero out of the
      // denominators.
      if (here->tjs == 0.0 || here->ad == 0.0 || here->as == 0.0) {
        here->drainVcrit = here->sourceVcrit = vt * std::log(vt / (kMosVcritFactor * here->tis));
      } else {
        here->drainVcrit = vt * std::log(vt / (kMosVcritFactor * here->tjs * here->ad));
        here->sourceVcrit = vt * std::log(vt / (kMosVcritFactor * here->tjs * here->as));
      }

      // Zero-bias junction capacitances and the coefficients of the charge
      // above the depletion limit D (its quadratic continuation).
      const double a = 1 - model->fc;
      // These are a^-mj and a^-mjsw, the factors by which the bottom and sidewall capacitances
      // have grown at the limit D.
      const double sa = std::exp(-model->mj * std::log(a));
      const double swa = std::exp(-model->mjsw * std::log(a));
      const double dcap = here->tdepcap;
      const double pb = here->tpb;
      // Above D the charge is f4 + v * (f2 + v * f3 / 2), and charge and capacitance both join
      // without a step. For czb 1 pF, no sidewall, fc and mj 0.5 and pb 0.8 V, f2 is 0.707 pF and
      // f3 1.768 pF/V; at 0.4 V they sum to 1.414 pF, which is czb * sa.
      const auto coefficients = [&](double czb, double czbsw, double* f2, double* f3, double* f4) {
        *f2 = czb * (1 - model->fc * (1 + model->mj)) * sa / a + czbsw * (1 - model->fc * (1 + model->mjsw)) * swa / a;
        *f3 = czb * model->mj * sa / a / pb + czbsw * model->mjsw * swa / a / pb;
        *f4 = czb * pb * depletionIntegral(a, sa, model->mj) + czbsw * pb * depletionIntegral(a, swa, model->mjsw) -
              *f3 / 2 * dcap * dcap - dcap * *f2;
      };
      // A given total capacitance takes precedence over the one per area, and with neither given
      // the bottom part is zero. The sidewall part is decided separately, by cjsw alone.
      here->Cbd = model->isGiven(EKVG_CBD) ? here->tcbd : model->isGiven(EKVG_CJ) ? here->tcj * here->ad : 0.0;
      here->Cbdsw = model->isGiven(EKVG_CJSW) ? here->tcjsw * here->pd : 0.0;
      coefficients(here->Cbd, here->Cbdsw, &here->f2d, &here->f3d, &here->f4d);
      here->Cbs = model->isGiven(EKVG_CBS) ? here->tcbs : model->isGiven(EKVG_CJ) ? here->tcj * here->as : 0.0;
      here->Cbssw = model->isGiven(EKVG_CJSW) ? here->tcjsw * here->ps : 0.0;
      coefficients(here->Cbs, here->Cbssw, &here->f2s, &here->f3s, &here->f4s);

      // An explicit resistance takes precedence over sheet resistance times squares: 25 ohms per
      // square and 2 squares give 50 ohms, or 0.02 S. A zero resistance yields zero instead of a
      // division by zero. The parameter r hides the temperature factor r above.
      const auto conductance = [&](int rGiven, double r, double squares) {
        if (model->isGiven(rGiven)) return r != 0.0 ? 1.0 / r : 0.0;
        if (model->isGiven(EKVG_RSH) && here->trsh != 0.0) {
          const double rsq = here->trsh * squares;
          return rsq != 0.0 ? 1.0 / rsq : 0.0;
        }
        return 0.0;
      };
      here->drainConductance = conductance(EKVG_RD, here->trd, here->nrd);
      here->sourceConductance = conductance(EKVG_RS, here->trs, here->nrs);
    }
  }
  return OK;
}
