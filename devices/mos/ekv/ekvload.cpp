// EKV load: each Newton iteration chooses an instance's bias (initial
// conditions, prediction or the last solution), may bypass its evaluation,
// limits the voltage steps, evaluates the two bulk junctions, the EKV
// channel and its intrinsic capacitances, integrates the charges in a
// transient, marks non-convergence and stamps the linearised companion
// model. The substrate current enters the device at the effective drain
// and leaves it through the bulk; the channel current leaves at the
// effective source; each is stamped with its own derivatives, so the
// Jacobian is that of the currents the device passes.
#include <algorithm>
#include <cmath>
#include <utility>

#include "devices/mos/ekv/ekvdefs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// Junction current and conductance (gmin across the junction).
void junction(double v, double isat, double vt, double gmin, double* c, double* g) {
  if (v <= 0) {
    *g = isat / vt;
    *c = *g * v;
    *g += gmin;
    return;
  }
  const double e = std::exp(std::min(v / vt, 709.0));
  *g = isat * e / vt + gmin;
  *c = isat * (e - 1);
}

// Depletion charge and capacitance of one junction (bottom c, sidewall csw)
// at voltage v; the sidewall shares the bottom's potential.
void junctionCharge(const EKVmodel* model, double v, double c, double csw, double pb, double depcap, double f2,
                    double f3, double f4, double* q, double* cap) {
  if (c == 0.0 && csw == 0.0) {
    *q = 0.0;
    *cap = 0.0;
    return;
  }
  if (v < depcap) {
    const double a = 1 - v / pb;
    const double la = std::log(a);
    const auto power = [a, la](double m) { return m == 0.5 ? 1 / std::sqrt(a) : std::exp(-m * la); };
    const double s = power(model->mj);
    const double sw = power(model->mjsw);
    const auto integral = [a, la](double m, double p) { return m == 1.0 ? -la : (1 - a * p) / (1 - m); };
    *q = pb * (c * integral(model->mj, s) + csw * integral(model->mjsw, sw));
    *cap = c * s + csw * sw;
    return;
  }
  *q = f4 + v * (f2 + v * f3 / 2);
  *cap = f2 + f3 * v;
}

// Terminal roles of the channel stamps.
enum Role : int { kG, kDP, kSP, kB };

// Element of (row, column); rows d', s' and b only.
constexpr int kElement[4][4] = {
    {-1, -1, -1, -1},
    {MOS_DPG, MOS_DPDP, MOS_DPSP, MOS_DPB},
    {MOS_SPG, MOS_SPDP, MOS_SPSP, MOS_SPB},
    {MOS_BG, MOS_BDP, MOS_BSP, MOS_BB},
};

// A current of the device frame: i0 at the frame's present voltages (gate,
// drain x and bulk, each to the source r) with its derivatives gg, gd, gb.
struct FrameCurrent {
  double i0, gg, gd, gb;
};

// Stamps a frame current flowing into the device at `in` and out of it at
// `out` (n-channel sense; type turns it into the circuit's polarity); the
// right-hand side only when rhs is not null.
void stampFrameCurrent(EKVinstance* here, double* rhs, const int* nodes, double type, Role x, Role r, Role in,
                       Role out, const FrameCurrent& c, double vg, double vd, double vb) {
  if (rhs != nullptr) {
    const double ceq = type * (c.i0 - c.gg * vg - c.gd * vd - c.gb * vb);
    rhs[nodes[in]] -= ceq;
    rhs[nodes[out]] += ceq;
  }
  const auto add = [here](Role row, Role column, double g) { here->el[kElement[row][column]][0] += g; };
  for (const auto& [row, sign] : {std::pair{in, 1.0}, std::pair{out, -1.0}}) {
    add(row, kG, sign * c.gg);
    add(row, x, sign * c.gd);
    add(row, kB, sign * c.gb);
    add(row, r, -sign * (c.gg + c.gd + c.gb));
  }
}

}  // namespace

