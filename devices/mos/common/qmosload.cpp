// The load of the charge-based MOSFET models: each Newton iteration chooses
// an instance's bias (initial conditions, prediction or the last solution),
// may bypass its evaluation, limits the voltage steps, evaluates the two bulk
// junctions and the model's channel with its charges, integrates the gate,
// bulk and drain charges in a transient and stamps the linearised companion
// model. The small-signal load only stores what the AC and pole-zero stamps
// read.
#include <algorithm>
#include <cmath>

#include "devices/mos/common/mosdefs.h"
#include "devices/mos/common/qmosdefs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// Junction current and conductance; gmin is part of both.
void junction(double v, double isat, double gmin, double* c, double* g) {
  // Both branches give zero current and a conductance of isat / kQmosVt + gmin at v = 0, so the
  // join is smooth. Below zero the current stays a straight line and does not saturate: at -1 V
  // with isat = 1e-15 and gmin = 0 it is about -3.9e-14 A.
  if (v > 0) {
    const double e = std::exp(v / kQmosVt);
    *g = isat * e / kQmosVt + gmin;
    *c = isat * (e - 1) + gmin * v;
  } else {
    *g = isat / kQmosVt + gmin;
    *c = *g * v;
  }
}

// (1 - a^(1-m)) / (1 - m) given s = a^-m: the depletion charge integral over
// pb. A grading of exactly 1 has the logarithm -ln a as its value.
double depletion(double a, double s, double m) { return m == 1.0 ? -std::log(a) : (1 - a * s) / (1 - m); }

// Depletion charge and capacitance of one bulk junction (bottom cz, sidewall
// czsw) at voltage v; above 0 V the charge continues as a quadratic.
void junctionCharge(const QMOSmodel* m, double v, double cz, double czsw, double* q, double* cap) {
  // At v = 0 both branches give zero charge and a capacitance of cz + czsw, and in the quadratic
  // the capacitance is the exact derivative of the charge. Reverse bias keeps a and asw above 1,
  // so their logarithms are defined.
  if (v < 0) {
    const double a = 1 - v / m->pb;
    const double asw = 1 - v / m->pbsw;
    // This is a to the power -mj. With pb = 0.8, mj = 0.5 and v = -0.8, a is 2 and s about 0.707,
    // so the bottom capacitance falls to about 0.71 cz.
    const double s = std::exp(-m->mj * std::log(a));
    const double ssw = std::exp(-m->mjsw * std::log(asw));
    *q = m->pb * cz * depletion(a, s, m->mj) + m->pbsw * czsw * depletion(asw, ssw, m->mjsw);
    *cap = cz * s + czsw * ssw;
  } else {
    *q = v * (cz + czsw) + v * v * (cz * m->mj * 0.5 / m->pb + czsw * m->mjsw * 0.5 / m->pbsw);
    *cap = cz + czsw + v * (cz * m->mj / m->pb + czsw * m->mjsw / m->pbsw);
  }
}

// An evaluation made with drain and source exchanged, turned back to the
// terminal order: the evaluation's drain is the source. Its drain row was the
// source row; the drain row follows from the four charges summing to zero.
void toTerminalOrder(QMOSeval* e) {
  // The copy is needed because the entries are exchanged in place and the old values are read
  // after they have been overwritten.
  const QMOSeval r = *e;
  e->cgdb = r.cgsb;
  e->cgsb = r.cgdb;
  e->cbdb = r.cbsb;
  e->cbsb = r.cbdb;
  // The evaluation's drain row becomes the source row, with its drain and source columns exchanged
  // as well.
  const double csgb = r.cdgb, csdb = r.cdsb, cssb = r.cddb;
  // These sums use the gate and bulk rows after their columns were exchanged, so they must come
  // last. With cggb = 4, cbgb = -1 and csgb = -2, cdgb becomes -1 and the column sums to zero.
  e->cdgb = -(e->cggb + e->cbgb + csgb);
  e->cddb = -(e->cgdb + e->cbdb + csdb);
  e->cdsb = -(e->cgsb + e->cbsb + cssb);
  e->qd = -(r.qg + r.qb + r.qd);
}

}  // namespace

