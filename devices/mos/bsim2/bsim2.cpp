// BSIM2 device routines: parameters and queries, set-up with the model
// defaults, the temperature pass that makes one record of combined values per
// distinct drawn size, the load through the charge-based frame, and destroy.
#include <algorithm>
#include <cmath>

#include "devices/mos/bsim2/bsim2defs.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"
#include "kernel/stamp.h"

namespace {

// Model defaults where they are not 0.
struct Default {
  // For a parameter with size terms this is the first id of the triple. The length and width terms
  // keep their 0, so a default is the same for every size.
  int id;
  double value;
};
// The bulk bias limit is negative: the evaluation raises every vbs below
// 2 vbb to 2 vbb, so a positive limit would hold every device at a forward
// bulk bias of 10 V.
constexpr Default kDefaults[] = {
    {BSIM2_MOD_VFB, -1.0},  {BSIM2_MOD_PHI, 0.75},    {BSIM2_MOD_K1, 0.8},      {BSIM2_MOD_MU0, 400.0},
    {BSIM2_MOD_MUS0, 500.0}, {BSIM2_MOD_MU20, 1.5},   {BSIM2_MOD_MU30, 10.0},   {BSIM2_MOD_UA0, 0.2},
    {BSIM2_MOD_U10, 0.1},   {BSIM2_MOD_N0, 1.4},      {BSIM2_MOD_NB, 0.5},      {BSIM2_MOD_VOF0, 1.8},
    {BSIM2_MOD_VGHIGH, 0.2}, {BSIM2_MOD_VGLOW, -0.15}, {BSIM2_MOD_TOX, 0.03},   {BSIM2_MOD_TEMP, 27.0},
    {BSIM2_MOD_VDD, 5.0},   {BSIM2_MOD_VGG, 5.0},     {BSIM2_MOD_VBB, -5.0},    {BSIM2_MOD_WDF, 10.0},
};

void freeSizes(BSIM2model* m) {
  for (BSIM2sizeParam* s = m->sizes; s != nullptr;) {
    // The link is read before the record is freed, as it lives inside that record.
    BSIM2sizeParam* next = s->next;
    checked_free(s);
    s = next;
  }
  // Clearing the head makes a second call harmless and lets BSIM2temp start a fresh list. Any
  // pParam still set points at freed memory until the caller clears it.
  m->sizes = nullptr;
}

// The frame's copy of the junction, overlap and sheet-resistance values.
void frameValues(BSIM2model* m) {
  m->dl = m->p(BSIM2_MOD_DL);
  m->cgso = m->p(BSIM2_MOD_CGSO);
  m->cgdo = m->p(BSIM2_MOD_CGDO);
  m->cgbo = m->p(BSIM2_MOD_CGBO);
  m->rsh = m->p(BSIM2_MOD_RSH);
  m->js = m->p(BSIM2_MOD_JS);
  m->pb = m->p(BSIM2_MOD_PB);
  m->mj = m->p(BSIM2_MOD_MJ);
  m->pbsw = m->p(BSIM2_MOD_PBSW);
  m->mjsw = m->p(BSIM2_MOD_MJSW);
  m->cj = m->p(BSIM2_MOD_CJ);
  m->cjsw = m->p(BSIM2_MOD_CJSW);
}

// The combined values of one drawn size; false (with the fatal message) when
// the effective length or width is not positive.
bool combine(const BSIM2model* m, const BSIM2instance* here, BSIM2sizeParam* s) {
  // Drawn sizes are in metres and the DL and DW corrections in micrometres, hence the 1e-6. Both
  // results are used as divisors below, so zero is refused as well as negative.
  const double leff = here->l - m->p(BSIM2_MOD_DL) * 1e-6;
  if (leff <= 0) {
    DEVmessage(MSG_FATAL, "BSIM2: mosfet %s, model %s: Effective channel length <= 0", here->name, m->name);
    return false;
  }
  const double weff = here->w - m->p(BSIM2_MOD_DW) * 1e-6;
  if (weff <= 0) {
    DEVmessage(MSG_FATAL, "BSIM2: mosfet %s, model %s: Effective channel width <= 0", here->name, m->name);
    return false;
  }
  s->width = here->w;
  s->length = here->l;
  // u and v are reciprocal sizes per micrometre: an effective length of 2e-6 gives u = 0.5, so a
  // length term of 0.1 adds 0.05 to its parameter.
  const double u = 1e-6 / leff, v = 1e-6 / weff;
  const auto c = [m, u, v](int id) { return m->p(id) + m->p(id + 1) * u + m->p(id + 2) * v; };
  s->vfb = c(BSIM2_MOD_VFB);
  s->phi = c(BSIM2_MOD_PHI);
  s->k1 = c(BSIM2_MOD_K1);
  s->k2 = c(BSIM2_MOD_K2);
  s->eta0 = c(BSIM2_MOD_ETA0);
  s->etaB = c(BSIM2_MOD_ETAB);
  // mu0 is read directly, without the length and width terms that c would add from the next two
  // ids.
  const double mu0 = m->p(BSIM2_MOD_MU0);
  const double mu0b = c(BSIM2_MOD_MU0B);
  double mus0 = c(BSIM2_MOD_MUS0);
  double musb = c(BSIM2_MOD_MUSB);
  s->beta20 = c(BSIM2_MOD_MU20);
  s->beta2B = c(BSIM2_MOD_MU2B);
  s->beta2G = c(BSIM2_MOD_MU2G);
  const double mu30 = c(BSIM2_MOD_MU30), mu3b = c(BSIM2_MOD_MU3B), mu3g = c(BSIM2_MOD_MU3G);
  const double mu40 = c(BSIM2_MOD_MU40), mu4b = c(BSIM2_MOD_MU4B), mu4g = c(BSIM2_MOD_MU4G);
  s->ua0 = c(BSIM2_MOD_UA0);
  s->uaB = c(BSIM2_MOD_UAB);
  s->ub0 = c(BSIM2_MOD_UB0);
  s->ubB = c(BSIM2_MOD_UBB);
  s->u10 = c(BSIM2_MOD_U10);
  s->u1B = c(BSIM2_MOD_U1B);
  s->u1D = c(BSIM2_MOD_U1D);
  s->n0 = std::max(c(BSIM2_MOD_N0), 0.0);
  s->nB = c(BSIM2_MOD_NB);
  s->nD = c(BSIM2_MOD_ND);
  s->vof0 = c(BSIM2_MOD_VOF0);
  s->vofB = c(BSIM2_MOD_VOFB);
  s->vofD = c(BSIM2_MOD_VOFD);
  s->ai0 = c(BSIM2_MOD_AI0);
  s->aiB = c(BSIM2_MOD_AIB);
  s->bi0 = c(BSIM2_MOD_BI0);
  s->biB = c(BSIM2_MOD_BIB);
  s->vghigh = c(BSIM2_MOD_VGHIGH);
  s->vglow = c(BSIM2_MOD_VGLOW);

  // The saturated mobility at least 1.01 mu0, and not below mu0 at the bulk
  // bias limit either.
  if (mus0 < 1.01 * mu0) mus0 = 1.01 * mu0;
  const double vbb = m->p(BSIM2_MOD_VBB);
  // t is the largest value that -vbb * musb may take while mus0 + vbb * musb stays at or above mu0
  // + vbb * mu0b. With mus0 = 500, mu0 = 400, mu0b = 0 and vbb = -5, t is 100, so a musb above 20
  // is cut to 20 and the saturated mobility at vbb is exactly 400. Because t uses mus0, the floor
  // above has to be applied first.
  const double t = mus0 - mu0 - vbb * mu0b;
  // With vbb = 0 the bulk terms vanish and there is nothing to limit; the test also prevents a
  // division by zero.
  if (vbb != 0 && -vbb * musb > t) musb = -t / vbb;

  // The metres cancel in the ratio, so q keeps the F/cm^2 of cox. For 10 by 2 micrometres and a
  // cox of 1.151e-7, q is 5.755e-7 and a mu0 of 400 gives beta0 = 2.302e-4.
  const double q = weff * m->cox / leff;
  s->beta0 = mu0 * q;
  s->beta0B = mu0b * q;
  s->betas0 = mus0 * q;
  s->betasB = musb * q;
  s->beta30 = mu30 * q;
  s->beta3B = mu3b * q;
  s->beta3G = mu3g * q;
  s->beta40 = mu40 * q;
  s->beta4B = mu4b * q;
  s->beta4G = mu4g * q;
  // The factor 1e4 turns cox from F/cm^2 into F/m^2 to match the area in square metres. The same
  // 10 by 2 micrometre size gives about 2.3e-14 F.
  s->wlCox = weff * leff * m->cox * 1e4;
  s->wlCoxThird = s->wlCox / 3;
  s->wlCoxTwoThirds = 2 * s->wlCox / 3;
  s->gdOverlapCap = m->p(BSIM2_MOD_CGDO) * weff;
  s->gsOverlapCap = m->p(BSIM2_MOD_CGSO) * weff;
  s->gbOverlapCap = m->p(BSIM2_MOD_CGBO) * leff;
  s->sqrtPhi = std::sqrt(s->phi);
  s->phis3 = s->phi * s->sqrtPhi;
  const double vdd = m->p(BSIM2_MOD_VDD);
  // Multiplied out this is betasB - beta0B - vdd * beta3B + vdd^2 * beta4B. It is computed after
  // the scaling by q, so that all four terms are gains and not mobilities.
  s->beta1B = s->betasB - s->beta0B - vdd * (s->beta3B - vdd * s->beta4B);
  // With the defaults and no size terms this is -1 + 0.75 + 0.8 * 0.866 - 0, about 0.443 V.
  s->vt0 = s->vfb + s->phi + s->k1 * s->sqrtPhi - s->k2 * s->phi;
  return true;
}

}  // namespace

