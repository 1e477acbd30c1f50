// MOSFET set-up and temperature helpers shared by the classic levels:
// instance defaults, internal nodes and element slots, unset-up, the
// substrate-doping defaults, the junction and threshold values at the
// instance temperature, series conductances, initial conditions and destroy.
#include "devices/mos/common/mosdefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Integral of the depletion capacitance (1 - v/pb)^-m from 0 to v, over
// pb: (1 - a^(1-m)) / (1 - m) with a = 1 - v/pb. At m = 1 the power law
// becomes a logarithm, -ln a, which is the limit of the same expression.
double depletionIntegral(double a, double m) {
  // The exact test avoids 0/0 in the power form. For a = 0.5 the result is 0.586 at m = 0.5 and
  // 0.693 at m = 1. The logarithms need a > 0, which MOSlimitFc ensures by holding fc below 1.
  if (m == 1.0) return -std::log(a);
  return (1 - std::exp((1 - m) * std::log(a))) / (1 - m);
}

}  // namespace

// Settles both prime node numbers first, because the matrix positions are built from them. Any
// failure returns at once and leaves what was already made in place; MOSframeUnlink can release
// the nodes later.
int MOSframeNodes(SparseMatrix* matrix, EngineCircuit* circuit, const InstanceRecord* here, bool drainR,
                  bool sourceR, const char* const suffixes[2], int* dNodePrime, int* sNodePrime, double** el) {
  // The internal node of one side: made when the side has a series
  // resistance and none exists yet (a second set-up, for the pole-zero
  // matrix, keeps the one made first); otherwise the terminal itself.
  const auto internalNode = [circuit, here](int* number, int terminal, bool needed, const char* suffix) -> int {
    if (!needed) {
      *number = terminal;
      return OK;
    }
    // Zero means no set-up has run, and the terminal's own number means an earlier one found no
    // resistance. In both cases a node still has to be made.
    if (*number != 0 && *number != terminal) return OK;
    CircuitNode* node = nullptr;
    if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, suffix)) return rc;
    if (node == nullptr) return ERR_NO_MEMORY;
    *number = node->number;
    return OK;
  };
  const int d = here->terminals[0];
  const int g = here->terminals[1];
  const int s = here->terminals[2];
  const int b = here->terminals[3];
  if (const int rc = internalNode(dNodePrime, d, drainR, suffixes[0])) return rc;
  if (const int rc = internalNode(sNodePrime, s, sourceR, suffixes[1])) return rc;
  const int dp = *dNodePrime;
  const int sp = *sNodePrime;
  // The position in this table is the index into el, so its order must agree with the code that
  // stamps through el. The six diagonals come first, then eight couplings, then their transposes
  // in the same order: entry 6 is (d, dp) and entry 14 is (dp, d).
  const int rows[kMosElementCount][2] = {
      {d, d},   {g, g},   {s, s},   {b, b},   {dp, dp}, {sp, sp}, {d, dp},  {g, b},  {g, dp}, {g, sp},  {s, sp},
      {b, dp},  {b, sp},  {dp, sp}, {dp, d},  {b, g},   {dp, g},  {sp, g},  {sp, s}, {dp, b}, {sp, b},  {sp, dp},
  };
  for (int i = 0; i < kMosElementCount; ++i) {
    if (const int rc = DEVelement(matrix, &el[i], rows[i][0], rows[i][1])) return rc;
  }
  return OK;
}

// Releases only nodes that set-up made; a number equal to the terminal's belongs to the circuit
// and stays. The reset to zero lets the next set-up make a fresh node, where a stale number would
// be taken for an existing one.
void MOSframeUnlink(EngineCircuit* circuit, const InstanceRecord* here, int* dNodePrime, int* sNodePrime) {
  if (*dNodePrime != 0 && *dNodePrime != here->terminals[0]) {
    (void)CKTunlinkNode(circuit, *dNodePrime);
    *dNodePrime = 0;
  }
  if (*sNodePrime != 0 && *sNodePrime != here->terminals[2]) {
    (void)CKTunlinkNode(circuit, *sNodePrime);
    *sNodePrime = 0;
  }
}

// Defaults are written without setting the given mark, so later steps can still tell them from
// user values and derive better ones, as MOSdopingDefaults does for phi, gamma and vto.
void MOSmodelDefaults(MOSmodel* model, const MOSdefault* defaults, int count) {
  if (!model->isGiven(MOSG_TYPE)) model->type = 1;
  for (int i = 0; i < count; ++i) {
    if (!model->isGiven(defaults[i].given)) model->*(defaults[i].field) = defaults[i].value;
  }
}

