// The charge-based MOSFET frame outside the load: instance parameters and
// queries, instance set-up and unset-up, the small-signal and pole-zero
// stamps built from what the load stored, truncation, the convergence test
// and initial conditions from a solution.
#include <algorithm>
#include <cmath>

#include "devices/mos/common/mosdefs.h"
#include "devices/mos/common/qmosdefs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// The mark set here is what later makes QMOSinstanceDefaults and QMOSgetic leave the field alone,
// so a value written without its mark would be overwritten by a default or by the solution.
void setGiven(QMOSinstance* here, double* field, unsigned mark, const ParamValue* value) {
  *field = value->rValue;
  here->given |= mark;
}

int real(ParamValue* value, double v) {
  value->rValue = v;
  return OK;
}

int nodeAnswer(EngineCircuit* circuit, ParamValue* value, int number) {
  value->iValue = number;
  value->rValue = number;
  value->nValue = CKTnodeByNumber(circuit, number);
  return OK;
}

// The capacitive part of the small-signal stamp: coefficient c of each
// element times `re` into the real part and times `im` into the imaginary.
void stampCapacitances(const QMOSinstance* here, const double* s0, double re, double im) {
  // These overlaps are added here because the load stores the channel coefficients in the state
  // without them. The junction capacitances have state entries of their own and are folded in
  // below too.
  const double gd = here->acGDov, gs = here->acGSov, gb = here->acGBov;
  const double cggb = s0[QMOS_CGGB], cgdb = s0[QMOS_CGDB], cgsb = s0[QMOS_CGSB];
  const double cbgb = s0[QMOS_CBGB], cbdb = s0[QMOS_CBDB], cbsb = s0[QMOS_CBSB];
  const double cdgb = s0[QMOS_CDGB], cddb = s0[QMOS_CDDB], cdsb = s0[QMOS_CDSB];
  const double capbd = s0[QMOS_CAPBD], capbs = s0[QMOS_CAPBS];
  // Each overlap enters as an ordinary two-terminal capacitor: plus on the two diagonals, minus on
  // the two cross terms. With gd = 2 and everything else 0, xgg = 2, xgd = -2, xdg = -2 and xdd =
  // 2.
  const double xgg = cggb + gd + gs + gb, xgd = cgdb - gd, xgs = cgsb - gs;
  const double xbg = cbgb - gb, xbd = cbdb - capbd, xbs = cbsb - capbs;
  const double xdg = cdgb - gd, xdd = cddb + capbd + gd, xds = cdsb;
  // The source row is minus the sum of the gate, bulk and drain rows, because the four charges sum
  // to zero. The gd and gb terms cancel in that sum and gs remains, which is why it alone appears
  // in xsg.
  const double xsg = -(cggb + cbgb + cdgb + gs), xsd = -(cgdb + cbdb + cddb);
  const double xss = capbs + gs - (cgsb + cbsb + cdsb);
  // The state has no column for the bulk voltage, since the other voltages are measured from it.
  // The bulk entry of a row is therefore minus the sum of its gate, drain and source entries. With
  // gb as the sole capacitance, xgg = gb and xgd = xgs = 0, so the QMOS_GB entry becomes -gb.
  const struct {
    int element;
    double c;
  } stamps[] = {
      {QMOS_GG, xgg},  {QMOS_BB, -xbg - xbd - xbs}, {QMOS_DPDP, xdd}, {QMOS_SPSP, xss},
      {QMOS_GB, -xgg - xgd - xgs}, {QMOS_GDP, xgd}, {QMOS_GSP, xgs}, {QMOS_BG, xbg},
      {QMOS_BDP, xbd}, {QMOS_BSP, xbs}, {QMOS_DPG, xdg}, {QMOS_DPB, -xdg - xdd - xds},
      {QMOS_DPSP, xds}, {QMOS_SPG, xsg}, {QMOS_SPB, -xsg - xsd - xss}, {QMOS_SPDP, xsd},
  };
  // The products are added to what the elements already hold, because several devices can share a
  // matrix element. The real and imaginary parts are two neighbouring doubles.
  for (const auto& s : stamps) {
    here->el[s.element][0] += s.c * re;
    here->el[s.element][1] += s.c * im;
  }
}