void EKVstampChannel(EKVinstance* here, double* rhs, double type, double cdrain, double vgs, double vds,
                     double vbs) {
  // The channel current flows from the effective drain x to the effective
  // source r, the substrate current from x to the bulk.
  const int nodes[4] = {here->terminals[1], here->dNodePrime, here->sNodePrime, here->terminals[3]};
  const bool forward = here->mode >= 0;
  const Role x = forward ? kDP : kSP;
  const Role r = forward ? kSP : kDP;
  const double fg = forward ? vgs : vgs - vds;
  const double fd = forward ? vds : -vds;
  const double fb = forward ? vbs : vbs - vds;
  const FrameCurrent channel{cdrain - here->isub, here->gm - here->gsubm, here->gds - here->gsubds,
                             here->gmbs - here->gsubmbs};
  stampFrameCurrent(here, rhs, nodes, type, x, r, x, r, channel, fg, fd, fb);
  if (here->isub != 0.0 || here->gsubm != 0.0 || here->gsubds != 0.0 || here->gsubmbs != 0.0) {
    const FrameCurrent sub{here->isub, here->gsubm, here->gsubds, here->gsubmbs};
    stampFrameCurrent(here, rhs, nodes, type, x, r, x, kB, sub, fg, fd, fb);
  }
}