void MOSinstanceDefaults(MOSinstance* here, bool squaresDefault) {
  if (!(here->flags & MOS_GIVEN_PD)) here->pd = 0.0;
  if (!(here->flags & MOS_GIVEN_PS)) here->ps = 0.0;
  if (!(here->flags & MOS_GIVEN_ICVBS)) here->icvbs = 0.0;
  if (!(here->flags & MOS_GIVEN_ICVDS)) here->icvds = 0.0;
  if (!(here->flags & MOS_GIVEN_ICVGS)) here->icvgs = 0.0;
  // A caller that passes false leaves unset squares as stored, and can have MOSsetupInstance count
  // them as one instead.
  if (squaresDefault) {
    if (!(here->flags & MOS_GIVEN_NRD)) here->nrd = 1.0;
    if (!(here->flags & MOS_GIVEN_NRS)) here->nrs = 1.0;
  }
  // The load reads the previous mode and turn-on voltage before it replaces them, so they need a
  // defined start. Mode 1 is the orientation for vds >= 0.
  here->von = 0.0;
  here->vdsat = 0.0;
  here->mode = 1;
}

int MOSsetupInstance(SparseMatrix* matrix, EngineCircuit* circuit, const MOSmodel* model, MOSinstance* here,
                     int* stateCount, bool squaresUnsetMeanOne) {
  // With a counter, the instance takes the next kMosStateCount slots and moves the counter past
  // them. With a null pointer it keeps the offset it already has.
  if (stateCount != nullptr) {
    here->stateOffset = *stateCount;
    *stateCount += kMosStateCount;
  }
  // Counts unset squares as one for this decision only, without writing to the instance.
  const auto squares = [&](double n, unsigned mark) {
    return squaresUnsetMeanOne && !(here->flags & mark) ? 1.0 : n;
  };
  // A side gets its own node when the model has a direct resistance or when sheet resistance meets
  // a nonzero number of squares. With rd = 0, rsh = 10 and nrd = 0 the drain has none.
  const bool drainR = model->rd != 0.0 || (model->rsh != 0.0 && squares(here->nrd, MOS_GIVEN_NRD) != 0.0);
  const bool sourceR = model->rs != 0.0 || (model->rsh != 0.0 && squares(here->nrs, MOS_GIVEN_NRS) != 0.0);
  return MOSframeNodes(matrix, circuit, here, drainR, sourceR, kMosPrimeSuffixes, &here->dNodePrime, &here->sNodePrime, here->el);
}

int MOSsetupLevel(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount,
                  const MOSdefault* defaults, int count, bool circuitDefaultAd) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    // Must precede the instances, since MOSsetupInstance reads rd, rs and rsh to decide on the
    // internal nodes.
    MOSmodelDefaults(model, defaults, count);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      if (circuitDefaultAd && !(here->flags & MOS_GIVEN_AD)) here->ad = circuit->defaultAD;
      // This fills unset squares with one, which is why the next call passes false for
      // squaresUnsetMeanOne.
      MOSinstanceDefaults(here, true);
      if (const int rc = MOSsetupInstance(matrix, circuit, model, here, stateCount, false)) return rc;
    }
  }
  return OK;
}

int MOSunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MOSinstance>(models, [circuit](MOSinstance* here) -> int {
    MOSframeUnlink(circuit, here, &here->dNodePrime, &here->sNodePrime);
    return OK;
  });
}

// Collects the terms that depend on the nominal temperature alone, so they are computed once per
// model and shared by its instances.
MOSnominal MOSnominalTerms(double tnom) {
  MOSnominal n{};
  n.fact1 = tnom / kMosRefTemp;
  n.vtnom = tnom * kMosKoverQ;
  const double kt1 = kMosBoltzmann * tnom;
  // The silicon band gap in electronvolts, which narrows as temperature rises: at 300 K it is
  // about 1.115. MOSinstanceTemp uses the same formula at the device temperature, and the two must
  // stay alike for the scaling to cancel at tnom.
  n.egfet1 = 1.16 - (7.02e-4 * tnom * tnom) / (tnom + 1108);
  const double arg1 = -n.egfet1 / (kt1 + kt1) + kMosGapTerm;
  n.pbfact1 = -2 * n.vtnom * (1.5 * std::log(n.fact1) + kMosCharge * arg1);
  return n;
}