// The conductances of the small-signal stamp (real parts).
void stampConductances(const QMOSinstance* here, const double* s0) {
  // Both are 0 without series resistance. The external and internal nodes are then the same, and
  // the four resistor terms add nothing.
  const double gdpr = here->drainConductance, gspr = here->sourceConductance;
  const double gm = s0[QMOS_GM], gds = s0[QMOS_GDS], gmbs = s0[QMOS_GMBS];
  const double gbd = s0[QMOS_GBD], gbs = s0[QMOS_GBS];
  // In the exchanged mode gm and gmbs are controlled from the drain end, so their sum moves from
  // the source column to the drain column and the gate and bulk terms change sign. For the drain
  // row's gate entry, xnrm - xrev gives +gm when mode is 1 and -gm when it is -1.
  const double xnrm = here->mode >= 0 ? 1 : 0;
  const double xrev = 1 - xnrm;
  double* const* e = here->el;
  e[QMOS_DD][0] += gdpr;
  e[QMOS_SS][0] += gspr;
  e[QMOS_BB][0] += gbd + gbs;
  // The additions to each row cancel: in the drain row, gdpr, gds, gbd, gm and gmbs each appear
  // once with plus and once with minus. A change to one entry needs its counterpart in the same
  // row, or a voltage common to all nodes would drive a current.
  e[QMOS_DPDP][0] += gdpr + gds + gbd + xrev * (gm + gmbs);
  e[QMOS_SPSP][0] += gspr + gds + gbs + xnrm * (gm + gmbs);
  e[QMOS_DDP][0] -= gdpr;
  e[QMOS_SSP][0] -= gspr;
  e[QMOS_BDP][0] -= gbd;
  e[QMOS_BSP][0] -= gbs;
  e[QMOS_DPD][0] -= gdpr;
  e[QMOS_DPG][0] += (xnrm - xrev) * gm;
  e[QMOS_DPB][0] += -gbd + (xnrm - xrev) * gmbs;
  e[QMOS_DPSP][0] += -gds - xnrm * (gm + gmbs);
  e[QMOS_SPG][0] += -(xnrm - xrev) * gm;
  e[QMOS_SPS][0] -= gspr;
  e[QMOS_SPB][0] += -gbs - (xnrm - xrev) * gmbs;
  e[QMOS_SPDP][0] += -gds - xrev * (gm + gmbs);
}

}  // namespace

