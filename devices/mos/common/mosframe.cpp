// Pieces of the load frame shared by every model on the classic MOSFET
// instance record (the classic levels and EKV): the bias of an iteration
// with its bypass test and limiting, the bulk junctions, the gate-charge
// companion model and the stamps of the frame.
#include <algorithm>
#include <cmath>

#include "devices/mos/common/mosdefs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

// Gives the current *c and slope *g of a bulk junction at voltage v. gmin goes into the slope but
// never into the current; MOSstampFrame relies on this when it subtracts gmin again for its source
// term, so the two must change together.
void MOSjunction(double v, double isat, double vt, double gmin, double* c, double* g) {
  // For reverse bias the curve is the straight line tangent at the origin. Both branches give c =
  // 0 and g = isat / vt + gmin at v = 0, so an iteration crossing zero sees no jump.
  if (v <= 0) {
    *g = isat / vt;
    *c = *g * v;
    *g += gmin;
    return;
  }
  // The cap keeps exp within the range of a double: v = 20 with vt = 0.025 gives a ratio of 800,
  // which would overflow to infinity, and 709 is used instead.
  const double e = std::exp(std::min(v / vt, 709.0));
  *g = isat * e / vt + gmin;
  *c = isat * (e - 1);
}

// Charge and capacitance of one junction from its bottom part c (grading mj) and sidewall part csw
// (grading mjsw). Below depcap the depletion law holds; from depcap on the capacitance is the line
// f2 + f3 v and the charge is its integral with constant f4, which avoids the pole at v = pb.
void MOSjunctionCharge(double mj, double mjsw, double v, double c, double csw, double pb, double depcap, double f2,
                       double f3, double f4, double* q, double* cap) {
  if (c == 0.0 && csw == 0.0) {
    *q = 0.0;
    *cap = 0.0;
    return;
  }
  if (v < depcap) {
    // Must be positive for the logarithm and the root, so depcap has to lie below pb. With pb =
    // 0.8, v = -2.4 and mj = 0.5, a is 4 and sarg 0.5; the bottom part then has capacitance 0.5 c
    // and charge 0.8 c (1 - 4 * 0.5) / 0.5 = -1.6 c.
    const double a = 1 - v / pb;
    const double la = std::log(a);
    const auto power = [a, la](double m) { return m == 0.5 ? 1 / std::sqrt(a) : std::exp(-m * la); };
    const double sarg = power(mj);
    const double sargsw = mjsw == mj ? sarg : power(mjsw);
    // (1 - a sarg) / (1 - m), whose limit at m = 1 is -ln a.
    const auto integral = [a, la](double m, double s) { return m == 1.0 ? -la : (1 - a * s) / (1 - m); };
    *q = pb * (c * integral(mj, sarg) + csw * integral(mjsw, sargsw));
    *cap = c * sarg + csw * sargsw;
    return;
  }
  *q = f4 + v * (f2 + v * f3 / 2);
  *cap = f2 + f3 * v;
}

// Extrapolates the drain and total bulk currents linearly from the bias stored in sv to the given
// one, using the slopes in l. Those currents and slopes must belong to the voltages in sv. In
// reversed operation (mode < 0) the gate slope acts through the change of vgd, with its sign
// turned.
MOSprediction MOSpredictCurrents(const MOSlinear& l, int mode, double vbs, double vgs, double vds, const double* sv) {
  const double vbd = vbs - vds;
  const double vgd = vgs - vds;
  const double vgdo = sv[MOS_VGS] - sv[MOS_VDS];
  MOSprediction p{};
  p.delvbs = vbs - sv[MOS_VBS];
  p.delvbd = vbd - sv[MOS_VBD];
  p.delvgs = vgs - sv[MOS_VGS];
  p.delvds = vds - sv[MOS_VDS];
  const double delvgd = vgd - vgdo;
  p.cdhat = mode >= 0 ? l.cd - l.gbd * p.delvbd + l.gmbs * p.delvbs + l.gm * p.delvgs + l.gds * p.delvds
                      : l.cd - (l.gbd - l.gmbs) * p.delvbd - l.gm * delvgd + l.gds * p.delvds;
  p.cbhat = l.cbs + l.cbd + l.gbd * p.delvbd + l.gbs * p.delvbs;
  return p;
}