bool QMOSchargesNeeded(int mode) {
  // A plain DC operating point or sweep returns false; the load then skips the junction charges,
  // the integration and the companion matrix.
  return (mode & (RUN_TRAN | RUN_AC | INIT_SMALLSIG)) || ((mode & RUN_TRANOP) && (mode & RUN_UIC));
}

void QMOScapMatrix(double ag0, double vgd, double vgs, double vgb, const QMOSextrinsic& x, const QMOSeval& c,
                   QMOScompanion* out, double* qGate, double* qBulk, double* qDrain, double* qSource) {
  // Down each column the four rows sum to zero, so charge is conserved whatever the evaluation
  // returns. With gdOv = 1e-15 as the sole capacitance and ag0 = 1e9, gcggb and gcddb are 1e-6
  // while gcgdb and gcdgb are -1e-6. The bulk column is formed when the matrix is stamped.
  // Junction charges are not added to the terminal charges here; the load does that afterwards.
  out->gcdgb = (c.cdgb - x.gdOv) * ag0;
  out->gcddb = (c.cddb + x.capbd + x.gdOv) * ag0;
  out->gcdsb = c.cdsb * ag0;
  out->gcsgb = -(c.cggb + c.cbgb + c.cdgb + x.gsOv) * ag0;
  out->gcsdb = -(c.cgdb + c.cbdb + c.cddb) * ag0;
  out->gcssb = (x.gsOv + x.capbs - (c.cgsb + c.cbsb + c.cdsb)) * ag0;
  out->gcggb = (c.cggb + x.gdOv + x.gsOv + x.gbOv) * ag0;
  out->gcgdb = (c.cgdb - x.gdOv) * ag0;
  out->gcgsb = (c.cgsb - x.gsOv) * ag0;
  out->gcbgb = (c.cbgb - x.gbOv) * ag0;
  out->gcbdb = (c.cbdb - x.capbd) * ag0;
  out->gcbsb = (c.cbsb - x.capbs) * ag0;
  *qGate += x.gdOv * vgd + x.gsOv * vgs + x.gbOv * vgb;
  *qBulk -= x.gbOv * vgb;
  *qDrain -= x.gdOv * vgd;
  *qSource = -(*qGate + *qBulk + *qDrain);
}