int QMOSparam(int id, const ParamValue* value, QMOSinstance* here, int base) {
  // The operating-point rows of vbs, vds and vgs come first in the tables and
  // share their keywords with the initial conditions: a card's "vds=" finds
  // the operating-point row, and sets the initial condition through it.
  if (id == base + QMOS_ASK_VBS) id = QMOS_IC_VBS;
  // With a base of 200, id 210 becomes QMOS_IC_VDS, which is 12 - 1 = 11, and then runs through
  // the same case as the plain id.
  if (id == base + QMOS_ASK_VDS) id = QMOS_IC_VDS;
  if (id == base + QMOS_ASK_VGS) id = QMOS_IC_VGS;
  switch (id) {
    case QMOS_W: setGiven(here, &here->w, QMOS_GIVEN_W, value); return OK;
    case QMOS_L: setGiven(here, &here->l, QMOS_GIVEN_L, value); return OK;
    case QMOS_AS: setGiven(here, &here->as, QMOS_GIVEN_AS, value); return OK;
    case QMOS_AD: setGiven(here, &here->ad, QMOS_GIVEN_AD, value); return OK;
    case QMOS_PS: setGiven(here, &here->ps, QMOS_GIVEN_PS, value); return OK;
    case QMOS_PD: setGiven(here, &here->pd, QMOS_GIVEN_PD, value); return OK;
    case QMOS_NRS: setGiven(here, &here->nrs, QMOS_GIVEN_NRS, value); return OK;
    case QMOS_NRD: setGiven(here, &here->nrd, QMOS_GIVEN_NRD, value); return OK;
    // This flag has no given mark, and QMOSinstanceDefaults does not touch it.
    case QMOS_OFF_ID: here->off = value->iValue; return OK;
    case QMOS_IC_VBS: setGiven(here, &here->icvbs, QMOS_GIVEN_ICVBS, value); return OK;
    case QMOS_IC_VDS: setGiven(here, &here->icvds, QMOS_GIVEN_ICVDS, value); return OK;
    case QMOS_IC_VGS: setGiven(here, &here->icvgs, QMOS_GIVEN_ICVGS, value); return OK;
    case QMOS_IC: {
      const int n = value->v.count;
      // The length and the pointer are checked before anything is written, so a rejected vector
      // leaves the instance as it was.
      if (n < 1 || n > 3 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
      here->icvds = value->v.rVec[0];
      here->given |= QMOS_GIVEN_ICVDS;
      // The order in the vector is vds, vgs, vbs. A shorter vector leaves the remaining values
      // unmarked: with two entries, vbs can still be filled by its default or by QMOSgetic.
      if (n >= 2) {
        here->icvgs = value->v.rVec[1];
        here->given |= QMOS_GIVEN_ICVGS;
      }
      if (n >= 3) {
        here->icvbs = value->v.rVec[2];
        here->given |= QMOS_GIVEN_ICVBS;
      }
      return OK;
    }
    default:
      return ERR_BAD_PARAM;
  }
}

int QMOSask(EngineCircuit* circuit, QMOSinstance* here, int id, ParamValue* value, int base) {
  // Without a state vector, the state queries below answer 0 instead of reading through a null
  // pointer. The voltages and currents come back as the load stored them, that is, already
  // multiplied by the channel type.
  const double* s0 = circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset : nullptr;
  const auto state = [s0](int k) { return s0 != nullptr ? s0[k] : 0.0; };
  switch (id) {
    case QMOS_W: return real(value, here->w);
    case QMOS_L: return real(value, here->l);
    case QMOS_AS: return real(value, here->as);
    case QMOS_AD: return real(value, here->ad);
    case QMOS_PS: return real(value, here->ps);
    case QMOS_PD: return real(value, here->pd);
    case QMOS_NRS: return real(value, here->nrs);
    case QMOS_NRD: return real(value, here->nrd);
    case QMOS_OFF_ID:
      value->iValue = here->off != 0 ? 1 : 0;
      return real(value, value->iValue);
    case QMOS_IC_VBS: return real(value, here->icvbs);
    case QMOS_IC_VDS: return real(value, here->icvds);
    case QMOS_IC_VGS: return real(value, here->icvgs);
    default: break;
  }
  // Ids the first switch did not answer are taken relative to the model's base: with a base of
  // 240, id 254 is 14, QMOS_ASK_GM. The "ic" vector, id 13, has no query case and ends in the
  // error below.
  switch (id - base) {
    case QMOS_DNODE: return nodeAnswer(circuit, value, here->terminals[0]);
    case QMOS_GNODE: return nodeAnswer(circuit, value, here->terminals[1]);
    case QMOS_SNODE: return nodeAnswer(circuit, value, here->terminals[2]);
    case QMOS_BNODE: return nodeAnswer(circuit, value, here->terminals[3]);
    case QMOS_DNODEPRIME: return nodeAnswer(circuit, value, here->dNodePrime);
    case QMOS_SNODEPRIME: return nodeAnswer(circuit, value, here->sNodePrime);
    case QMOS_ASK_VBD: return real(value, state(QMOS_VBD));
    case QMOS_ASK_VBS: return real(value, state(QMOS_VBS));
    case QMOS_ASK_VGS: return real(value, state(QMOS_VGS));
    case QMOS_ASK_VDS: return real(value, state(QMOS_VDS));
    case QMOS_ASK_CD: return real(value, state(QMOS_CD));
    case QMOS_ASK_CBS: return real(value, state(QMOS_CBS));
    case QMOS_ASK_CBD: return real(value, state(QMOS_CBD));
    case QMOS_ASK_GM: return real(value, state(QMOS_GM));
    case QMOS_ASK_GDS: return real(value, state(QMOS_GDS));
    case QMOS_ASK_GMBS: return real(value, state(QMOS_GMBS));
    case QMOS_ASK_GBD: return real(value, state(QMOS_GBD));
    case QMOS_ASK_GBS: return real(value, state(QMOS_GBS));
    case QMOS_ASK_CAPBD: return real(value, state(QMOS_CAPBD));
    case QMOS_ASK_CAPBS: return real(value, state(QMOS_CAPBS));
    case QMOS_ASK_VON: return real(value, here->von);
    case QMOS_ASK_SOURCECONDUCT: return real(value, here->sourceConductance);
    case QMOS_ASK_DRAINCONDUCT: return real(value, here->drainConductance);
    case QMOS_ASK_RS:
      // A zero conductance stands for "no series resistance", not for an open circuit, so the
      // answer is 0 ohm and the division is avoided.
      return real(value, here->sNodePrime == here->terminals[2] || here->sourceConductance == 0.0
                             ? 0.0
                             : 1.0 / here->sourceConductance);
    case QMOS_ASK_RD:
      return real(value, here->dNodePrime == here->terminals[0] || here->drainConductance == 0.0
                             ? 0.0
                             : 1.0 / here->drainConductance);
    default:
      return ERR_BAD_PARAM;
  }
}

void QMOSinstanceDefaults(QMOSinstance* here) {
  // This must run after the card's parameters have been set and before QMOSsetupInstance and
  // QMOSseriesConductances, which both read nrd and nrs.
  const auto fill = [here](double* field, unsigned mark, double value) {
    if (!(here->given & mark)) *field = value;
  };
  fill(&here->ad, QMOS_GIVEN_AD, 0.0);
  fill(&here->pd, QMOS_GIVEN_PD, 0.0);
  // One square by default means that a non-zero rsh alone is enough to give the device a series
  // resistance and an internal drain node.
  fill(&here->nrd, QMOS_GIVEN_NRD, 1.0);
  fill(&here->icvbs, QMOS_GIVEN_ICVBS, 0.0);
  fill(&here->icvds, QMOS_GIVEN_ICVDS, 0.0);
  fill(&here->icvgs, QMOS_GIVEN_ICVGS, 0.0);
  fill(&here->l, QMOS_GIVEN_L, 5e-6);
  fill(&here->as, QMOS_GIVEN_AS, 0.0);
  fill(&here->ps, QMOS_GIVEN_PS, 0.0);
  fill(&here->nrs, QMOS_GIVEN_NRS, 1.0);
  fill(&here->w, QMOS_GIVEN_W, 5e-6);
  // The load reads von for its gate limiting before it has evaluated the device for the first
  // time, so it needs a defined value here.
  here->von = 0.0;
  here->vdsat = 0.0;
}

int QMOSsetupInstance(SparseMatrix* matrix, EngineCircuit* circuit, const QMOSmodel* model, QMOSinstance* here,
                      int* stateCount) {
  // With a null counter the instance keeps the state offset it already has, and only the nodes and
  // elements are handled.
  if (stateCount != nullptr) {
    here->stateOffset = *stateCount;
    *stateCount += kQmosStateCount;
  }
  static_assert(static_cast<int>(kQmosElementCount) == static_cast<int>(kMosElementCount),
                "the classic element layout");
  // The test for an internal node matches the one in QMOSseriesConductances: where rsh or the
  // squares are zero, the conductance is 0 and there must be no separate node, which would have
  // nothing tying it to its terminal.
  return MOSframeNodes(matrix, circuit, here, model->rsh != 0.0 && here->nrd != 0.0,
                       model->rsh != 0.0 && here->nrs != 0.0, kMosPrimeSuffixes, &here->dNodePrime,
                       &here->sNodePrime, here->el);
}

int QMOSunsetup(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<QMOSinstance>(models, [circuit](QMOSinstance* here) -> int {
    MOSframeUnlink(circuit, here, &here->dNodePrime, &here->sNodePrime);
    return OK;
  });
}

void QMOSseriesConductances(const QMOSmodel* model, QMOSinstance* here) {
  const double rd = model->rsh * here->nrd;
  const double rs = model->rsh * here->nrs;
  // For example, rsh = 50 and nrd = 2 give 100 ohm and a conductance of 0.01 S.
  here->drainConductance = rd != 0.0 ? 1.0 / rd : 0.0;
  here->sourceConductance = rs != 0.0 ? 1.0 / rs : 0.0;
}

int QMOSacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<QMOSinstance>(models, [circuit](QMOSinstance* here) -> int {
    const double* s0 = circuit->states[0] + here->stateOffset;
    // At s = j omega a capacitance contributes only to the imaginary part, hence the real factor
    // of 0. The state read here, and the mode used for the conductances, must come from an earlier
    // load at the operating point.
    stampCapacitances(here, s0, 0.0, circuit->omega);
    stampConductances(here, s0);
    return OK;
  });
}

int QMOSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s) {
  return DEVforEach<QMOSinstance>(models, [circuit, s](QMOSinstance* here) -> int {
    const double* s0 = circuit->states[0] + here->stateOffset;
    // The complex frequency multiplies the capacitances in full, so a capacitance c adds c times
    // the real part of s to the matrix's real part. With s purely imaginary the result equals that
    // of QMOSacLoad.
    stampCapacitances(here, s0, s->real(), s->imag());
    stampConductances(here, s0);
    return OK;
  });
}

int QMOStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<QMOSinstance>(models, [circuit, timeStep](QMOSinstance* here) -> int {
    // The source charge has no state entry, as it is fixed by the other three, so these are the
    // charges that can bound the step.
    CKTtruncError(here->stateOffset + QMOS_QB, circuit, timeStep);
    CKTtruncError(here->stateOffset + QMOS_QG, circuit, timeStep);
    CKTtruncError(here->stateOffset + QMOS_QD, circuit, timeStep);
    return OK;
  });
}

int QMOSconvTest(ModelRecord* models, EngineCircuit* circuit) {
  const double reltol = circuit->reltol;
  const double abstol = circuit->abstol;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const double type = static_cast<QMOSmodel*>(mr)->type;
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<QMOSinstance*>(ir);
      // A device held off was loaded at zero bias, not at the solution's voltages, so comparing
      // the two would say nothing about convergence.
      if (here->off && (circuit->mode & INIT_FIX)) continue;
      const double* s0 = circuit->states[0] + here->stateOffset;
      // The new iterate against the linearisation the load stamped.
      const double vsp = DEVvalue(circuit->rhs, here->sNodePrime);
      // The factor brings the node voltages to the n-channel sense of the stored values. Voltages
      // are taken between the internal nodes, as in the load, so the drops over the series
      // resistances stay out of them.
      const double vbs = type * (DEVvalue(circuit->rhs, here->terminals[3]) - vsp);
      const double vgs = type * (DEVvalue(circuit->rhs, here->terminals[1]) - vsp);
      const double vds = type * (DEVvalue(circuit->rhs, here->dNodePrime) - vsp);
      const MOSlinear lin{s0[QMOS_CD],  s0[QMOS_CBS],  s0[QMOS_CBD], s0[QMOS_GM],
                          s0[QMOS_GDS], s0[QMOS_GMBS], s0[QMOS_GBD], s0[QMOS_GBS]};
      if (!MOScurrentsConverged(lin, MOSpredictCurrents(lin, here->mode, vbs, vgs, vds, s0), reltol, abstol)) {
        // One failing instance is enough to demand another iteration, so the test stops here and
        // the devices after it are not examined. The return value stays OK, since the counter
        // carries the result.
        circuit->nonConvergence++;
        circuit->troubleInstance = here;
        return OK;
      }
    }
  }
  return OK;
}

int QMOSgetic(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<QMOSinstance>(models, [circuit](QMOSinstance* here) -> int {
    const double* v = circuit->rhs;
    // These are terminal voltages without the channel type, because the load applies the type
    // itself when it uses the initial conditions. The given marks are not set, so a later call
    // takes the values from the solution again.
    const double vs = DEVvalue(v, here->terminals[2]);
    if (!(here->given & QMOS_GIVEN_ICVBS)) here->icvbs = DEVvalue(v, here->terminals[3]) - vs;
    if (!(here->given & QMOS_GIVEN_ICVDS)) here->icvds = DEVvalue(v, here->terminals[0]) - vs;
    if (!(here->given & QMOS_GIVEN_ICVGS)) here->icvgs = DEVvalue(v, here->terminals[1]) - vs;
    return OK;
  });
}