// Needs a nonzero cox, as gamma and the flat-band voltage divide by it. The order matters too: phi
// feeds gamma, and both feed vto. Values the user gave are kept.
int MOSdopingDefaults(MOSmodel* model, const MOSnominal& nominal, const char* nsubMessage) {
  // The factor 1e6 turns a density per cubic centimetre into one per cubic metre. Doping at or
  // below kMosNi would make the logarithm for phi zero or negative.
  if (model->nsub * 1e6 <= kMosNi) {
    model->nsub = 0.0;
    DEVmessage(MSG_FATAL, nsubMessage, model->name);
    return ERR_BAD_PARAM;
  }
  if (!model->isGiven(MOSG_PHI)) {
    // Doping just above the limit gives a logarithm near zero, so phi is held to at least 0.1.
    model->phi = std::max(2 * nominal.vtnom * std::log(model->nsub * 1e6 / kMosNi), 0.1);
  }
  const double fermis = model->type * 0.5 * model->phi;
  double wkfng = 3.2;
  if (!model->isGiven(MOSG_TPG)) model->tpg = 1;
  if (model->tpg != 0) {
    const double fermig = model->type * model->tpg * 0.5 * nominal.egfet1;
    wkfng = 3.25 + 0.5 * nominal.egfet1 - fermig;
  }
  // The gate's work function less the substrate's. For type 1, tpg 1, a gap of 1.115 and phi =
  // 0.6, wkfng is 3.25 and the difference is -0.8575; with tpg 0, wkfng stays 3.2 and the
  // difference is -0.9075.
  const double wkfngs = wkfng - (3.25 + 0.5 * nominal.egfet1 + fermis);
  if (!model->isGiven(MOSG_GAMMA)) {
    model->gamma = std::sqrt(2 * kMosEpsSi * kMosCharge * model->nsub * 1e6) / model->cox;
  }
  if (!model->isGiven(MOSG_VTO)) {
    if (!model->isGiven(MOSG_NSS)) model->nss = 0.0;
    // The factor 1e4 converts nss from per square centimetre to per square metre.
    const double vfb = wkfngs - model->nss * 1e4 * kMosCharge / model->cox;
    model->vto = vfb + model->type * (model->gamma * std::sqrt(model->phi) + model->phi);
  }
  return OK;
}

// MOSinstanceTemp divides by 1 - fc and takes its logarithm, so fc must be below 1 before it runs.
// The warned bit holds the message to one per model, even if fc is set too high again.
void MOSlimitFc(MOSmodel* model) {
  if (!(model->fc >= 1.0)) return;
  model->fc = 0.9999;
  if (model->warned & MOS_WARNED_FC) return;
  model->warned |= MOS_WARNED_FC;
  DEVmessage(MSG_WARNING, "MOSFET model %s, parameter fc limited to 0.9999", model->name);
}

