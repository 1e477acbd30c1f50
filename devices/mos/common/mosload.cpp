// The MOSFET load frame shared by the classic levels: each Newton iteration
// chooses an instance's bias (initial conditions, prediction or the last
// solution), may bypass its evaluation, limits the voltage steps, evaluates
// the two bulk junctions and the level's channel equations, the junction and
// Meyer gate charges with their integration in a transient, marks
// non-convergence and stamps the linearised companion model.
#include <algorithm>
#include <cmath>

#include "devices/mos/common/mosdefs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// An iterate that crosses the turn-on voltage of a level whose current
// jumps there (see MOSchannel) is evaluated on that voltage: the
// linearisation on either side of a jump points past it, so that where the
// circuit holds the device at its threshold the iterates would alternate
// between the two sides for ever. On it, the ramp's slope leads the next
// iterate to the current the circuit needs, or away to the side where the
// solution lies. A crossing of a level whose current has no jump there
// keeps its evaluation. Only the gate voltage of the device's acting
// orientation moves (the turn-on voltage depends on the others alone), and
// the iteration is not converged.
[[gnu::noinline]] void limitAcrossJump(const EngineCircuit* circuit, const MOSmodel* model, const MOSinstance* here,
                                       MOSevalFn eval, double lastOn, MOSstepBias* b, MOSbias* bias, MOSchannel* ch) {
  const double half = 0.5 * ch->ramp;
  const double on = (bias->mode > 0 ? bias->vgs : bias->vgd) - ch->von;
  if (!((lastOn <= -half && on >= half) || (lastOn >= half && on <= -half))) return;
  MOSstepBias at = *b;
  if (bias->mode > 0) {
    at.vgs = ch->von;
    at.vgd = at.vgs - at.vds;
  } else {
    at.vgd = ch->von;
    at.vgs = at.vgd + at.vds;
  }
  at.vgb = at.vgs - at.vbs;
  MOSbias atBias = *bias;
  atBias.vgs = at.vgs;
  atBias.vgd = at.vgd;
  MOSchannel onIt{};
  eval(circuit, model, here, atBias, &onIt);
  if (!(std::fabs(onIt.jump) > circuit->abstol)) return;
  at.check = 1;
  *b = at;
  *bias = atBias;
  *ch = onIt;
}