int BSIM2param(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  return QMOSparam(id, value, static_cast<BSIM2instance*>(instance), kBsim2AskBase);
}

int BSIM2ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue*) {
  // 241 to 258 follow the frame's offsets from 240; 269 capbd to 282 rd sit
  // two below them.
  if (id > kBsim2AskBase + QMOS_ASK_GBS && id < 269) return ERR_BAD_PARAM;
  if (id > 282) return ERR_BAD_PARAM;
  // The shift has to follow both range tests, which compare the ids as the caller numbers them. Id
  // 269 becomes 271, offset 31 from the base, and 282 becomes 284, offset 44.
  if (id >= 269) id += 2;
  return QMOSask(circuit, static_cast<BSIM2instance*>(instance), id, value, kBsim2AskBase);
}

int BSIM2mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<BSIM2model*>(model);
  // This test must precede the general range, which would store the number through p instead. Only
  // zero or nonzero survives: setting 0.4 reads back as 1 from BSIM2mAsk.
  if (id == BSIM2_MOD_XPART) {
    m->xpart = value->rValue != 0.0;
    m->given[id - kBsim2FirstParam] = true;
    return OK;
  }
  if (id >= kBsim2FirstParam && id <= kBsim2LastParam) {
    m->p(id) = value->rValue;
    m->given[id - kBsim2FirstParam] = true;
    return OK;
  }
  if (id == BSIM2_MOD_NMOS || id == BSIM2_MOD_PMOS) {
    // A flag of 0 is accepted without effect, so typeGiven stays as it was and set-up can still
    // choose NMOS.
    if (value->iValue != 0) {
      m->type = id == BSIM2_MOD_NMOS ? 1 : -1;
      m->typeGiven = true;
    }
    return OK;
  }
  return ERR_BAD_PARAM;
}

