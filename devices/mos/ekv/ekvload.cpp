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
  const double gmin = circuit->gmin;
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

      const double vt = here->temp * kMosKoverQ;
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

      double cdrain = 0.0;
      double capgs = 0.0, capgd = 0.0, capgb = 0.0;
      MOSstepBias b{};
      const bool bypassed = MOSchooseBias(circuit, here, type, xfact, s0, s1, s2, &b);
      if (bypassed) {
        here->flags |= MOS_BYPASSED;
      } else {
        here->flags &= ~MOS_BYPASSED;
      }
      if (bypassed) {
        cdrain = here->mode * (here->cd + here->cbd);
        if (cmode & (RUN_TRAN | RUN_TRANOP)) {
          capgs = 0.5 * (s0[MOS_CAPGS] + s1[MOS_CAPGS]) + cgso;
          capgd = 0.5 * (s0[MOS_CAPGD] + s1[MOS_CAPGD]) + cgdo;
          capgb = 0.5 * (s0[MOS_CAPGB] + s1[MOS_CAPGB]) + cgbo;
        }
      } else {
        if (cmode & (INIT_PREDICT | INIT_TRAN)) {
          here->flags |= MOS_PREDICTED;
        } else {
          here->flags &= ~MOS_PREDICTED;
        }
        MOSjunction(b.vbs, isrc, vt, gmin, &here->cbs, &here->gbs);
        MOSjunction(b.vbd, idrn, vt, gmin, &here->cbd, &here->gbd);

        here->mode = b.vds >= 0 ? 1 : -1;
        double von = 0.0, vdsat = 0.0;
        if (here->mode > 0) {
          EKVeval(b.vds, b.vbs, b.vgs, here, model, &von, &vdsat);
        } else {
          EKVeval(-b.vds, b.vbd, b.vgd, here, model, &von, &vdsat);
        }
        here->von = type * von;
        here->vdsat = type * vdsat;
        cdrain = here->cd;
        here->cd = here->mode * cdrain - here->cbd;

        if (charges) {
          // Unlike the classic levels, the junction charges are integrated at
          // the first time point too (unless it starts from initial conditions).
          const bool integrate = (cmode & RUN_TRAN) || ((cmode & INIT_TRAN) && !(cmode & RUN_UIC));
          if (const int rc = MOSjunctionCharges(circuit, here, model->mj, model->mjsw, b.vbs, b.vbd, s0, integrate)) {
            return rc;
          }
        }

        if (b.check == 1 && (!off || !(cmode & (INIT_FIX | INIT_SMALLSIG)))) {
          circuit->nonConvergence++;
          circuit->troubleInstance = here;
        }
        s0[MOS_VBS] = b.vbs;
        s0[MOS_VBD] = b.vbd;
        s0[MOS_VGS] = b.vgs;
        s0[MOS_VDS] = b.vds;

        if (charges) {
          // The state keeps the intrinsic capacitances of this bias; a
          // transient step takes the mean of the step's two ends.
          if (here->mode > 0) {
            EKVcapacitances(model, here, b.vds, b.vbs, &s0[MOS_CAPGS], &s0[MOS_CAPGD], &s0[MOS_CAPGB]);
          } else {
            EKVcapacitances(model, here, -b.vds, b.vbd, &s0[MOS_CAPGD], &s0[MOS_CAPGS], &s0[MOS_CAPGB]);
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
          MOSgateCharges(cmode, xfact, s0, s1, s2, b, capgs, capgd, capgb);
        }
      }

      MOSgateStamp g{};
      if (const int rc = MOSgateCompanion(circuit, here, s0, b, capgs, capgd, capgb, &g)) return rc;
      // Junctions and gate charges through the frame; the channel and
      // substrate currents with their own derivatives.
      MOSstampFrame(circuit, here, type, b, g, MOSchannelStamp{0.0, 0.0, 0.0, 0.0, 1.0, 0.0});
      EKVstampChannel(here, circuit->rhs, type, cdrain, b.vgs, b.vds, b.vbs);
    }
  }
  return OK;
}