// Passes when the extrapolated currents agree with the evaluated ones within tolerance. For cd = 1
// mA, cdhat = 1.0005 mA, reltol = 1e-3 and abstol = 1e-12 the difference of 0.5 uA is below about
// 1 uA, so the drain part passes.
bool MOScurrentsConverged(const MOSlinear& l, const MOSprediction& p, double reltol, double abstol) {
  const double cb = l.cbs + l.cbd;
  return !(std::fabs(p.cdhat - l.cd) >= reltol * std::max(std::fabs(p.cdhat), std::fabs(l.cd)) + abstol ||
           std::fabs(p.cbhat - cb) > reltol * std::max(std::fabs(p.cbhat), std::fabs(cb)) + abstol);
}

// Fills b with the voltages to evaluate and returns false, or returns true when the last
// evaluation can be reused. Voltages are multiplied by type, so with type = -1 a gate 5 V below
// the source gives vgs = 5. A device flagged off keeps zero bias in the INIT_FIX and INIT_JUNCTION
// passes.
bool MOSchooseBias(const EngineCircuit* circuit, const MOSinstance* here, double type, double xfact, double* s0,
                   const double* s1, const double* s2, MOSstepBias* b) {
  const int cmode = circuit->mode;
  const double* sol = circuit->solution;
  const auto V = [sol](int node) { return sol != nullptr ? sol[node] : 0.0; };
  const double reltol = circuit->reltol;
  const bool off = (here->flags & MOS_OFF) != 0;
  const double vt = here->temp * kMosKoverQ;
  double vbs = 0.0, vgs = 0.0, vds = 0.0, vbd = 0.0, vgd = 0.0;
  // Stays 1 unless DEVlimitJunction writes it below. The bypass and starting-value paths leave it
  // at 1, so after a true return it says nothing about limiting.
  b->check = 1;
  b->vgb = 0.0;

  if ((cmode & (INIT_FLOAT | INIT_PREDICT | INIT_SMALLSIG | INIT_TRAN)) || ((cmode & INIT_FIX) && !off)) {
    if (cmode & (INIT_PREDICT | INIT_TRAN)) {
      // Straight line through the last two accepted points.
      s0[MOS_VBS] = s1[MOS_VBS];
      // With xfact = 1, a last value of 2.0 and one before of 1.5 extrapolate to 2.5. The last
      // accepted value is also copied into s0, because the current prediction and the limiting
      // below take s0 as the old bias.
      vbs = (1 + xfact) * s1[MOS_VBS] - xfact * s2[MOS_VBS];
      s0[MOS_VGS] = s1[MOS_VGS];
      vgs = (1 + xfact) * s1[MOS_VGS] - xfact * s2[MOS_VGS];
      s0[MOS_VDS] = s1[MOS_VDS];
      vds = (1 + xfact) * s1[MOS_VDS] - xfact * s2[MOS_VDS];
      s0[MOS_VBD] = s0[MOS_VBS] - s0[MOS_VDS];
    } else {
      vbs = type * (V(here->terminals[3]) - V(here->sNodePrime));
      vgs = type * (V(here->terminals[1]) - V(here->sNodePrime));
      vds = type * (V(here->dNodePrime) - V(here->sNodePrime));
    }
    vbd = vbs - vds;
    vgd = vgs - vds;
    const double vgdo = s0[MOS_VGS] - s0[MOS_VDS];
    const MOSlinear lin{here->cd, here->cbs, here->cbd, here->jgm, here->jgds, here->jgmbs, here->gbd, here->gbs};
    const MOSprediction pr = MOSpredictCurrents(lin, here->mode, vbs, vgs, vds, s0);
    const double delvbs = pr.delvbs, delvbd = pr.delvbd, delvgs = pr.delvgs, delvds = pr.delvds;
    const double cdhat = pr.cdhat, cbhat = pr.cbhat;

    // A bypass keeps the state voltages in place of the solution. After a
    // prediction those are the extrapolated voltages, and keeping them would
    // lead the charges by up to the tolerance at every time point, an error
    // that adds up over a transient: only an evaluated solution is kept.
    if (!(cmode & (INIT_PREDICT | INIT_TRAN | INIT_SMALLSIG)) && circuit->bypass != 0 &&
        !(here->flags & MOS_PREDICTED)) {
      const double vntol = circuit->vntol;
      const double cb = here->cbs + here->cbd;
      const auto small = [reltol, vntol](double del, double a, double c) {
        return std::fabs(del) < reltol * std::max(std::fabs(a), std::fabs(c)) + vntol;
      };
      if (std::fabs(cbhat - cb) < reltol * (std::max(std::fabs(cbhat), std::fabs(cb)) + circuit->abstol) &&
          small(delvbs, vbs, s0[MOS_VBS]) && small(delvbd, vbd, s0[MOS_VBD]) && small(delvgs, vgs, s0[MOS_VGS]) &&
          small(delvds, vds, s0[MOS_VDS]) &&
          std::fabs(cdhat - here->cd) < reltol * std::max(std::fabs(cdhat), std::fabs(here->cd)) + circuit->abstol) {
        // The last evaluation stands: the caller stamps it again.
        b->vbs = s0[MOS_VBS];
        b->vbd = s0[MOS_VBD];
        b->vgs = s0[MOS_VGS];
        b->vds = s0[MOS_VDS];
        // vgd and vgb have no slot of their own in the state and are rebuilt from the stored
        // voltages, which keeps the bias consistent.
        b->vgd = b->vgs - b->vds;
        b->vgb = b->vgs - b->vbs;
        return true;
      }
    }

    const double von = type * here->von;
    // The old vds decides which end acts as the source. Going forward, vgs is limited with vgd
    // held, so the cut passes into vds: if vgs is cut from 5 to 3 with vgd = 1, the vds given to
    // its limiter is 2, not 4. vgd is then recomputed from the limited pair.
    if (s0[MOS_VDS] >= 0) {
      vgs = DEVlimitGate(vgs, s0[MOS_VGS], von);
      vds = DEVlimitVds(vgs - vgd, s0[MOS_VDS]);
      vgd = vgs - vds;
    } else {
      vgd = DEVlimitGate(vgd, vgdo, von);
      vds = vgs - vgd;
      // The limiter is handed negated values so that it sees a reversed channel as a forward one.
      // Under CKTFLAG_OLDLIMIT this step is left out and only vgd is limited.
      if (!(circuit->flags & CKTFLAG_OLDLIMIT)) vds = -DEVlimitVds(-vds, -s0[MOS_VDS]);
      vgs = vgd + vds;
    }
    // Only the junction with the higher forward bias is limited: vbd = vbs - vds, so that is the
    // source junction for vds >= 0 and the drain junction otherwise. The other voltage follows
    // from vds.
    if (vds >= 0) {
      vbs = DEVlimitJunction(vbs, s0[MOS_VBS], vt, here->sourceVcrit, &b->check);
    } else {
      vbd = DEVlimitJunction(vbd, s0[MOS_VBD], vt, here->drainVcrit, &b->check);
      vbs = vbd + vds;
    }
  } else if ((cmode & INIT_JUNCTION) && !off) {
    vds = type * here->icvds;
    vgs = type * here->icvgs;
    vbs = type * here->icvbs;
    // Without any nonzero initial voltage the device starts at its threshold with the bulk 1 V
    // reverse biased. The zeros are kept as given only when RUN_UIC is set and none of the three
    // listed run modes is.
    if (vds == 0 && vgs == 0 && vbs == 0 && ((cmode & (RUN_TRAN | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
      vbs = -1;
      vgs = type * here->tvto;
      vds = 0;
    }
  }
  b->vbs = vbs;
  b->vgs = vgs;
  b->vds = vds;
  b->vbd = vbs - vds;
  b->vgd = vgs - vds;
  b->vgb = vgs - vbs;
  return false;
}

// Stores both junction charges and capacitances and, if integrate is set, adds the charging
// currents and companion conductances to the junction values. These are additions, so cbd, cbs,
// gbd, gbs and cd must hold fresh conduction values beforehand; a second call would count the
// charging twice. s0 has to be the state slice at stateOffset, since results are read back through
// it.
int MOSjunctionCharges(EngineCircuit* circuit, MOSinstance* here, double mj, double mjsw, double vbs, double vbd,
                       double* s0, bool integrate) {
  MOSjunctionCharge(mj, mjsw, vbs, here->Cbs, here->Cbssw, here->tpb, here->tdepcap, here->f2s, here->f3s, here->f4s,
                    &s0[MOS_QBS], &here->capbs);
  MOSjunctionCharge(mj, mjsw, vbd, here->Cbd, here->Cbdsw, here->tpb, here->tdepcap, here->f2d, here->f3d, here->f4d,
                    &s0[MOS_QBD], &here->capbd);
  if (!integrate) return OK;
  double geq = 0.0, ceq = 0.0;
  if (const int rc = NIintegrateState(circuit, &geq, &ceq, here->capbd, here->stateOffset + MOS_QBD)) return rc;
  here->gbd += geq;
  here->cbd += s0[MOS_CQBD];
  // The drain current counts the drain junction's current negatively, hence the opposite sign to
  // cbd. MOSconverged undoes exactly these additions.
  here->cd -= s0[MOS_CQBD];
  if (const int rc = NIintegrateState(circuit, &geq, &ceq, here->capbs, here->stateOffset + MOS_QBS)) return rc;
  here->gbs += geq;
  here->cbs += s0[MOS_CQBS];
  return OK;
}

// Sets the three gate charges for the present bias. The prediction branch comes first because its
// modes can be combined with RUN_TRAN.
void MOSgateCharges(int cmode, double xfact, double* s0, const double* s1, const double* s2, const MOSstepBias& b,
                    double capgs, double capgd, double capgb) {
  const double vgs1 = s1[MOS_VGS];
  const double vgd1 = vgs1 - s1[MOS_VDS];
  const double vgb1 = vgs1 - s1[MOS_VBS];
  if (cmode & (INIT_PREDICT | INIT_TRAN)) {
    for (const int q : {MOS_QGS, MOS_QGD, MOS_QGB}) s0[q] = (1 + xfact) * s1[q] - xfact * s2[q];
  } else if (cmode & RUN_TRAN) {
    // The capacitances vary with bias, so charge is accumulated from the last accepted point: vgs
    // moving from 1.0 to 1.2 with capgs = 1 fF adds 0.2 fC to the old charge.
    s0[MOS_QGS] = (b.vgs - vgs1) * capgs + s1[MOS_QGS];
    s0[MOS_QGD] = (b.vgd - vgd1) * capgd + s1[MOS_QGD];
    s0[MOS_QGB] = (b.vgb - vgb1) * capgb + s1[MOS_QGB];
  } else {
    s0[MOS_QGS] = b.vgs * capgs;
    s0[MOS_QGD] = b.vgd * capgd;
    s0[MOS_QGB] = b.vgb * capgb;
  }
}

// Integrates the gate charges into conductances and source currents for MOSstampFrame. Outside a
// transient, and at its INIT_TRAN start, the stamp stays all zero. MOSgateCharges must have set
// the charges for the same b first; a nonzero return is an integration error passed on.
int MOSgateCompanion(EngineCircuit* circuit, const MOSinstance* here, double* s0, const MOSstepBias& b,
                     double capgs, double capgd, double capgb, MOSgateStamp* g) {
  *g = MOSgateStamp{};
  const int cmode = circuit->mode;
  if (!(cmode & RUN_TRAN) || (cmode & INIT_TRAN)) return OK;
  if (capgs == 0) s0[MOS_CQGS] = 0;
  if (capgd == 0) s0[MOS_CQGD] = 0;
  if (capgb == 0) s0[MOS_CQGB] = 0;
  if (const int rc = NIintegrateState(circuit, &g->gcgs, &g->ceqgs, capgs, here->stateOffset + MOS_QGS)) return rc;
  if (const int rc = NIintegrateState(circuit, &g->gcgd, &g->ceqgd, capgd, here->stateOffset + MOS_QGD)) return rc;
  if (const int rc = NIintegrateState(circuit, &g->gcgb, &g->ceqgb, capgb, here->stateOffset + MOS_QGB)) return rc;
  const double ag0 = circuit->ag[0];
  // Puts gcgs vgs in place of ag0 Q. Charge built up from increments is generally not capgs vgs,
  // whereas the matrix multiplies gcgs by the node voltage.
  g->ceqgs = g->ceqgs - g->gcgs * b.vgs + ag0 * s0[MOS_QGS];
  g->ceqgd = g->ceqgd - g->gcgd * b.vgd + ag0 * s0[MOS_QGD];
  g->ceqgb = g->ceqgb - g->gcgb * b.vgb + ag0 * s0[MOS_QGB];
  return OK;
}

// Adds the device to the matrix and right-hand side. The additions to rhs sum to zero, as do those
// in each matrix row and column, so no current is lost and only voltage differences matter; a
// changed entry needs its counterparts changed too.
void MOSstampFrame(EngineCircuit* circuit, MOSinstance* here, double type, const MOSstepBias& b,
                   const MOSgateStamp& g, const MOSchannelStamp& ch) {
  const double gmin = circuit->gmin;
  // Leaving gmin out of the subtracted slope makes the junction carry cbs + gmin vbs at the
  // solution, because MOSjunction puts gmin in the slope alone.
  const double ceqbs = type * (here->cbs - (here->gbs - gmin) * b.vbs);
  const double ceqbd = type * (here->cbd - (here->gbd - gmin) * b.vbd);
  const int ng = here->terminals[1];
  const int nb = here->terminals[3];
  const int ndp = here->dNodePrime;
  const int nsp = here->sNodePrime;
  double* rhs = circuit->rhs;
  rhs[ng] -= type * (g.ceqgs + g.ceqgb + g.ceqgd);
  rhs[nb] -= ceqbs + ceqbd - type * g.ceqgb;
  // cdreq is added without type, so it must arrive with the polarity already applied, unlike the
  // gate currents.
  rhs[ndp] += ceqbd - ch.cdreq + type * g.ceqgd;
  rhs[nsp] += ch.cdreq + ceqbs + type * g.ceqgs;

  const double gd = here->drainConductance;
  const double gs = here->sourceConductance;
  const double gm = ch.gm, gds = ch.gds, gmbs = ch.gmbs, gbd = here->gbd, gbs = here->gbs;
  const double xnrm = ch.xnrm, xrev = ch.xrev;
  const double gcgs = g.gcgs, gcgd = g.gcgd, gcgb = g.gcgb;
  double* const* e = here->el;
  e[MOS_DD][0] += gd;
  e[MOS_GG][0] += gcgd + gcgs + gcgb;
  e[MOS_SS][0] += gs;
  e[MOS_BB][0] += gbd + gbs + gcgb;
  // xnrm and xrev choose the node that acts as source. With xnrm = 1 and xrev = 0, gm + gmbs loads
  // the inner source; with 0 and 1 it moves to the inner drain, and the gate and bulk entries
  // change sign.
  e[MOS_DPDP][0] += gd + gds + gbd + xrev * (gm + gmbs) + gcgd;
  e[MOS_SPSP][0] += gs + gds + gbs + xnrm * (gm + gmbs) + gcgs;
  e[MOS_DDP][0] -= gd;
  e[MOS_GB][0] -= gcgb;
  e[MOS_GDP][0] -= gcgd;
  e[MOS_GSP][0] -= gcgs;
  e[MOS_SSP][0] -= gs;
  e[MOS_BG][0] -= gcgb;
  e[MOS_BDP][0] -= gbd;
  e[MOS_BSP][0] -= gbs;
  e[MOS_DPD][0] -= gd;
  e[MOS_DPG][0] += (xnrm - xrev) * gm - gcgd;
  e[MOS_DPB][0] += -gbd + (xnrm - xrev) * gmbs;
  e[MOS_DPSP][0] -= gds + xnrm * (gm + gmbs);
  e[MOS_SPG][0] -= (xnrm - xrev) * gm + gcgs;
  e[MOS_SPS][0] -= gs;
  e[MOS_SPB][0] -= gbs + (xnrm - xrev) * gmbs;
  e[MOS_SPDP][0] -= gds + xrev * (gm + gmbs);
}

// Checks the stored currents against their linear extrapolation to the node voltages in rhs, which
// must therefore hold solved voltages by now and not the stamps of a load.
bool MOSconverged(const EngineCircuit* circuit, const MOSinstance* here, double type) {
  const double* s0 = circuit->states[0] + here->stateOffset;
  const double vsp = DEVvalue(circuit->rhs, here->sNodePrime);
  const double vbs = type * (DEVvalue(circuit->rhs, here->terminals[3]) - vsp);
  const double vgs = type * (DEVvalue(circuit->rhs, here->terminals[1]) - vsp);
  const double vds = type * (DEVvalue(circuit->rhs, here->dNodePrime) - vsp);
  // The test is on the conduction currents of the channel and the
  // junctions. In a time step the load has added the junction capacitances'
  // charging currents and companion conductances (ag0 C, which grows without
  // bound as the step shrinks) to the junctions' own; they are taken out
  // again here. The charges are held to the node voltages' tolerances and to
  // the truncation test; against the devices' current tolerances their
  // companions would turn nanovolt moves left by a Meyer gate charge's
  // approximate slope, at steps of picoseconds, into a failed test at every
  // iteration.
  double cd = here->cd, cbd = here->cbd, cbs = here->cbs, gbd = here->gbd, gbs = here->gbs;
  if (circuit->mode & RUN_TRAN) {
    const double ag0 = circuit->ag[0];
    cbd -= s0[MOS_CQBD];
    cd += s0[MOS_CQBD];
    cbs -= s0[MOS_CQBS];
    gbd -= ag0 * here->capbd;
    gbs -= ag0 * here->capbs;
  }
  const MOSlinear lin{cd, cbs, cbd, here->jgm, here->jgds, here->jgmbs, gbd, gbs};
  return MOScurrentsConverged(lin, MOSpredictCurrents(lin, here->mode, vbs, vgs, vds, s0), circuit->reltol,
                              circuit->abstol);
}

// Computes the small-signal slopes on demand at the stored bias, when the last load left
// MOS_SLOPES_ONLY set. Only gm, gds and gmbs are taken from the result; jgm, jgds and jgmbs, which
// the bypass and convergence tests use, are not assigned here. Clearing the flag makes a repeated
// call return at once.
void MOSsmallSignalAsked(EngineCircuit* circuit, MOSinstance* here, MOSevalFn eval) {
  if (!(here->flags & MOS_SLOPES_ONLY) || circuit->states[0] == nullptr) return;
  const double* s0 = circuit->states[0] + here->stateOffset;
  const double vbs = s0[MOS_VBS], vgs = s0[MOS_VGS], vds = s0[MOS_VDS];
  const MOSbias bias{vbs, s0[MOS_VBD], vgs, vgs - vds, vds, here->mode, here->temp * kMosKoverQ};
  MOSchannel ch{};
  eval(circuit, static_cast<const MOSmodel*>(here->model), here, bias, &ch);
  here->gm = ch.gm;
  here->gds = ch.gds;
  here->gmbs = ch.gmbs;
  here->flags &= ~MOS_SLOPES_ONLY;
}
