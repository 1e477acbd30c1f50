// BSIM4 parameter check: tests the values one instance will be evaluated
// with (model, instance and its size-dependent set), prints one line per
// problem on the output stream, repairs a few values in place and returns
// 0 (clean), 1 (warnings only) or 2 (a fatal problem).
#include <cmath>
#include <cstring>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"

namespace {

// Runs two groups of range tests and gathers their outcome in one Verdict. BSIM4checkModel runs
// alwaysChecked on each call and adds checkedOnRequest only when the model's paramchk is 1. The
// tests go through warn or fail, which print, set a flag that is not cleared again, and return
// whether the test fired so that a caller can attach a repair. Nothing stops at the first problem,
// so one call reports all that its groups detect. Repairs write into the model and the
// size-dependent set themselves, so later tests see the repaired values.
struct Verdict {
  bool warned = false;
  bool fatal = false;

  // Prints the message (with the value for "%g") when the test fired.
  bool test(bool fires, bool isFatal, const char* format, double value = 0.0) {
    if (!fires) return false;
    BSIMprintf(format, value);
    (isFatal ? fatal : warned) = true;
    return true;
  }
  bool warn(bool fires, const char* format, double value = 0.0) { return test(fires, false, format, value); }
  bool fail(bool fires, const char* format, double value = 0.0) { return test(fires, true, format, value); }
};

void alwaysChecked(BSIM4model* model, const BSIM4instance* here, const BSIM4SizeDependParam* p, Verdict& v) {
  const BSIM4model& m = *model;
  // The null test comes first because strcmp needs a real string; a missing version therefore
  // warns just like a different one, and neither is fatal.
  v.warn(!m.version || std::strcmp(m.version, "4.2.1") != 0,
         "Warning: This model is BSIM4.2.1; you specified a wrong version number.\n");
  v.warn((here->rgatemod == 2 || here->rgatemod == 3) && (here->trnqsmod == 1 || here->acnqsmod == 1),
         "Warning: You've selected both Rg and charge deficit NQS; select one only.\n");
  if (m.capmod == 2) {
    v.warn(p->acde < 0.4, "Warning: Acde = %g is too small.\n", p->acde);
    v.warn(p->acde > 1.6, "Warning: Acde = %g is too large.\n", p->acde);
  }
  v.fail(m.toxe <= 0.0, "Fatal: Toxe = %g is not positive.\n", m.toxe);
  v.fail(m.toxp <= 0.0, "Fatal: Toxp = %g is not positive.\n", m.toxp);
  v.fail(m.toxm <= 0.0, "Fatal: Toxm = %g is not positive.\n", m.toxm);
  v.fail(m.toxref <= 0.0, "Fatal: Toxref = %g is not positive.\n", m.toxref);
  // Exactly -Leff still passes: with leff = 1e-7, an lpe0 of -1e-7 is accepted and -2e-7 is fatal.
  v.fail(p->lpe0 < -p->leff, "Fatal: Lpe0 = %g is less than -Leff.\n", p->lpe0);
  v.fail(p->lpeb < -p->leff, "Fatal: Lpeb = %g is less than -Leff.\n", p->lpeb);
  v.fail(p->phin < -0.4, "Fatal: Phin = %g is less than -0.4.\n", p->phin);
  v.fail(p->ndep <= 0.0, "Fatal: Ndep = %g is not positive.\n", p->ndep);
  v.fail(p->nsub <= 0.0, "Fatal: Nsub = %g is not positive.\n", p->nsub);
  v.fail(p->ngate < 0.0, "Fatal: Ngate = %g Ngate is not positive.\n", p->ngate);
  v.fail(p->ngate > 1.e25, "Fatal: Ngate = %g Ngate is too high\n", p->ngate);
  v.fail(p->xj <= 0.0, "Fatal: Xj = %g is not positive.\n", p->xj);
  v.fail(p->dvt1 < 0.0, "Fatal: Dvt1 = %g is negative.\n", p->dvt1);
  v.fail(p->dvt1w < 0.0, "Fatal: Dvt1w = %g is negative.\n", p->dvt1w);
  // Only an exact zero sum is fatal; sums merely close to zero are left to checkedOnRequest, which
  // warns about them.
  v.fail(p->w0 == -p->weff, "Fatal: (W0 + Weff) = 0 causing divided-by-zero.\n");
  v.fail(p->dsub < 0.0, "Fatal: Dsub = %g is negative.\n", p->dsub);
  v.fail(p->b1 == -p->weff, "Fatal: (B1 + Weff) = 0 causing divided-by-zero.\n");
  v.fail(p->u0temp <= 0.0, "Fatal: u0 at current temperature = %g is not positive.\n", p->u0temp);
  v.fail(p->delta < 0.0, "Fatal: Delta = %g is less than zero.\n", p->delta);
  v.fail(p->vsattemp <= 0.0, "Fatal: Vsat at current temperature = %g is not positive.\n", p->vsattemp);
  v.fail(p->pclm <= 0.0, "Fatal: Pclm = %g is not positive.\n", p->pclm);
  v.fail(p->drout < 0.0, "Fatal: Drout = %g is negative.\n", p->drout);
  v.warn(p->pscbe2 <= 0.0, "Warning: Pscbe2 = %g is not positive.\n", p->pscbe2);
  v.fail(here->nf < 1.0, "Fatal: Number of finger = %g is smaller than one.\n", here->nf);
  // Uses the instance's own l plus xl, not leff; equality is fatal too, so l + xl must exceed xgl.
  v.fail(here->l + m.xl <= m.xgl, "Fatal: The parameter xgl must be smaller than Ldrawn+XL.\n");
  v.fail(m.ngcon < 1.0, "Fatal: The parameter ngcon cannot be smaller than one.\n");
  // Values other than 1 and 2 are reset, so 1.5 becomes 1.0 with a warning. A value of 0.5 has
  // already failed the test above: it is reset as well, but the verdict stays fatal.
  if (v.warn(m.ngcon != 1.0 && m.ngcon != 2.0, "Warning: Ngcon must be equal to one or two; reset to 1.0.\n")) {
    model->ngcon = 1.0;
  }
  v.warn(m.gbmin < 1.0e-20, "Warning: Gbmin = %g is too small.\n", m.gbmin);
  v.warn(p->noff < 0.1, "Warning: Noff = %g is too small.\n", p->noff);
  v.warn(p->noff > 4.0, "Warning: Noff = %g is too large.\n", p->noff);
  v.warn(p->voffcv < -0.5, "Warning: Voffcv = %g is too small.\n", p->voffcv);
  v.warn(p->voffcv > 0.5, "Warning: Voffcv = %g is too large.\n", p->voffcv);
  v.fail(p->clc < 0.0, "Fatal: Clc = %g is negative.\n", p->clc);
}

// Needs writable records because it repairs as it goes. The set p can serve several instances, so
// a repair reaches all that point to it, and a later check of the same set finds the repaired
// value and prints no message for it. Each repair follows its warn call, so the message shows the
// value before the reset.
void checkedOnRequest(BSIM4model* model, BSIM4SizeDependParam* p, Verdict& v) {
  BSIM4model& m = *model;
  v.warn(p->moin < 5.0, "Warning: Moin = %g is too small.\n", p->moin);
  v.warn(p->moin > 25.0, "Warning: Moin = %g is too large.\n", p->moin);
  v.warn(p->acde < 0.4, "Warning: Acde = %g is too small.\n", p->acde);
  v.warn(p->acde > 1.6, "Warning: Acde = %g is too large.\n", p->acde);
  v.warn(p->leff <= 1.0e-9, "Warning: Leff = %g <= 1.0e-9. Recommended Leff >= 1e-8 \n", p->leff);
  v.warn(p->leffCV <= 1.0e-9, "Warning: Leff for CV = %g <= 1.0e-9. Recommended LeffCV >=1e-8 \n", p->leffCV);
  v.warn(p->weff <= 1.0e-9, "Warning: Weff = %g <= 1.0e-9. Recommended Weff >=1e-7 \n", p->weff);
  v.warn(p->weffCV <= 1.0e-9, "Warning: Weff for CV = %g <= 1.0e-9. Recommended WeffCV >= 1e-7 \n", p->weffCV);
  v.warn(m.toxe < 1.0e-10, "Warning: Toxe = %g is less than 1A. Recommended Toxe >= 5A\n", m.toxe);
  v.warn(m.toxp < 1.0e-10, "Warning: Toxp = %g is less than 1A. Recommended Toxp >= 5A\n", m.toxp);
  v.warn(m.toxm < 1.0e-10, "Warning: Toxm = %g is less than 1A. Recommended Toxm >= 5A\n", m.toxm);
  if (!v.warn(p->ndep <= 1.0e12, "Warning: Ndep = %g may be too small.\n", p->ndep)) {
    v.warn(p->ndep >= 1.0e21, "Warning: Ndep = %g may be too large.\n", p->ndep);
  }
  if (!v.warn(p->nsub <= 1.0e14, "Warning: Nsub = %g may be too small.\n", p->nsub)) {
    v.warn(p->nsub >= 1.0e21, "Warning: Nsub = %g may be too large.\n", p->nsub);
  }
  v.warn(p->ngate > 0.0 && p->ngate <= 1.e18, "Warning: Ngate = %g is less than 1.E18cm^-3.\n", p->ngate);
  v.warn(p->dvt0 < 0.0, "Warning: Dvt0 = %g is negative.\n", p->dvt0);
  // The quotient exceeds 10 when the sum is below 1e-7 in magnitude: 5e-8 gives 20 and warns, 2e-7
  // gives 5 and does not. A zero sum gives infinity in IEEE arithmetic and warns as well, after
  // the fatal message from alwaysChecked.
  v.warn(std::fabs(1.0e-6 / (p->w0 + p->weff)) > 10.0, "Warning: (W0 + Weff) may be too small.\n");
  v.warn(p->nfactor < 0.0, "Warning: Nfactor = %g is negative.\n", p->nfactor);
  v.warn(p->cdsc < 0.0, "Warning: Cdsc = %g is negative.\n", p->cdsc);
  v.warn(p->cdscd < 0.0, "Warning: Cdscd = %g is negative.\n", p->cdscd);
  v.warn(p->eta0 < 0.0, "Warning: Eta0 = %g is negative.\n", p->eta0);
  v.warn(std::fabs(1.0e-6 / (p->b1 + p->weff)) > 10.0, "Warning: (B1 + Weff) may be too small.\n");
  // Keeps a2 within 0.01 to 1. At the upper end a1 has to change too: a2 = 1.3 becomes 1 with a1 =
  // 0, whereas a2 = 0.005 becomes 0.01 and leaves a1 alone.
  if (v.warn(p->a2 < 0.01, "Warning: A2 = %g is too small. Set to 0.01.\n", p->a2)) {
    p->a2 = 0.01;
  } else if (v.warn(p->a2 > 1.0, "Warning: A2 = %g is larger than 1. A2 is set to 1 and A1 is set to 0.\n", p->a2)) {
    p->a2 = 1.0;
    p->a1 = 0.0;
  }
  if (v.warn(p->prwg < 0.0, "Warning: Prwg = %g is negative. Set to zero.\n", p->prwg)) p->prwg = 0.0;
  // rds0 is cleared along with rdsw, so a negative rdsw gives one message and the rds0 test below
  // stays quiet. That test then catches only an rds0 that is negative while rdsw is not.
  if (v.warn(p->rdsw < 0.0, "Warning: Rdsw = %g is negative. Set to zero.\n", p->rdsw)) {
    p->rdsw = 0.0;
    p->rds0 = 0.0;
  }
  if (v.warn(p->rds0 < 0.0, "Warning: Rds at current temperature = %g is negative. Set to zero.\n", p->rds0)) {
    p->rds0 = 0.0;
  }
  if (v.warn(p->rdswmin < 0.0, "Warning: Rdswmin at current temperature = %g is negative. Set to zero.\n",
             p->rdswmin)) {
    p->rdswmin = 0.0;
  }
  v.warn(p->vsattemp < 1.0e3, "Warning: Vsat at current temperature = %g may be too small.\n", p->vsattemp);
  // A negative fprout is reported as fatal only with paramchk at 1, since this group does not run
  // otherwise; the same holds for the other fail calls below.
  v.fail(p->fprout < 0.0, "Fatal: fprout = %g is negative.\n", p->fprout);
  v.fail(p->pdits < 0.0, "Fatal: pdits = %g is negative.\n", p->pdits);
  v.fail(m.pditsl < 0.0, "Fatal: pditsl = %g is negative.\n", m.pditsl);
  v.warn(p->pdiblc1 < 0.0, "Warning: Pdibl1 = %g is negative.\n", p->pdiblc1);
  v.warn(p->pdiblc2 < 0.0, "Warning: Pdibl2 = %g is negative.\n", p->pdiblc2);
  v.fail(p->nigbinv <= 0.0, "Fatal: nigbinv = %g is non-positive.\n", p->nigbinv);
  v.fail(p->nigbacc <= 0.0, "Fatal: nigbacc = %g is non-positive.\n", p->nigbacc);
  v.fail(p->nigc <= 0.0, "Fatal: nigc = %g is non-positive.\n", p->nigc);
  v.fail(p->poxedge <= 0.0, "Fatal: poxedge = %g is non-positive.\n", p->poxedge);
  v.fail(p->pigcd <= 0.0, "Fatal: pigcd = %g is non-positive.\n", p->pigcd);
  if (v.warn(m.cgdo < 0.0, "Warning: cgdo = %g is negative. Set to zero.\n", m.cgdo)) m.cgdo = 0.0;
  if (v.warn(m.cgso < 0.0, "Warning: cgso = %g is negative. Set to zero.\n", m.cgso)) m.cgso = 0.0;
  if (v.warn(m.tnoia < 0.0, "Warning: tnoia = %g is negative. Set to zero.\n", m.tnoia)) m.tnoia = 0.0;
  if (v.warn(m.tnoib < 0.0, "Warning: tnoib = %g is negative. Set to zero.\n", m.tnoib)) m.tnoib = 0.0;
  if (v.warn(m.ntnoi < 0.0, "Warning: ntnoi = %g is negative. Set to zero.\n", m.ntnoi)) m.ntnoi = 0.0;
}

}  // namespace

// The instance's size-dependent set must be in place before the call, because both groups read
// through here->pParam.
int BSIM4checkModel(BSIM4model* model, BSIM4instance* here, EngineCircuit*) {
  Verdict v;
  alwaysChecked(model, here, here->pParam, v);
  if (model->paramchk == 1) checkedOnRequest(model, here->pParam, v);
  // Fatal wins over warned: one fired fail call among many warnings still returns 2.
  return v.fatal ? 2 : v.warned ? 1 : 0;
}