// The load, with the Newton slopes the level's own (exactSlopes) or its
// small-signal values (level 1, whose gm, gds and gmbs are the derivatives
// of its current): two copies, so that level 1 pays for none of the former.
template <bool exactSlopes>
int load(ModelRecord* models, EngineCircuit* circuit, MOSevalFn eval) {
  const int cmode = circuit->mode;
  const double gmin = circuit->gmin;
  const bool charges = (cmode & (RUN_TRAN | RUN_TRANOP | INIT_SMALLSIG)) != 0;
  // A transient time point stamps the exact slopes and reports none: the
  // level's small-signal formulas wait until they are asked for.
  const bool slopesOnly = exactSlopes && (cmode & RUN_TRAN) && !(cmode & INIT_SMALLSIG);
  double xfact = 0.0;
  if (cmode & (INIT_PREDICT | INIT_TRAN)) {
    xfact = circuit->stepHistory[1] != 0.0 ? circuit->step / circuit->stepHistory[1] : 0.0;
  }

  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      const double* s1 = circuit->states[1] + here->stateOffset;
      const double* s2 = circuit->states[2] + here->stateOffset;
      const bool off = (here->flags & MOS_OFF) != 0;

      const double vt = here->temp * kMosKoverQ;
      const double leff = here->l - 2 * model->ld;
      double idrn = here->tis;
      double isrc = here->tis;
      if (here->tjs != 0.0 && here->ad != 0.0 && here->as != 0.0) {
        idrn = here->tjs * here->ad;
        isrc = here->tjs * here->as;
      }
      const double cgso = model->cgso * here->w;
      const double cgdo = model->cgdo * here->w;
      const double cgbo = model->cgbo * leff;
      const double oxideCap = model->cox * leff * here->w;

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
          capgs = s0[MOS_CAPGS] + s1[MOS_CAPGS] + cgso;
          capgd = s0[MOS_CAPGD] + s1[MOS_CAPGD] + cgdo;
          capgb = s0[MOS_CAPGB] + s1[MOS_CAPGB] + cgbo;
        }
      } else {
        if (cmode & (INIT_PREDICT | INIT_TRAN)) {
          here->flags |= MOS_PREDICTED;
        } else {
          here->flags &= ~MOS_PREDICTED;
        }
        MOSjunction(b.vbs, isrc, vt, gmin, &here->cbs, &here->gbs);
        MOSjunction(b.vbd, idrn, vt, gmin, &here->cbd, &here->gbd);

        const int lastMode = here->mode;
        here->mode = b.vds >= 0 ? 1 : -1;
        MOSbias bias{b.vbs, b.vbd, b.vgs, b.vgd, b.vds, here->mode, vt, !slopesOnly};
        MOSchannel ch{};
        eval(circuit, model, here, bias, &ch);
        // Only the levels with slopes of their own (2 and 3) may ramp a jump.
        if (exactSlopes && ch.ramp > 0 && here->mode == lastMode) [[unlikely]] {
          // Where the last evaluation stood against its turn-on voltage (its
          // bias and turn-on voltage are still those kept).
          const double lastOn = (lastMode > 0 ? s0[MOS_VGS] : s0[MOS_VGS] - s0[MOS_VDS]) - type * here->von;
          limitAcrossJump(circuit, model, here, eval, lastOn, &b, &bias, &ch);
        }
        if (exactSlopes) {
          if (slopesOnly) {
            here->flags |= MOS_SLOPES_ONLY;
          } else {
            here->flags &= ~MOS_SLOPES_ONLY;
          }
        }
        cdrain = ch.cdrain;
        here->gm = ch.gm;
        here->gds = ch.gds;
        here->gmbs = ch.gmbs;
        here->jgm = exactSlopes ? ch.jgm : ch.gm;
        here->jgds = exactSlopes ? ch.jgds : ch.gds;
        here->jgmbs = exactSlopes ? ch.jgmbs : ch.gmbs;
        here->von = type * ch.von;
        here->vdsat = type * ch.vdsat;
        here->cd = here->mode * cdrain - here->cbd;

        if (charges) {
          if (const int rc = MOSjunctionCharges(circuit, here, model->mj, model->mjsw, b.vbs, b.vbd, s0,
                                                (cmode & RUN_TRAN) != 0)) {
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
          // Meyer's capacitances with drain and source in their acting roles.
          if (here->mode > 0) {
            MOSmeyerCaps(b.vgs, b.vgd, b.vgb, ch.von, ch.vdsat, &s0[MOS_CAPGS], &s0[MOS_CAPGD], &s0[MOS_CAPGB],
                         here->tphi, oxideCap);
          } else {
            MOSmeyerCaps(b.vgd, b.vgs, b.vgb, ch.von, ch.vdsat, &s0[MOS_CAPGD], &s0[MOS_CAPGS], &s0[MOS_CAPGB],
                         here->tphi, oxideCap);
          }
          if (cmode & (RUN_TRANOP | INIT_SMALLSIG)) {
            capgs = 2 * s0[MOS_CAPGS] + cgso;
            capgd = 2 * s0[MOS_CAPGD] + cgdo;
            capgb = 2 * s0[MOS_CAPGB] + cgbo;
          } else {
            capgs = s0[MOS_CAPGS] + s1[MOS_CAPGS] + cgso;
            capgd = s0[MOS_CAPGD] + s1[MOS_CAPGD] + cgdo;
            capgb = s0[MOS_CAPGB] + s1[MOS_CAPGB] + cgbo;
          }
          MOSgateCharges(cmode, xfact, s0, s1, s2, b, capgs, capgd, capgb);
        }
      }

      MOSgateStamp g{};
      if (const int rc = MOSgateCompanion(circuit, here, s0, b, capgs, capgd, capgb, &g)) return rc;

      MOSchannelStamp chs{0.0, here->jgm, here->jgds, here->jgmbs, 1.0, 0.0};
      if (here->mode >= 0) {
        chs.cdreq = type * (cdrain - chs.gds * b.vds - chs.gm * b.vgs - chs.gmbs * b.vbs);
      } else {
        chs.xnrm = 0;
        chs.xrev = 1;
        chs.cdreq = -type * (cdrain + chs.gds * b.vds - chs.gm * b.vgd - chs.gmbs * b.vbd);
      }
      MOSstampFrame(circuit, here, type, b, g, chs);
    }
  }
  return OK;
}

}  // namespace

int MOSload(ModelRecord* models, EngineCircuit* circuit, MOSevalFn eval, bool exactSlopes) {
  return exactSlopes ? load<true>(models, circuit, eval) : load<false>(models, circuit, eval);
}