// A non-zero return comes from a failed charge integration and leaves the remaining instances
// unstamped. A device that has not settled is reported through the circuit's nonConvergence
// counter instead.
int QMOSload(ModelRecord* models, EngineCircuit* circuit, QMOSevalFn eval) {
  const int cmode = circuit->mode;
  const double* sol = circuit->solution;
  // Before there is a solution vector, node voltages count as zero.
  const auto V = [sol](int node) { return sol != nullptr ? sol[node] : 0.0; };
  const double gmin = circuit->gmin;
  const double reltol = circuit->reltol;
  const double abstol = circuit->abstol;
  const double vntol = circuit->vntol;
  const bool charges = QMOSchargesNeeded(cmode);
  const bool tranOrAc = (cmode & (RUN_TRAN | RUN_AC)) != 0;
  double xfact = 0.0;
  // The ratio of the new step to the previous one scales the extrapolation. A step of 1 ns after
  // one of 2 ns gives 0.5, so a voltage is predicted as 1.5 times the last value minus 0.5 times
  // the one before. Without a previous step the factor is 0 and the last value is kept.
  if (cmode & INIT_PREDICT) xfact = circuit->stepHistory[1] != 0.0 ? circuit->step / circuit->stepHistory[1] : 0.0;

  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<QMOSmodel*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<QMOSinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      double* s1 = circuit->states[1] + here->stateOffset;
      const double* s2 = circuit->states[2] + here->stateOffset;
      const int ng = here->terminals[1];
      const int nb = here->terminals[3];
      const int ndp = here->dNodePrime;
      const int nsp = here->sNodePrime;

      // The floor keeps the current positive when the area or js is zero; the critical voltages
      // below divide by it inside a logarithm.
      const double drainSat = std::max(model->js * here->ad, 1e-15);
      const double sourceSat = std::max(model->js * here->as, 1e-15);
      QMOSextrinsic x{};
      x.gsOv = model->cgso * here->w;
      x.gdOv = model->cgdo * here->w;
      x.gbOv = model->cgbo * (here->l - model->dl * 1e-6);
      // This starts as "not settled", and the junction limiter is handed its address. The starting
      // branches that impose a bias do not call the limiter, so their iteration is counted as not
      // converged.
      int check = 1;
      bool bypassed = false;

      double vbs = 0.0, vgs = 0.0, vds = 0.0, vbd = 0.0, vgd = 0.0, vgb = 0.0;
      QMOSeval ev{};
      double cbs = 0.0, cbd = 0.0, gbs = 0.0, gbd = 0.0;

      if (cmode & INIT_SMALLSIG) {
        // The stored operating point is evaluated again as it stands, without limiting, so that
        // the capacitances saved for the small-signal stamps belong to that bias.
        vbs = s0[QMOS_VBS];
        vgs = s0[QMOS_VGS];
        vds = s0[QMOS_VDS];
      } else if (cmode & INIT_TRAN) {
        // The first transient point starts from the bias of the previous time point, as the
        // current state holds nothing for this one yet.
        vbs = s1[QMOS_VBS];
        vgs = s1[QMOS_VGS];
        vds = s1[QMOS_VDS];
      } else if ((cmode & INIT_JUNCTION) && !here->off) {
        // Initial conditions are kept in terminal polarity and are turned to the n-channel sense
        // here.
        vds = type * here->icvds;
        vgs = type * here->icvgs;
        vbs = type * here->icvbs;
        // Three zeros are taken as "nothing specified" and replaced by a starting guess. In a
        // transient operating point that uses initial conditions the zeros are kept, since there
        // they are the requested bias.
        if (vds == 0 && vgs == 0 && vbs == 0 &&
            ((cmode & (RUN_TRAN | RUN_AC | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
          vbs = -1;
          vgs = type * here->vt0;
          vds = 0;
        }
      } else if ((cmode & (INIT_JUNCTION | INIT_FIX)) && here->off) {
        vbs = vgs = vds = 0.0;
      } else {
        if (cmode & INIT_PREDICT) {
          // Straight line through the last two accepted points; the stored
          // small-signal values are those of the last accepted point.
          for (const int k : {QMOS_VBS, QMOS_VGS, QMOS_VDS}) s0[k] = s1[k];
          vbs = (1 + xfact) * s1[QMOS_VBS] - xfact * s2[QMOS_VBS];
          vgs = (1 + xfact) * s1[QMOS_VGS] - xfact * s2[QMOS_VGS];
          vds = (1 + xfact) * s1[QMOS_VDS] - xfact * s2[QMOS_VDS];
          // The slot follows the copied vbs and vds, not the extrapolated ones, so the stored bias
          // and the linearisation copied next belong to the same point.
          s0[QMOS_VBD] = s0[QMOS_VBS] - s0[QMOS_VDS];
          for (const int k : {QMOS_CD, QMOS_CBS, QMOS_CBD, QMOS_GM, QMOS_GDS, QMOS_GMBS, QMOS_GBD, QMOS_GBS,
                              QMOS_CGGB, QMOS_CGDB, QMOS_CGSB, QMOS_CBGB, QMOS_CBDB, QMOS_CBSB, QMOS_CDGB,
                              QMOS_CDDB, QMOS_CDSB}) {
            s0[k] = s1[k];
          }
        } else {
          // Voltages are taken from the internal source node, so the series resistances are left
          // to their own matrix elements.
          vbs = type * (V(nb) - V(nsp));
          vgs = type * (V(ng) - V(nsp));
          vds = type * (V(ndp) - V(nsp));
        }
        vbd = vbs - vds;
        vgd = vgs - vds;
        const double vgdo = s0[QMOS_VGS] - s0[QMOS_VDS];
        // Two enumerations name the same slots: compared as numbers.
        static_assert(static_cast<int>(QMOS_VBD) == static_cast<int>(MOS_VBD) &&
                          static_cast<int>(QMOS_VBS) == static_cast<int>(MOS_VBS) &&
                          static_cast<int>(QMOS_VGS) == static_cast<int>(MOS_VGS) &&
                          static_cast<int>(QMOS_VDS) == static_cast<int>(MOS_VDS),
                      "the frame's bias entries");
        const double cd0 = s0[QMOS_CD];
        const MOSlinear lin{cd0,         s0[QMOS_CBS], s0[QMOS_CBD], s0[QMOS_GM],
                            s0[QMOS_GDS], s0[QMOS_GMBS], s0[QMOS_GBD], s0[QMOS_GBS]};
        // The stored linearisation is extended to the new voltages. If the currents it predicts
        // barely differ from the stored ones, a new evaluation would add little.
        const MOSprediction pr = MOSpredictCurrents(lin, here->mode, vbs, vgs, vds, s0);
        const double delvbs = pr.delvbs, delvbd = pr.delvbd, delvgs = pr.delvgs, delvds = pr.delvds;
        const double cdhat = pr.cdhat, cbhat = pr.cbhat;
        const double cb0 = s0[QMOS_CBS] + s0[QMOS_CBD];

        const auto small = [reltol, vntol](double del, double a, double b) {
          return std::fabs(del) < reltol * std::max(std::fabs(a), std::fabs(b)) + vntol;
        };
        // A bypass keeps the state of the last iterate. In a transient that
        // state carries the integrated charges, and keeping the charges of an
        // iterate that is only within tolerance of the solution would let the
        // error add up from one time point to the next: transient points
        // always evaluate.
        if (!(cmode & (INIT_PREDICT | RUN_TRAN)) && circuit->bypass != 0 && small(delvbs, vbs, s0[QMOS_VBS]) &&
            small(delvbd, vbd, s0[QMOS_VBD]) && small(delvgs, vgs, s0[QMOS_VGS]) &&
            small(delvds, vds, s0[QMOS_VDS]) &&
            std::fabs(cdhat - cd0) < reltol * std::max(std::fabs(cdhat), std::fabs(cd0)) + abstol &&
            std::fabs(cbhat - cb0) < reltol * (std::max(std::fabs(cbhat), std::fabs(cb0)) + abstol)) {
          // The last evaluation stands: stamp it again.
          bypassed = true;
          // The stored voltages replace the new ones because the currents and conductances
          // restored below were computed at them. Mixing the two biases would give wrong
          // equivalent currents.
          vbs = s0[QMOS_VBS];
          vbd = s0[QMOS_VBD];
          vgs = s0[QMOS_VGS];
          vds = s0[QMOS_VDS];
          vgd = vgs - vds;
          vgb = vgs - vbs;
          // This undoes cd = mode * cdrain - cbd, which works because mode is +1 or -1. With mode
          // = -1, cdrain = 1e-3 and cbd = 0, cd was stored as -1e-3 and comes back as 1e-3.
          ev.cdrain = here->mode * (cd0 + s0[QMOS_CBD]);
          cbs = s0[QMOS_CBS];
          cbd = s0[QMOS_CBD];
          ev.gm = s0[QMOS_GM];
          ev.gds = s0[QMOS_GDS];
          ev.gmbs = s0[QMOS_GMBS];
          gbd = s0[QMOS_GBD];
          gbs = s0[QMOS_GBS];
          ev.cggb = s0[QMOS_CGGB];
          ev.cgdb = s0[QMOS_CGDB];
          ev.cgsb = s0[QMOS_CGSB];
          ev.cbgb = s0[QMOS_CBGB];
          ev.cbdb = s0[QMOS_CBDB];
          ev.cbsb = s0[QMOS_CBSB];
          ev.cdgb = s0[QMOS_CDGB];
          ev.cddb = s0[QMOS_CDDB];
          ev.cdsb = s0[QMOS_CDSB];
          x.capbd = s0[QMOS_CAPBD];
          x.capbs = s0[QMOS_CAPBS];
        } else {
          // The field is stored times the channel type, so a second multiplication gives back the
          // n-channel value.
          const double von = type * here->von;
          // The previous orientation decides which gate voltage is limited: the one towards the
          // end that acted as the source, vgs in forward and vgd in reverse operation.
          if (s0[QMOS_VDS] >= 0) {
            vgs = DEVlimitGate(vgs, s0[QMOS_VGS], von);
            // vgd still has its unlimited value here, so a cut in vgs carries over to vds. If vgs
            // is cut from 5 to 4 with vgd = 2, the value handed on is 2 instead of 3.
            vds = DEVlimitVds(vgs - vgd, s0[QMOS_VDS]);
          } else {
            vgd = DEVlimitGate(vgd, vgdo, von);
            vds = vgs - vgd;
            // The signs are turned so that the limiter sees a reversed device as a forward one;
            // vgs is then rebuilt from the two limited voltages.
            vds = -DEVlimitVds(-vds, -s0[QMOS_VDS]);
            vgs = vgd + vds;
          }
          // The new vds decides which junction is limited, the one at the end now acting as the
          // source. In the reverse case vbs is derived from the limited vbd, so that the three
          // voltages stay consistent.
          if (vds >= 0) {
            const double vcrit = kQmosVt * std::log(kQmosVt / (1.141213562373095 * sourceSat));
            vbs = DEVlimitJunction(vbs, s0[QMOS_VBS], kQmosVt, vcrit, &check);
          } else {
            const double vcrit = kQmosVt * std::log(kQmosVt / (1.141213562373095 * drainSat));
            vbd = DEVlimitJunction(vbd, s0[QMOS_VBD], kQmosVt, vcrit, &check);
            vbs = vbd + vds;
          }
        }
      }

      if (!bypassed) {
        // Limiting may have moved vbs, vgs and vds, and the starting branches set just these
        // three, so the dependent voltages are formed again here.
        vbd = vbs - vds;
        vgd = vgs - vds;
        vgb = vgs - vbs;
        junction(vbs, sourceSat, gmin, &cbs, &gbs);
        junction(vbd, drainSat, gmin, &cbd, &gbd);
        // The model sees a non-negative vds; zero counts as forward. With vds = -2, vgs = 1 and
        // vbs = -3, the call below passes 2, -1 and 3 as vds, vbs and vgs.
        here->mode = vds >= 0 ? 1 : -1;
        if (here->mode > 0) {
          eval(vds, vbs, vgs, here, model, &ev, circuit);
        } else {
          eval(-vds, vbd, vgd, here, model, &ev, circuit);
          if (charges) toTerminalOrder(&ev);
        }
        here->von = type * ev.von;
        here->vdsat = type * ev.vdsat;
        // This is the drain current in terminal direction, less the current arriving through the
        // bulk-drain junction.
        const double cd = here->mode * ev.cdrain - cbd;

        if (charges) {
          // The charges go directly into the state, to be added to the terminal charges below,
          // while the capacitances go into x for the matrix.
          junctionCharge(model, vbs, model->cj * here->as, model->cjsw * here->ps, &s0[QMOS_QBS], &x.capbs);
          junctionCharge(model, vbd, model->cj * here->ad, model->cjsw * here->pd, &s0[QMOS_QBD], &x.capbd);
        }

        // A device held off during INIT_FIX is exempt, since its bias was imposed and would
        // otherwise keep the iteration from finishing.
        if (check == 1 && !(here->off && (cmode & INIT_FIX))) {
          circuit->nonConvergence++;
          circuit->troubleInstance = here;
        }
        s0[QMOS_VBS] = vbs;
        s0[QMOS_VBD] = vbd;
        s0[QMOS_VGS] = vgs;
        s0[QMOS_VDS] = vds;
        s0[QMOS_CD] = cd;
        s0[QMOS_CBS] = cbs;
        s0[QMOS_CBD] = cbd;
        s0[QMOS_GM] = ev.gm;
        s0[QMOS_GDS] = ev.gds;
        s0[QMOS_GMBS] = ev.gmbs;
        s0[QMOS_GBD] = gbd;
        s0[QMOS_GBS] = gbs;
        // The channel coefficients are stored before overlaps are added. A bypass and the
        // small-signal stamps each fold in overlaps themselves, so storing the sums would count
        // them twice.
        s0[QMOS_CGGB] = ev.cggb;
        s0[QMOS_CGDB] = ev.cgdb;
        s0[QMOS_CGSB] = ev.cgsb;
        s0[QMOS_CBGB] = ev.cbgb;
        s0[QMOS_CBDB] = ev.cbdb;
        s0[QMOS_CBSB] = ev.cbsb;
        s0[QMOS_CDGB] = ev.cdgb;
        s0[QMOS_CDDB] = ev.cddb;
        s0[QMOS_CDSB] = ev.cdsb;
        s0[QMOS_CAPBD] = x.capbd;
        s0[QMOS_CAPBS] = x.capbs;
      }

      // Charge storage: the companion conductances of the capacitance
      // matrix and the currents of the integrated charges.
      QMOScompanion gc{};
      double ceqqg = 0.0, ceqqb = 0.0, ceqqd = 0.0;
      if (charges) {
        double qGate = ev.qg, qBulk = ev.qb, qDrain = ev.qd, qSource = 0.0;
        QMOScapMatrix(circuit->ag[0], vgd, vgs, vgb, x, ev, &gc, &qGate, &qBulk, &qDrain, &qSource);
        bool companion = true;
        if (!bypassed) {
          s0[QMOS_QG] = qGate;
          // Junction charge counts as plus on the bulk and minus on the drain or source. The
          // source's share needs no entry, because its charge follows from the other three.
          s0[QMOS_QD] = qDrain - s0[QMOS_QBD];
          s0[QMOS_QB] = qBulk + s0[QMOS_QBD] + s0[QMOS_QBS];
          // Leaving here skips the right-hand side and the matrix altogether. It has to come after
          // the state is complete, because that is what this pass is for.
          if (cmode & INIT_SMALLSIG) continue;  // the AC and pole-zero stamps read the state
          if (!tranOrAc) {
            companion = false;  // a transient operating point from initial conditions
          } else {
            // Giving the previous time point the same charges means the first integration sees no
            // change in charge, rather than a jump from unset history.
            if (cmode & INIT_TRAN) {
              s1[QMOS_QB] = s0[QMOS_QB];
              s1[QMOS_QG] = s0[QMOS_QG];
              s1[QMOS_QD] = s0[QMOS_QD];
            }
            // The two results are not used. A capacitance of 0 is passed because the companion
            // conductances come from QMOScapMatrix; what counts is the charge current left in the
            // slot after each charge.
            double geq = 0.0, ceq = 0.0;
            for (const int q : {QMOS_QB, QMOS_QG, QMOS_QD}) {
              if (const int rc = NIintegrateState(circuit, &geq, &ceq, 0.0, here->stateOffset + q)) return rc;
            }
          }
        } else if (!tranOrAc) {
          companion = false;
        }
        if (companion) {
          // The linear part is taken out of the charge current, leaving the constant term of the
          // companion. The plus signs arise because vbd and vbs are the negatives of the drain and
          // source voltages against the bulk. With a current of 3e-6, gcggb = 2e-6, vgb = 1 and
          // the other terms 0, 1e-6 remains.
          ceqqg = s0[QMOS_CQG] - gc.gcggb * vgb + gc.gcgdb * vbd + gc.gcgsb * vbs;
          ceqqb = s0[QMOS_CQB] - gc.gcbgb * vgb + gc.gcbdb * vbd + gc.gcbsb * vbs;
          ceqqd = s0[QMOS_CQD] - gc.gcdgb * vgb + gc.gcddb * vbd + gc.gcdsb * vbs;
          if (cmode & INIT_TRAN) {
            // The charge currents are copied back as well, so that an integration formula using
            // the previous current finds a defined value.
            s1[QMOS_CQB] = s0[QMOS_CQB];
            s1[QMOS_CQG] = s0[QMOS_CQG];
            s1[QMOS_CQD] = s0[QMOS_CQD];
          }
        } else {
          // Clearing the coefficients leaves the resistive part alone in the stamp; the three
          // equivalent charge currents are still 0.
          gc = QMOScompanion{};
        }
      }

      // Right-hand side.
      const double gm = ev.gm, gds = ev.gds, gmbs = ev.gmbs;
      const double ceqbs = type * (cbs - (gbs - gmin) * vbs);
      const double ceqbd = type * (cbd - (gbd - gmin) * vbd);
      ceqqg *= type;
      ceqqb *= type;
      ceqqd *= type;
      double xnrm = 1, xrev = 0, cdreq = 0;
      if (here->mode >= 0) {
        cdreq = type * (ev.cdrain - gds * vds - gm * vgs - gmbs * vbs);
      } else {
        xnrm = 0;
        xrev = 1;
        // In reverse the model's vds is -vds and its controls are vgd and vbd. This explains the
        // plus before gds * vds, and the outer minus turns the current back to terminal direction.
        cdreq = -type * (ev.cdrain + gds * vds - gm * vgd - gmbs * vbd);
      }
      double* rhs = circuit->rhs;
      // The four entries sum to zero, so the device neither creates nor absorbs current. A term
      // added to one node needs its opposite at another.
      rhs[ng] -= ceqqg;
      rhs[nb] -= ceqbs + ceqbd + ceqqb;
      rhs[ndp] += ceqbd - cdreq - ceqqd;
      rhs[nsp] += cdreq + ceqbs + ceqqg + ceqqb + ceqqd;

      // Matrix.
      const double gd = here->drainConductance;
      const double gs = here->sourceConductance;
      double* const* e = here->el;
      // The channel type does not appear in the matrix: it multiplies both voltage and current,
      // and its square is 1.
      e[QMOS_DD][0] += gd;
      e[QMOS_GG][0] += gc.gcggb;
      e[QMOS_SS][0] += gs;
      // The bulk column has no coefficients of its own and is minus the sum of the gate, drain and
      // source columns, here and in the gate, drain and source rows.
      e[QMOS_BB][0] += gbd + gbs - gc.gcbgb - gc.gcbdb - gc.gcbsb;
      e[QMOS_DPDP][0] += gd + gds + gbd + xrev * (gm + gmbs) + gc.gcddb;
      e[QMOS_SPSP][0] += gs + gds + gbs + xnrm * (gm + gmbs) + gc.gcssb;
      e[QMOS_DDP][0] -= gd;
      e[QMOS_GB][0] -= gc.gcggb + gc.gcgdb + gc.gcgsb;
      e[QMOS_GDP][0] += gc.gcgdb;
      e[QMOS_GSP][0] += gc.gcgsb;
      e[QMOS_SSP][0] -= gs;
      e[QMOS_BG][0] += gc.gcbgb;
      e[QMOS_BDP][0] += -gbd + gc.gcbdb;
      e[QMOS_BSP][0] += -gbs + gc.gcbsb;
      e[QMOS_DPD][0] -= gd;
      // The factor is +1 in forward and -1 in reverse operation, matching the sign used for the
      // equivalent current above.
      e[QMOS_DPG][0] += (xnrm - xrev) * gm + gc.gcdgb;
      e[QMOS_DPB][0] += -gbd + (xnrm - xrev) * gmbs - gc.gcdgb - gc.gcddb - gc.gcdsb;
      e[QMOS_DPSP][0] += -gds - xnrm * (gm + gmbs) + gc.gcdsb;
      e[QMOS_SPG][0] += -(xnrm - xrev) * gm + gc.gcsgb;
      e[QMOS_SPS][0] -= gs;
      e[QMOS_SPB][0] += -gbs - (xnrm - xrev) * gmbs - gc.gcsgb - gc.gcsdb - gc.gcssb;
      e[QMOS_SPDP][0] += -gds - xrev * (gm + gmbs) + gc.gcsdb;
    }
  }
  return OK;
}