int BSIM2mAsk(EngineCircuit*, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const BSIM2model*>(model);
  if (id == BSIM2_MOD_XPART) {
    value->rValue = m->xpart ? 1.0 : 0.0;
    return OK;
  }
  if (id < kBsim2FirstParam || id > kBsim2LastParam) return ERR_BAD_PARAM;
  value->rValue = m->p(id);
  return OK;
}

int BSIM2setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM2model*>(mr);
    if (!m->typeGiven) m->type = 1;
    for (int id = kBsim2FirstParam; id <= kBsim2LastParam; ++id) {
      // XPART is left out because its setting is held in m->xpart and not reached through p.
      if (!m->given[id - kBsim2FirstParam] && id != BSIM2_MOD_XPART) m->p(id) = 0.0;
    }
    for (const Default& d : kDefaults) {
      // This pass must follow the zeroing, which would otherwise wipe these values. given tells an
      // explicit 0 from a missing value: K1 = 0 on the card stays 0, while an absent K1 becomes
      // 0.8.
      if (!m->given[d.id - kBsim2FirstParam]) m->p(d.id) = d.value;
    }
    // The copy is taken once the defaults are in place and before the instances are set up with
    // this model.
    frameValues(m);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BSIM2instance*>(ir);
      QMOSinstanceDefaults(here);
      if (const int rc = QMOSsetupInstance(matrix, circuit, m, here, stateCount)) return rc;
    }
  }
  return OK;
}