// Scales the model's nominal values to the instance's temperature. It reads phi, gamma, vto and fc
// as final, so the model's own derivations have to come first.
void MOSinstanceTemp(EngineCircuit* circuit, const MOSmodel* model, MOSinstance* here, const MOSnominal& nominal,
                     const MOStempRules& rules) {
  if (!(here->flags & MOS_GIVEN_TEMP)) here->temp = circuit->temperature;
  const double t = here->temp;
  const double vt = t * kMosKoverQ;
  const double ratio = t / model->tnom;
  const double fact2 = t / kMosRefTemp;
  const double kt = kMosBoltzmann * t;
  const double egfet = 1.16 - (7.02e-4 * t * t) / (t + 1108);
  const double arg = -egfet / (kt + kt) + kMosGapTerm;
  const double pbfact = -2 * vt * (1.5 * std::log(fact2) + kMosCharge * arg);

  // The geometry defaults are not marked as given, so each call takes them afresh from the
  // circuit.
  if (!(here->flags & MOS_GIVEN_AD)) here->ad = circuit->defaultAD;
  if (!(here->flags & MOS_GIVEN_L)) here->l = circuit->defaultL;
  if (!(here->flags & MOS_GIVEN_AS)) here->as = circuit->defaultAS;
  if (!(here->flags & MOS_GIVEN_W)) here->w = circuit->defaultW;

  // Ratio to the power 1.5, by which transconductance and mobility fall with heat. With tnom = 300
  // and t = 360 the ratio is 1.2 and both are divided by about 1.315.
  const double ratio4 = ratio * std::sqrt(ratio);
  here->tkp = rules.kpNominal / ratio4;
  here->tu0 = model->u0 / ratio4;
  // Takes phi from tnom back to the reference temperature, and the next line carries it on to t.
  // At t = tnom the two steps cancel and tphi equals phi.
  const double phio = (model->phi - nominal.pbfact1) / nominal.fact1;
  here->tphi = fact2 * phio + pbfact;
  // The threshold without its body term, which is added back below with the new tphi. At t = tnom
  // the gap and phi shifts vanish, and tvto comes out as vto.
  here->tvbi = model->vto - model->type * model->gamma * std::sqrt(model->phi) + 0.5 * (nominal.egfet1 - egfet) +
               model->type * 0.5 * (here->tphi - model->phi);
  here->tvto = here->tvbi + model->type * model->gamma * std::sqrt(here->tphi);
  // Growth of the saturation currents with temperature; it is 1 at t = tnom.
  const double f = std::exp(-egfet / vt + nominal.egfet1 / nominal.vtnom);
  here->tis = model->is * f;
  here->tjs = model->js * f;

  const double pbo = (model->pb - nominal.pbfact1) / nominal.fact1;
  const double gmaold = (model->pb - pbo) / pbo;
  // Capacitances move in two steps like phi: this factor takes them back to the reference
  // temperature and capnew brings them to t. The sidewall value has its own pair of factors
  // because its exponent is mjsw, not mj.
  const double capfact = 1 / (1 + model->mj * (4e-4 * (model->tnom - kMosRefTemp) - gmaold));
  here->tcbd = model->cbd * capfact;
  here->tcbs = model->cbs * capfact;
  here->tcj = model->cj * capfact;
  here->tcjsw = model->cjsw / (1 + model->mjsw * (4e-4 * (model->tnom - kMosRefTemp) - gmaold));
  here->tpb = fact2 * pbo + pbfact;
  const double gmanew = (here->tpb - pbo) / pbo;
  const double capnew = 1 + model->mj * (4e-4 * (t - kMosRefTemp) - gmanew);
  here->tcbd *= capnew;
  here->tcbs *= capnew;
  here->tcj *= capnew;
  here->tcjsw *= 1 + model->mjsw * (4e-4 * (t - kMosRefTemp) - gmanew);
  here->tdepcap = model->fc * here->tpb;

  const double is = rules.vcritAtTemp ? here->tis : model->is;
  const double js = rules.vcritAtTemp ? here->tjs : model->js;
  // The same kind of test as in the load: the current density counts only when both areas are
  // nonzero. Otherwise one voltage from the plain saturation current serves both junctions, which
  // also avoids dividing by a zero area.
  if (js == 0.0 || here->ad == 0.0 || here->as == 0.0) {
    here->drainVcrit = here->sourceVcrit = vt * std::log(vt / (kMosVcritFactor * is));
  } else {
    here->drainVcrit = vt * std::log(vt / (kMosVcritFactor * js * here->ad));
    here->sourceVcrit = vt * std::log(vt / (kMosVcritFactor * js * here->as));
  }

  // Zero-bias capacitances and the charge coefficients of each junction.
  const double pb = rules.chargeAtTempPb ? here->tpb : model->pb;
  const double a = 1 - model->fc;
  const double sarg = std::exp(-model->mj * std::log(a));
  const double sargsw = std::exp(-model->mjsw * std::log(a));
  const double depcap = here->tdepcap;
  // The coefficients describe a charge f4 + f2*v + f3*v*v/2 for bias beyond tdepcap, with f4
  // chosen so that it meets the depletion integral there. For czb = 1 pF, no sidewall, mj = 0.5,
  // pb = tpb = 0.8 and fc = 0.5, f2 is 0.707, f3 is 1.768 and f4 is 0.044; at 0.4 V both forms
  // give 0.469 pC.
  const auto junction = [&](double czb, double czbsw, double* c, double* csw, double* f2, double* f3, double* f4) {
    *c = czb;
    *csw = czbsw;
    *f2 = czb * (1 - model->fc * (1 + model->mj)) * sarg / a + czbsw * (1 - model->fc * (1 + model->mjsw)) * sargsw / a;
    *f3 = czb * model->mj * sarg / a / pb + czbsw * model->mjsw * sargsw / a / pb;
    *f4 = czb * pb * depletionIntegral(a, model->mj) + czbsw * pb * depletionIntegral(a, model->mjsw) -
          *f3 / 2 * depcap * depcap - depcap * *f2;
  };
  // A total capacitance given as cbd takes precedence over cj times the area. The sidewall part is
  // added in either case.
  const double czbd = model->isGiven(MOSG_CBD) ? here->tcbd : model->isGiven(MOSG_CJ) ? here->tcj * here->ad : 0.0;
  const double czbdsw = model->isGiven(MOSG_CJSW) ? here->tcjsw * here->pd : 0.0;
  junction(czbd, czbdsw, &here->Cbd, &here->Cbdsw, &here->f2d, &here->f3d, &here->f4d);
  const double czbs = model->isGiven(MOSG_CBS) ? here->tcbs : model->isGiven(MOSG_CJ) ? here->tcj * here->as : 0.0;
  const double czbssw = model->isGiven(MOSG_CJSW) ? here->tcjsw * here->ps : 0.0;
  junction(czbs, czbssw, &here->Cbs, &here->Cbssw, &here->f2s, &here->f3s, &here->f4s);
}

