// BSIM3 parameter check of a newly made size-dependent set: one line per
// finding on the output stream, a few repairs, and the verdict (2 fatal,
// 1 warnings only, 0 clean). A test whose value is not a number prints nothing.
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim_shared/messages.h"

// Works through the tests in order without stopping at the first finding, so one call can report
// several. The two lambdas print a value and latch a flag, and the flags decide the verdict at the
// end. Several fatal limits protect a division or a square root in BSIM3evalChannel. Repairs write
// into the size-dependent set or the model itself, after the old value has been printed, so later
// evaluations use the repaired number.
int BSIM3checkModel(BSIM3model* model, BSIM3instance* here, EngineCircuit*) {
  BSIM3sizeDependParam* p = here->pParam;
  bool fatal = false, warned = false;
  const auto fail = [&fatal](bool cond, const char* text, double v) {
    if (cond) {
      BSIMprintf(text, v);
      fatal = true;
    }
  };
  const auto warn = [&warned](bool cond, const char* text, double v) {
    if (cond) {
      BSIMprintf(text, v);
      warned = true;
    }
  };

  // The evaluation takes sqrt(1 + nlx / leff), which has no real value below -leff: leff = 1e-7
  // with nlx = -2e-7 would need sqrt(-1). Equality passes, with a root of 0.
  fail(p->nlx < -p->leff, " Nlx = %g is less than -Leff.\n", p->nlx);
  fail(model->tox <= 0.0, " Tox = %g is not positive.\n", model->tox);
  fail(model->toxm <= 0.0, " Toxm = %g is not positive.\n", model->toxm);
  fail(p->nch <= 0.0, " Nch = %g is not positive.\n", p->nch);
  fail(p->nsub <= 0.0, " Nsub = %g is not positive.\n", p->nsub);
  // Zero passes: the evaluation applies poly-gate depletion just for ngate strictly between 1e18
  // and 1e25 and otherwise leaves the gate voltage as it is.
  fail(p->ngate < 0.0, " Ngate = %g Ngate is not positive.\n", p->ngate);
  fail(p->ngate > 1.0e25, " Ngate = %g Ngate is too high\n", p->ngate);
  fail(p->xj <= 0.0, " Xj = %g is not positive.\n", p->xj);
  fail(p->dvt1 < 0.0, " Dvt1 = %g is negative.\n", p->dvt1);
  fail(p->dvt1w < 0.0, " Dvt1w = %g is negative.\n", p->dvt1w);
  // The threshold voltage divides by weff + w0. The text prints no number, so 0.0 merely fills the
  // lambda's value parameter.
  fail(p->w0 == -p->weff, " (W0 + Weff) = 0 causing divided-by-zero.\n", 0.0);
  fail(p->dsub < 0.0, " Dsub = %g is negative.\n", p->dsub);
  fail(p->b1 == -p->weff, " (B1 + Weff) = 0 causing divided-by-zero.\n", 0.0);
  fail(p->u0temp <= 0.0, " u0 at current temperature = %g is not positive.\n", p->u0temp);
  fail(p->delta < 0.0, " Delta = %g is less than zero.\n", p->delta);
  fail(p->vsattemp <= 0.0, " Vsat at current temperature = %g is not positive.\n", p->vsattemp);
  fail(p->pclm <= 0.0, " Pclm = %g is not positive.\n", p->pclm);
  fail(p->drout < 0.0, " Drout = %g is negative.\n", p->drout);

  // Not fatal, because the evaluation then leaves VASCBE at its huge default and the current
  // factor 1 + diffVds / VASCBE stays practically 1.
  warn(p->pscbe2 <= 0.0, " Pscbe2 = %g is not positive.\n", p->pscbe2);

  if (model->cjsw > 0.0 || model->cjswg > 0.0) {
    if (model->paramchk == 1) {
      warn(here->pd < p->weff, " Pd = %g is less than W.\n", here->pd);
      warn(here->ps < p->weff, " Ps = %g is less than W.\n", here->ps);
    }
    warn(p->noff < 0.1, " Noff = %g is too small.\n", p->noff);
    warn(p->noff > 4.0, " Noff = %g is too large.\n", p->noff);
    warn(p->voffcv < -0.5, " Voffcv = %g is too small.\n", p->voffcv);
    warn(p->voffcv > 0.5, " Voffcv = %g is too large.\n", p->voffcv);
  }

  fail(model->ijth < 0.0, " Ijth = %g cannot be negative.\n", model->ijth);
  fail(p->clc < 0.0, " Clc = %g is negative.\n", p->clc);

  // No fatal test follows, so another paramchk value can hide warnings but not a fatal verdict. It
  // also skips the repairs below, leaving a2, rdsw, rds0 and the model's overlaps as given.
  if (model->paramchk == 1) {
    warn(p->moin < 5.0, " Moin = %g is too small.\n", p->moin);
    warn(p->moin > 25.0, " Moin = %g is too large.\n", p->moin);
    if (model->capmod == 3) {
      warn(p->acde < 0.4, " Acde = %g is too small.\n", p->acde);
      warn(p->acde > 1.6, " Acde = %g is too large.\n", p->acde);
    }
    warn(p->leff <= 5.0e-8, " Leff = %g may be too small.\n", p->leff);
    warn(p->leffCV <= 5.0e-8, " Leff for CV = %g may be too small.\n", p->leffCV);
    warn(p->weff <= 1.0e-7, " Weff = %g may be too small.\n", p->weff);
    warn(p->weffCV <= 1.0e-7, " Weff for CV = %g may be too small.\n", p->weffCV);
    warn(p->nlx < 0.0, " Nlx = %g is negative.\n", p->nlx);
    // The limit is in metres: 1e-9 m is 10 angstroms. A tox that already failed as not positive
    // prints a second line here.
    warn(model->tox < 1.0e-9, " Tox = %g is less than 10A.\n", model->tox);
    if (p->nch <= 1.0e15) {
      warn(true, " Nch = %g may be too small.\n", p->nch);
    } else {
      warn(p->nch >= 1.0e21, " Nch = %g may be too large.\n", p->nch);
    }
    if (p->nsub <= 1.0e14) {
      warn(true, " Nsub = %g may be too small.\n", p->nsub);
    } else {
      warn(p->nsub >= 1.0e21, " Nsub = %g may be too large.\n", p->nsub);
    }
    warn(p->ngate > 0.0 && p->ngate <= 1.0e18, " Ngate = %g is less than 1.E18cm^-3.\n", p->ngate);
    warn(p->dvt0 < 0.0, " Dvt0 = %g is negative.\n", p->dvt0);
    // True when |w0 + weff| is below 1e-7: a sum of 5e-8 gives 20, which exceeds 10.
    if (std::fabs(1.0e-6 / (p->w0 + p->weff)) > 10.0) {
      BSIMprintf(" (W0 + Weff) may be too small.\n");
      warned = true;
    }
    warn(p->nfactor < 0.0, " Nfactor = %g is negative.\n", p->nfactor);
    warn(p->cdsc < 0.0, " Cdsc = %g is negative.\n", p->cdsc);
    warn(p->cdscd < 0.0, " Cdscd = %g is negative.\n", p->cdscd);
    warn(p->eta0 < 0.0, " Eta0 = %g is negative.\n", p->eta0);
    if (std::fabs(1.0e-6 / (p->b1 + p->weff)) > 10.0) {
      BSIMprintf(" (B1 + Weff) may be too small.\n");
      warned = true;
    }
    if (p->a2 < 0.01) {
      warn(true, " A2 = %g is too small. Set to 0.01.\n", p->a2);
      p->a2 = 0.01;
    } else if (p->a2 > 1.0) {
      // With a2 = 1 and a1 = 0 the evaluation's Lambda is the constant 1. An a2 of 1.3 would make
      // its 1 - a2 term negative under a square root when a1 is positive.
      warn(true, " A2 = %g is larger than 1. A2 is set to 1 and A1 is set to 0.\n", p->a2);
      p->a2 = 1.0;
      p->a1 = 0.0;
    }
    // Both fields are cleared because the evaluation reads rds0, not rdsw. A zero rds0 makes Rds
    // exactly 0 at each bias, which its Vdsat branch tests for.
    if (p->rdsw < 0.0) {
      warn(true, " Rdsw = %g is negative. Set to zero.\n", p->rdsw);
      p->rdsw = 0.0;
      p->rds0 = 0.0;
    } else if (p->rds0 > 0.0 && p->rds0 < 0.001) {
      warn(true, " Rds at current temperature = %g is less than 0.001 ohm. Set to zero.\n", p->rds0);
      p->rds0 = 0.0;
    }
    warn(p->vsattemp < 1.0e3, " Vsat at current temperature = %g may be too small.\n", p->vsattemp);
    warn(p->pdiblc1 < 0.0, " Pdibl1 = %g is negative.\n", p->pdiblc1);
    warn(p->pdiblc2 < 0.0, " Pdibl2 = %g is negative.\n", p->pdiblc2);
    // The three overlap repairs change the model, not the set, so a later set of the same model
    // finds zero and does not warn again.
    if (model->cgdo < 0.0) {
      warn(true, " cgdo = %g is negative. Set to zero.\n", model->cgdo);
      model->cgdo = 0.0;
    }
    if (model->cgso < 0.0) {
      warn(true, " cgso = %g is negative. Set to zero.\n", model->cgso);
      model->cgso = 0.0;
    }
    if (model->cgbo < 0.0) {
      warn(true, " cgbo = %g is negative. Set to zero.\n", model->cgbo);
      model->cgbo = 0.0;
    }
  }
  return fatal ? 2 : warned ? 1 : 0;
}