int BSIM2temp(ModelRecord* models, EngineCircuit*) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM2model*>(mr);
    if (m->p(BSIM2_MOD_PB) < 0.1) m->p(BSIM2_MOD_PB) = 0.1;
    if (m->p(BSIM2_MOD_PBSW) < 0.1) m->p(BSIM2_MOD_PBSW) = 0.1;
    frameValues(m);
    // The records of an earlier pass go; no instance keeps a pointer to one.
    freeSizes(m);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      // All pointers are cleared before the first check that can return, so a pass that fails
      // below leaves null in the instances it did not reach and not the address of a freed record.
      static_cast<BSIM2instance*>(ir)->pParam = nullptr;
    }
    if (!(m->p(BSIM2_MOD_TOX) > 0)) {
      DEVmessage(MSG_FATAL, "BSIM2: model %s: Gate oxide thickness tox must be positive", m->name);
      return ERR_BAD_PARAM;
    }
    m->cox = 3.453e-13 / (m->p(BSIM2_MOD_TOX) * 1e-4);
    m->vdd2 = 2 * m->p(BSIM2_MOD_VDD);
    m->vgg2 = 2 * m->p(BSIM2_MOD_VGG);
    // The doubled limit keeps its sign: the default of -5 gives -10.
    m->vbb2 = 2 * m->p(BSIM2_MOD_VBB);
    // This is the thermal voltage, with TEMP taken from Celsius to kelvin: 27 gives 300 *
    // 8.625e-05 = 0.025875 V.
    m->vtm = (m->p(BSIM2_MOD_TEMP) + 273.0) * 8.625e-05;

    // tail is the address of the link to fill next. It starts at the list head, which freeSizes
    // has just set to null, so the first record becomes the head and later ones follow in the
    // order their sizes are met.
    BSIM2sizeParam** tail = &m->sizes;
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BSIM2instance*>(ir);
      const BSIM2sizeParam* found = nullptr;
      for (const BSIM2sizeParam* s = m->sizes; s != nullptr; s = s->next) {
        // The match is exact, on drawn and not effective sizes. Three instances of 2 by 10, 2 by
        // 20 and 2 by 10 micrometres make two records, the third sharing the first. Sizes that
        // differ only by rounding get separate records with nearly equal contents.
        if (s->length == here->l && s->width == here->w) {
          found = s;
          break;
        }
      }
      if (found == nullptr) {
        // Filled before it joins the list: a size refused leaves no record.
        BSIM2sizeParam made{};
        // Records already made for this model stay in its list when this fails, and the next
        // temperature pass or BSIM2destroy frees them.
        if (!combine(m, here, &made)) return ERR_BAD_PARAM;
        // combine leaves next untouched, so the null from the value-initialised local is copied
        // too and ends the list.
        auto* s = static_cast<BSIM2sizeParam*>(checked_alloc(sizeof(BSIM2sizeParam)));
        if (s == nullptr) return ERR_NO_MEMORY;
        *s = made;
        *tail = s;
        tail = &s->next;
        found = s;
      }
      // The model owns the record and several instances may point to it, so nothing may be freed
      // through pParam.
      here->pParam = found;
      QMOSseriesConductances(m, here);
      // The overlaps, already scaled by size, are copied into the instance's own members, the same
      // ones BSIM1temp fills.
      here->acGDov = found->gdOverlapCap;
      here->acGSov = found->gsOverlapCap;
      here->acGBov = found->gbOverlapCap;
      here->vt0 = found->vt0;
      here->von = m->type * found->vt0;
    }
  }
  return OK;
}

namespace {

void evaluate(double vds, double vbs, double vgs, const QMOSinstance* here, const QMOSmodel* model, QMOSeval* out,
              const EngineCircuit* circuit) {
  BSIM2eval(vds, vbs, vgs, static_cast<const BSIM2instance*>(here), static_cast<const BSIM2model*>(model), out,
            circuit);
}

}  // namespace

int BSIM2load(ModelRecord* models, EngineCircuit* circuit) { return QMOSload(models, circuit, evaluate); }

void BSIM2destroy(ModelRecord** models) {
  // The check is needed here because the loop reads *models before DEVdestroyList is called.
  if (models == nullptr) return;
  // The size lists have to go first: they are reached only through their models, and destroying
  // those would leave the records with no owner.
  for (ModelRecord* mr = *models; mr != nullptr; mr = mr->nextModel) freeSizes(static_cast<BSIM2model*>(mr));
  DEVdestroyList(models);
}