// A given rd or rs decides alone, and sheet resistance is used only without it. A conductance of 0
// stands for no resistor: rsh = 25 with two squares gives 0.02, while a given resistance of 0
// gives 0.
void MOSseriesConductances(const MOSmodel* model, MOSinstance* here, bool squaresDefaultOne) {
  const auto conductance = [&](bool rGiven, double r, double* squares, unsigned mark) {
    if (rGiven) return r != 0.0 ? 1.0 / r : 0.0;
    if (!model->isGiven(MOSG_RSH)) return 0.0;
    // Writes the one back to the instance, so a later question about the squares shows the value
    // in use.
    if (squaresDefaultOne && (!(here->flags & mark) || *squares == 0.0)) *squares = 1.0;
    const double rsq = model->rsh * *squares;
    return rsq != 0.0 ? 1.0 / rsq : 0.0;
  };
  here->drainConductance = conductance(model->isGiven(MOSG_RD), model->rd, &here->nrd, MOS_GIVEN_NRD);
  here->sourceConductance = conductance(model->isGiven(MOSG_RS), model->rs, &here->nrs, MOS_GIVEN_NRS);
}

int MOScheckLength(const MOSmodel* model, const MOSinstance* here, const char* name) {
  // The length must stay strictly positive after lateral diffusion at both ends: l = 2e-6 with ld
  // = 1e-6 leaves 0 and is refused.
  if (here->l - 2 * model->ld > 0) return OK;
  DEVmessage(MSG_FATAL, "%s: effective channel length less than zero", name);
  return ERR_BAD_PARAM;
}

int MOSsimpleTemp(ModelRecord* models, EngineCircuit* circuit, double MOSmodel::*trans, int transGiven,
                  double mobilityShare, bool squaresDefaultOne) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    // Not marked as given, so a later call follows a changed circuit value.
    if (!model->isGiven(MOSG_TNOM)) model->tnom = circuit->nominalTemperature;
    const MOSnominal nominal = MOSnominalTerms(model->tnom);
    MOSlimitFc(model);
    if (model->isGiven(MOSG_TOX) && model->tox > 0) {
      model->cox = kMosEpsOx / model->tox;
      if (!model->isGiven(transGiven)) {
        if (!model->isGiven(MOSG_U0)) model->u0 = 600;
        // The factor 1e-4 converts the mobility from square centimetres to square metres. With u0
        // = 600, a share of 1 and cox = 3.45e-4 the result is 2.07e-5.
        model->*trans = model->u0 * mobilityShare * model->cox * 1e-4;
      }
      if (model->isGiven(MOSG_NSUB)) {
        if (const int rc = MOSdopingDefaults(model, nominal, "%s: Nsub < Ni")) return rc;
      }
    } else {
      // Without an oxide thickness the load's oxide capacitance is zero, and the doping defaults
      // are skipped because they would divide by cox.
      model->cox = 0.0;
    }
    // Built after the block above, which may have just derived the transconductance it copies.
    const MOStempRules rules{model->*trans, true, true};
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      MOSinstanceTemp(circuit, model, here, nominal, rules);
      // Has to follow MOSinstanceTemp, which fills in the default length.
      if (const int rc = MOScheckLength(model, here, model->name)) return rc;
      MOSseriesConductances(model, here, squaresDefaultOne);
    }
  }
  return OK;
}

int MOSgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MOSinstance>(models, [circuit](MOSinstance* here) -> int {
    // Initial voltages are taken between the outer terminals, relative to the source, not at the
    // internal nodes. Values the user gave are kept, and the filled ones stay unmarked so that
    // another call can refresh them.
    const double vs = DEVvalue(circuit->rhs, here->terminals[2]);
    if (!(here->flags & MOS_GIVEN_ICVBS)) here->icvbs = DEVvalue(circuit->rhs, here->terminals[3]) - vs;
    if (!(here->flags & MOS_GIVEN_ICVDS)) here->icvds = DEVvalue(circuit->rhs, here->terminals[0]) - vs;
    if (!(here->flags & MOS_GIVEN_ICVGS)) here->icvgs = DEVvalue(circuit->rhs, here->terminals[1]) - vs;
    return OK;
  });
}

void MOSdestroy(ModelRecord** models) { DEVdestroyList(models); }