int EKVload(ModelRecord* models, EngineCircuit* circuit) {
  const int cmode = circuit->mode;
  const double* sol = circuit->solution;
  const auto V = [sol](int node) { return sol != nullptr ? sol[node] : 0.0; };
  const double gmin = circuit->gmin;
  const double reltol = circuit->reltol;
  const double ag0 = circuit->ag[0];
  const bool charges = (cmode & (RUN_TRAN | RUN_TRANOP | INIT_SMALLSIG)) != 0;
  double xfact = 0.0;
  if (cmode & (INIT_PREDICT | INIT_TRAN)) {
    xfact = circuit->stepHistory[1] != 0.0 ? circuit->step / circuit->stepHistory[1] : 0.0;
  }

  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<EKVmodel*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<EKVinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      const double* s1 = circuit->states[1] + here->stateOffset;
      const double* s2 = circuit->states[2] + here->stateOffset;
      const bool off = (here->flags & MOS_OFF) != 0;
      const int ng = here->terminals[1];
      const int nb = here->terminals[3];
      const int ndp = here->dNodePrime;
      const int nsp = here->sNodePrime;

      const double vt = here->temp * kMosKoverQ;
      int check = 1;
      const double leff = here->l + model->dl;
      const double weff = here->w + model->dw;
      double idrn = here->tis;
      double isrc = here->tis;
      if (here->tjs != 0.0 && here->ad != 0.0 && here->as != 0.0) {
        idrn = here->tjs * here->ad;
        isrc = here->tjs * here->as;
      }
      const double cgso = model->cgso * weff;
      const double cgdo = model->cgdo * weff;
      const double cgbo = model->cgbo * leff;

      double vbs = 0.0, vgs = 0.0, vds = 0.0, vbd = 0.0, vgd = 0.0, vgb = 0.0;
      double cdrain = 0.0;
      double capgs = 0.0, capgd = 0.0, capgb = 0.0;
      bool bypassed = false;

      if ((cmode & (INIT_FLOAT | INIT_PREDICT | INIT_SMALLSIG | INIT_TRAN)) || ((cmode & INIT_FIX) && !off)) {
        if (cmode & (INIT_PREDICT | INIT_TRAN)) {
          s0[MOS_VBS] = s1[MOS_VBS];
          vbs = (1 + xfact) * s1[MOS_VBS] - xfact * s2[MOS_VBS];
          s0[MOS_VGS] = s1[MOS_VGS];
          vgs = (1 + xfact) * s1[MOS_VGS] - xfact * s2[MOS_VGS];
          s0[MOS_VDS] = s1[MOS_VDS];
          vds = (1 + xfact) * s1[MOS_VDS] - xfact * s2[MOS_VDS];
          s0[MOS_VBD] = s0[MOS_VBS] - s0[MOS_VDS];
        } else {
          vbs = type * (V(nb) - V(nsp));
          vgs = type * (V(ng) - V(nsp));
          vds = type * (V(ndp) - V(nsp));
        }
        vbd = vbs - vds;
        vgd = vgs - vds;
        const double vgdo = s0[MOS_VGS] - s0[MOS_VDS];
        const double delvbs = vbs - s0[MOS_VBS];
        const double delvbd = vbd - s0[MOS_VBD];
        const double delvgs = vgs - s0[MOS_VGS];
        const double delvds = vds - s0[MOS_VDS];
        const double delvgd = vgd - vgdo;
        const double cdhat = here->mode >= 0
                                 ? here->cd - here->gbd * delvbd + here->gmbs * delvbs + here->gm * delvgs +
                                       here->gds * delvds
                                 : here->cd - (here->gbd - here->gmbs) * delvbd - here->gm * delvgd +
                                       here->gds * delvds;
        const double cbhat = here->cbs + here->cbd + here->gbd * delvbd + here->gbs * delvbs;

        // Only an evaluated solution may be kept by a bypass, never the
        // extrapolated voltages of a prediction.
        if (!(cmode & (INIT_PREDICT | INIT_TRAN | INIT_SMALLSIG)) && circuit->bypass != 0 &&
            !(here->flags & MOS_PREDICTED)) {
          const double vntol = circuit->vntol;
          const double cb = here->cbs + here->cbd;
          const auto small = [reltol, vntol](double del, double a, double b) {
            return std::fabs(del) < reltol * std::max(std::fabs(a), std::fabs(b)) + vntol;
          };
          if (std::fabs(cbhat - cb) < reltol * (std::max(std::fabs(cbhat), std::fabs(cb)) + circuit->abstol) &&
              small(delvbs, vbs, s0[MOS_VBS]) && small(delvbd, vbd, s0[MOS_VBD]) &&
              small(delvgs, vgs, s0[MOS_VGS]) && small(delvds, vds, s0[MOS_VDS]) &&
              std::fabs(cdhat - here->cd) <
                  reltol * std::max(std::fabs(cdhat), std::fabs(here->cd)) + circuit->abstol) {
            vbs = s0[MOS_VBS];
            vbd = s0[MOS_VBD];
            vgs = s0[MOS_VGS];
            vds = s0[MOS_VDS];
            vgd = vgs - vds;
            vgb = vgs - vbs;
            cdrain = here->mode * (here->cd + here->cbd);
            if (cmode & (RUN_TRAN | RUN_TRANOP)) {
              capgs = 0.5 * (s0[MOS_CAPGS] + s1[MOS_CAPGS]) + cgso;
              capgd = 0.5 * (s0[MOS_CAPGD] + s1[MOS_CAPGD]) + cgdo;
              capgb = 0.5 * (s0[MOS_CAPGB] + s1[MOS_CAPGB]) + cgbo;
            }
            bypassed = true;
          }
        }

        if (!bypassed) {
          const double von = type * here->von;
          if (s0[MOS_VDS] >= 0) {
            vgs = DEVlimitGate(vgs, s0[MOS_VGS], von);
            vds = DEVlimitVds(vgs - vgd, s0[MOS_VDS]);
            vgd = vgs - vds;
          } else {
            vgd = DEVlimitGate(vgd, vgdo, von);
            vds = vgs - vgd;
            if (!(circuit->flags & CKTFLAG_OLDLIMIT)) vds = -DEVlimitVds(-vds, -s0[MOS_VDS]);
            vgs = vgd + vds;
          }
          if (vds >= 0) {
            vbs = DEVlimitJunction(vbs, s0[MOS_VBS], vt, here->sourceVcrit, &check);
          } else {
            vbd = DEVlimitJunction(vbd, s0[MOS_VBD], vt, here->drainVcrit, &check);
            vbs = vbd + vds;
          }
        }
      } else if ((cmode & INIT_JUNCTION) && !off) {
        vds = type * here->icvds;
        vgs = type * here->icvgs;
        vbs = type * here->icvbs;
        if (vds == 0 && vgs == 0 && vbs == 0 &&
            ((cmode & (RUN_TRAN | RUN_DCOP | RUN_DCSWEEP)) || !(cmode & RUN_UIC))) {
          vbs = -1;
          vgs = type * here->tvto;
          vds = 0;
        }
      }

      if (!bypassed) {
        if (cmode & (INIT_PREDICT | INIT_TRAN)) {
          here->flags |= MOS_PREDICTED;
        } else {
          here->flags &= ~MOS_PREDICTED;
        }
        vbd = vbs - vds;
        vgd = vgs - vds;
        vgb = vgs - vbs;

        junction(vbs, isrc, vt, gmin, &here->cbs, &here->gbs);
        junction(vbd, idrn, vt, gmin, &here->cbd, &here->gbd);

        here->mode = vds >= 0 ? 1 : -1;
        double von = 0.0, vdsat = 0.0;
        if (here->mode > 0) {
          EKVeval(vds, vbs, vgs, here, model, &von, &vdsat);
        } else {
          EKVeval(-vds, vbd, vgd, here, model, &von, &vdsat);
        }
        here->von = type * von;
        here->vdsat = type * vdsat;
        cdrain = here->cd;
        here->cd = here->mode * cdrain - here->cbd;

        if (charges) {
          junctionCharge(model, vbs, here->Cbs, here->Cbssw, here->tpb, here->tdepcap, here->f2s, here->f3s,
                         here->f4s, &s0[MOS_QBS], &here->capbs);
          junctionCharge(model, vbd, here->Cbd, here->Cbdsw, here->tpb, here->tdepcap, here->f2d, here->f3d,
                         here->f4d, &s0[MOS_QBD], &here->capbd);
          if ((cmode & RUN_TRAN) || ((cmode & INIT_TRAN) && !(cmode & RUN_UIC))) {
            double geq = 0.0, ceq = 0.0;
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, here->capbd, here->stateOffset + MOS_QBD)) {
              return rc;
            }
            here->gbd += geq;
            here->cbd += s0[MOS_CQBD];
            here->cd -= s0[MOS_CQBD];
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, here->capbs, here->stateOffset + MOS_QBS)) {
              return rc;
            }
            here->gbs += geq;
            here->cbs += s0[MOS_CQBS];
          }
        }

        if (check == 1 && (!off || !(cmode & (INIT_FIX | INIT_SMALLSIG)))) {
          circuit->nonConvergence++;
          circuit->troubleInstance = here;
        }
        s0[MOS_VBS] = vbs;
        s0[MOS_VBD] = vbd;
        s0[MOS_VGS] = vgs;
        s0[MOS_VDS] = vds;

        if (charges) {
          // The state keeps the intrinsic capacitances of this bias; a
          // transient step takes the mean of the step's two ends.
          if (here->mode > 0) {
            EKVcapacitances(model, here, vds, vbs, &s0[MOS_CAPGS], &s0[MOS_CAPGD], &s0[MOS_CAPGB]);
          } else {
            EKVcapacitances(model, here, -vds, vbd, &s0[MOS_CAPGD], &s0[MOS_CAPGS], &s0[MOS_CAPGB]);
          }
          if (cmode & (RUN_TRANOP | INIT_SMALLSIG)) {
            capgs = s0[MOS_CAPGS] + cgso;
            capgd = s0[MOS_CAPGD] + cgdo;
            capgb = s0[MOS_CAPGB] + cgbo;
          } else {
            capgs = 0.5 * (s0[MOS_CAPGS] + s1[MOS_CAPGS]) + cgso;
            capgd = 0.5 * (s0[MOS_CAPGD] + s1[MOS_CAPGD]) + cgdo;
            capgb = 0.5 * (s0[MOS_CAPGB] + s1[MOS_CAPGB]) + cgbo;
          }
          const double vgs1 = s1[MOS_VGS];
          const double vgd1 = vgs1 - s1[MOS_VDS];
          const double vgb1 = vgs1 - s1[MOS_VBS];
          if (cmode & (INIT_PREDICT | INIT_TRAN)) {
            for (const int q : {MOS_QGS, MOS_QGD, MOS_QGB}) s0[q] = (1 + xfact) * s1[q] - xfact * s2[q];
          } else if (cmode & RUN_TRAN) {
            s0[MOS_QGS] = (vgs - vgs1) * capgs + s1[MOS_QGS];
            s0[MOS_QGD] = (vgd - vgd1) * capgd + s1[MOS_QGD];
            s0[MOS_QGB] = (vgb - vgb1) * capgb + s1[MOS_QGB];
          } else {
            s0[MOS_QGS] = vgs * capgs;
            s0[MOS_QGD] = vgd * capgd;
            s0[MOS_QGB] = vgb * capgb;
          }
        }
      }

      // Gate charges: the companion model of a transient iteration.
      double gcgs = 0.0, gcgd = 0.0, gcgb = 0.0, ceqgs = 0.0, ceqgd = 0.0, ceqgb = 0.0;
      if ((cmode & RUN_TRAN) && !(cmode & INIT_TRAN)) {
        if (capgs == 0) s0[MOS_CQGS] = 0;
        if (capgd == 0) s0[MOS_CQGD] = 0;
        if (capgb == 0) s0[MOS_CQGB] = 0;
        if (const int rc = NIintegrateState(circuit, &gcgs, &ceqgs, capgs, here->stateOffset + MOS_QGS)) return rc;
        if (const int rc = NIintegrateState(circuit, &gcgd, &ceqgd, capgd, here->stateOffset + MOS_QGD)) return rc;
        if (const int rc = NIintegrateState(circuit, &gcgb, &ceqgb, capgb, here->stateOffset + MOS_QGB)) return rc;
        ceqgs = ceqgs - gcgs * vgs + ag0 * s0[MOS_QGS];
        ceqgd = ceqgd - gcgd * vgd + ag0 * s0[MOS_QGD];
        ceqgb = ceqgb - gcgb * vgb + ag0 * s0[MOS_QGB];
      }

      // Junctions and gate charges.
      const double ceqbs = type * (here->cbs - (here->gbs - gmin) * vbs);
      const double ceqbd = type * (here->cbd - (here->gbd - gmin) * vbd);
      double* rhs = circuit->rhs;
      rhs[ng] -= type * (ceqgs + ceqgb + ceqgd);
      rhs[nb] -= ceqbs + ceqbd - type * ceqgb;
      rhs[ndp] += ceqbd + type * ceqgd;
      rhs[nsp] += ceqbs + type * ceqgs;

      const double gd = here->drainConductance;
      const double gs = here->sourceConductance;
      const double gbd = here->gbd, gbs = here->gbs;
      double* const* e = here->el;
      e[MOS_DD][0] += gd;
      e[MOS_GG][0] += gcgd + gcgs + gcgb;
      e[MOS_SS][0] += gs;
      e[MOS_BB][0] += gbd + gbs + gcgb;
      e[MOS_DPDP][0] += gd + gbd + gcgd;
      e[MOS_SPSP][0] += gs + gbs + gcgs;
      e[MOS_DDP][0] -= gd;
      e[MOS_GB][0] -= gcgb;
      e[MOS_GDP][0] -= gcgd;
      e[MOS_GSP][0] -= gcgs;
      e[MOS_SSP][0] -= gs;
      e[MOS_BG][0] -= gcgb;
      e[MOS_BDP][0] -= gbd;
      e[MOS_BSP][0] -= gbs;
      e[MOS_DPD][0] -= gd;
      e[MOS_DPG][0] -= gcgd;
      e[MOS_DPB][0] -= gbd;
      e[MOS_SPG][0] -= gcgs;
      e[MOS_SPS][0] -= gs;
      e[MOS_SPB][0] -= gbs;

      EKVstampChannel(here, rhs, type, cdrain, vgs, vds, vbs);
    }
  }
  return OK;
}
