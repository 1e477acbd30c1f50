// BSIM4 parameter routines: set and ask instance and model parameters by id,
// initial conditions from the node values, and the release of every record.
#include <cmath>
#include <cstring>

#include "devices/bsim4/b4defs.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/memory.h"

namespace {

// The settable fields of the model table by id: selectors, reals, and each
// binned parameter with its l, w and p variants (ids l, l + 180, l + 360).
// Second keywords share their primary's id and so its row.
#define BSIM_RECORD BSIM4model
// Expands one binned parameter into four rows: the base value and its l, w and p variants. For
// vsat, with ids 116 and 306, the rows are 116 for vsat, 306 for lvsat, 486 for wvsat and 666 for
// pvsat. The trailing arguments absorb the description and units.
#define B4_BIN_ROWS(n, id, lid, ...)                                                \
  {id, &BSIM4model::n, nullptr, &BSIM4model::n##Given},                             \
  {lid, &BSIM4model::l##n, nullptr, &BSIM4model::l##n##Given},                      \
  {lid + 180, &BSIM4model::w##n, nullptr, &BSIM4model::w##n##Given},                \
  {lid + 360, &BSIM4model::p##n, nullptr, &BSIM4model::p##n##Given},
const BSIMfield<BSIM4model> kModelFields[] = {
    B4_SELECTORS(BSIM_FIELD_INT) B4_REALS(BSIM_FIELD_REAL) B4_BINNED(B4_BIN_ROWS)};
#undef B4_BIN_ROWS
#undef BSIM_RECORD

// Doping densities above the limit are taken as given per cubic metre and
// stored per cubic centimetre: ndep and its variants above 1e20, nsd and
// ngate and theirs above 1e23.
double densityLimit(int id) {
  // Zero means the id has no limit, which BSIM4mParam takes as no conversion. The added 180 and
  // 360 follow the id scheme of the w and p variants, so 313 also brings in 493 and 673.
  switch (id) {
    case 118: case 313: case 313 + 180: case 313 + 360: return 1e20;
    case 256: case 414: case 414 + 180: case 414 + 360:
    case 120: case 315: case 315 + 180: case 315 + 360: return 1e23;
    default: return 0.0;
  }
}

constexpr int kTnomId = 831;

// Slots are relative to the instance's own stateOffset. Null comes back when there is no circuit
// or no current state vector, and BSIM4ask then answers zero.
double* stateValue(const EngineCircuit* circuit, const BSIM4instance* here, int slot) {
  if (!circuit || !circuit->states[0]) return nullptr;
  return &circuit->states[0][here->stateOffset + slot];
}

}  // namespace

// Stores an instance value and, for nearly all ids, sets its bit in given to mark it as explicitly
// supplied. Values are kept per device; BSIM4ask applies m when it answers.
int BSIM4param(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  auto* here = static_cast<BSIM4instance*>(instance);
  auto real = [&](double& field, uint32_t bit) {
    field = value->rValue;
    here->given |= bit;
    return OK;
  };
  auto integer = [&](int& field, uint32_t bit) {
    field = value->iValue;
    here->given |= bit;
    return OK;
  };
  switch (id) {
    case B4_W: return real(here->w, B4I_W);
    case B4_L: return real(here->l, B4I_L);
    case B4_M: return real(here->m, B4I_M);
    case B4_NF: return real(here->nf, B4I_NF);
    case B4_AS: return real(here->as, B4I_AS);
    case B4_AD: return real(here->ad, B4I_AD);
    case B4_PS: return real(here->ps, B4I_PS);
    case B4_PD: return real(here->pd, B4I_PD);
    case B4_NRS: return real(here->nrs, B4I_NRS);
    case B4_NRD: return real(here->nrd, B4I_NRD);
    case B4_RBDB: return real(here->rbdb, B4I_RBDB);
    case B4_RBSB: return real(here->rbsb, B4I_RBSB);
    case B4_RBPB: return real(here->rbpb, B4I_RBPB);
    case B4_RBPS: return real(here->rbps, B4I_RBPS);
    case B4_RBPD: return real(here->rbpd, B4I_RBPD);
    case B4_TRNQSMOD: return integer(here->trnqsmod, B4I_TRNQSMOD);
    case B4_ACNQSMOD: return integer(here->acnqsmod, B4I_ACNQSMOD);
    case B4_RBODYMOD: return integer(here->rbodymod, B4I_RBODYMOD);
    case B4_RGATEMOD: return integer(here->rgatemod, B4I_RGATEMOD);
    case B4_GEOMOD: return integer(here->geomod, B4I_GEOMOD);
    case B4_RGEOMOD: return integer(here->rgeomod, B4I_RGEOMOD);
    case B4_MIN: return integer(here->min, B4I_MIN);
    case B4_OFF: here->off = value->iValue; return OK;
    case B4_IC: {
      const int n = value->v.count;
      // The vector is checked before anything is written, so a rejected one leaves the instance
      // unchanged. Its order is vds, vgs, vbs and it may be cut short: with two entries icVDS and
      // icVGS are set, and BSIM4getic can fill icVBS from the node voltages.
      if (n < 1 || n > 3 || !value->v.rVec) return ERR_BAD_PARAM;
      const double* v = value->v.rVec;
      if (n >= 3) here->icVBS = v[2], here->given |= B4I_ICVBS;
      if (n >= 2) here->icVGS = v[1], here->given |= B4I_ICVGS;
      here->icVDS = v[0];
      here->given |= B4I_ICVDS;
      return OK;
    }
    default: return ERR_BAD_PARAM;
  }
}

int BSIM4mParam(int id, ParamValue* value, ModelRecord* record) {
  auto* model = static_cast<BSIM4model*>(record);
  switch (id) {
    case B4_MOD_VERSION: {
      // An owned copy: the card's text does not outlive the parse.
      const char* text = value->sValue ? value->sValue : "";
      const std::size_t n = std::strlen(text) + 1;
      auto* copy = static_cast<char*>(checked_alloc(n));
      // The old string is still in place here, so a failed allocation leaves the model unchanged.
      if (!copy) return ERR_NO_MEMORY;
      std::memcpy(copy, text, n);
      // versionGiven marks the string as a copy owned by the model; without it the pointer is left
      // alone. BSIM4destroy relies on the same flag.
      if (model->versionGiven) checked_free(model->version);
      model->version = copy;
      model->versionGiven = true;
      return OK;
    }
    case B4_MOD_NMOS:
    case B4_MOD_PMOS:
      if (value->iValue) {
        model->type = id == B4_MOD_NMOS ? 1 : -1;
        model->typeGiven = true;
      }
      return OK;
    default: break;
  }
  const BSIMfield<BSIM4model>* f = BSIMfindField(kModelFields, id);
  if (!f) return ERR_BAD_PARAM;
  if (const int rc = BSIMfieldSet(kModelFields, model, id, value)) return rc;
  if (!f->real) return OK;
  double& v = model->*(f->real);
  if (id == kTnomId) v += 273.15;  // the card gives degrees Celsius
  // The comparison is strict and works on the value just stored: an ndep of 1.7e23 becomes 1.7e17,
  // while 1.7e17 stays as it is.
  if (const double limit = densityLimit(id); limit > 0.0 && v > limit) v *= 1e-6;
  return OK;
}

int BSIM4mAsk(EngineCircuit*, ModelRecord* record, int id, ParamValue* value) {
  const auto* model = static_cast<const BSIM4model*>(record);
  if (id == B4_MOD_VERSION) {
    // Lends the model's own string; the pointer is dead once version is set again or the model is
    // destroyed.
    value->sValue = model->version;
    return OK;
  }
  return BSIMfieldAsk(kModelFields, model, id, value);
}

// Many answers are for the m parallel devices together: areas, perimeters, conductances and
// terminal currents are multiplied by m, resistances and squares divided by it. With m = 4, an nrs
// of 2 reads back as 0.5. Others are for one device, so check the case before using a value.
int BSIM4ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue*) {
  const auto* here = static_cast<const BSIM4instance*>(instance);
  const auto* model = static_cast<const BSIM4model*>(here->model);
  const double m = here->m;
  const double type = model->type;
  auto state = [&](int slot) {
    const double* v = stateValue(circuit, here, slot);
    return v ? *v : 0.0;
  };
  // Charge currents count only in a transient analysis proper; its initial operating point is
  // excluded.
  const bool transient = circuit && (circuit->analysisKind & KIND_TRAN) && !(circuit->mode & RUN_TRANOP);
  double& r = value->rValue;
  switch (id) {
    case B4_W: r = here->w; return OK;
    case B4_L: r = here->l; return OK;
    case B4_M: r = here->m; return OK;
    case B4_NF: r = here->nf; return OK;
    case B4_AS: r = here->as * m; return OK;
    case B4_AD: r = here->ad * m; return OK;
    case B4_PS: r = here->ps * m; return OK;
    case B4_PD: r = here->pd * m; return OK;
    case B4_NRS: r = here->nrs / m; return OK;
    case B4_NRD: r = here->nrd / m; return OK;
    case B4_OFF: value->iValue = here->off; return OK;
    case B4_TRNQSMOD: value->iValue = here->trnqsmod; return OK;
    case B4_ACNQSMOD: value->iValue = here->acnqsmod; return OK;
    case B4_RBODYMOD: value->iValue = here->rbodymod; return OK;
    case B4_RGATEMOD: value->iValue = here->rgatemod; return OK;
    case B4_GEOMOD: value->iValue = here->geomod; return OK;
    case B4_RGEOMOD: value->iValue = here->rgeomod; return OK;
    case B4_MIN: {
      // The integer part of m * min, held within the integer's range (0 for NaN).
      const double v = std::trunc(m * here->min);
      // NaN and both range limits are tested before the cast, because converting an out-of-range
      // double to int is undefined. The lowest value is written as a subtraction since 2147483648
      // does not fit an int literal.
      value->iValue = v != v                 ? 0
                      : v >= 2147483647.0    ? 2147483647
                      : v <= -2147483648.0   ? -2147483647 - 1
                                             : static_cast<int>(v);
      return OK;
    }
    case B4_RBDB: r = here->rbdb / m; return OK;
    case B4_RBSB: r = here->rbsb / m; return OK;
    case B4_RBPB: r = here->rbpb / m; return OK;
    case B4_RBPS: r = here->rbps / m; return OK;
    case B4_RBPD: r = here->rbpd / m; return OK;
    case B4_DNODE: value->iValue = here->drainNode(); return OK;
    case B4_GNODE: value->iValue = here->gateNode(); return OK;
    case B4_SNODE: value->iValue = here->sourceNode(); return OK;
    case B4_BNODE: value->iValue = here->bulkNode(); return OK;
    case B4_DNODEPRIME: value->iValue = here->drainNodePrime; return OK;
    case B4_GNODEPRIME: value->iValue = here->gateNodePrime; return OK;
    case B4_GNODEMID: value->iValue = here->gateNodeMid; return OK;
    case B4_SNODEPRIME: value->iValue = here->sourceNodePrime; return OK;
    case B4_BNODEPRIME: value->iValue = here->bulkNodePrime; return OK;
    case B4_DBNODE: value->iValue = here->drainBodyNode; return OK;
    case B4_SBNODE: value->iValue = here->sourceBodyNode; return OK;
    case B4_VBS: r = state(B4_S_VBS); return OK;
    case B4_VGS: r = state(B4_S_VGS); return OK;
    case B4_VDS: r = state(B4_S_VDS); return OK;
    case B4_QB: r = state(B4_S_QB); return OK;
    case B4_QG: r = state(B4_S_QG); return OK;
    case B4_QD: r = state(B4_S_QD); return OK;
    case B4_QS: r = state(B4_S_QS); return OK;
    // Type gives p-channel currents their external sign, and mode turns the current round when
    // drain and source are exchanged. With m = 2, type = -1, mode = 1 and cd = 1 mA the answer is
    // -2 mA.
    case B4_CD: r = m * type * here->mode * here->cd; return OK;
    case B4_CBS: r = m * type * here->cbs; return OK;
    case B4_CBD: r = m * type * here->cbd; return OK;
    case B4_CSUB: r = -(m * type * here->csub); return OK;
    case B4_GM: r = here->gm * m; return OK;
    case B4_GDS: r = here->gds * m; return OK;
    case B4_GMBS: r = here->gmbs * m; return OK;
    case B4_CGGB: r = here->cggb * m; return OK;
    case B4_CGDB: r = here->cgdb * m; return OK;
    case B4_CGSB: r = here->cgsb * m; return OK;
    case B4_CBGB: r = here->cbgb * m; return OK;
    case B4_CBDB: r = here->cbdb * m; return OK;
    case B4_CBSB: r = here->cbsb * m; return OK;
    case B4_CDGB: r = here->cdgb * m; return OK;
    case B4_CDDB: r = here->cddb * m; return OK;
    case B4_CDSB: r = here->cdsb * m; return OK;
    case B4_CAPBD: r = here->capbd * m; return OK;
    case B4_CAPBS: r = here->capbs * m; return OK;
    // These capacitances are answered for one device.
    case B4_CSGB: r = here->csgb; return OK;
    case B4_CSDB: r = here->csdb; return OK;
    case B4_CSSB: r = here->cssb; return OK;
    case B4_CGBB: r = here->cgbb; return OK;
    case B4_CDBB: r = here->cdbb; return OK;
    case B4_CSBB: r = here->csbb; return OK;
    case B4_CBBB: r = here->cbbb; return OK;
    case B4_VON: r = here->von; return OK;
    case B4_VDSAT: r = here->vdsat; return OK;
    // The stored value is a conductance but the answer is a resistance, that of m such resistors
    // in parallel.
    case B4_SOURCECONDUCT: r = 1.0 / (m * here->sourceConductance); return OK;
    case B4_DRAINCONDUCT: r = 1.0 / (m * here->drainConductance); return OK;
    case B4_IGIDL: r = here->Igidl; return OK;
    case B4_IGISL: r = here->Igisl; return OK;
    case B4_IGS: r = here->Igs; return OK;
    case B4_IGD: r = here->Igd; return OK;
    case B4_IGB: r = here->Igb; return OK;
    case B4_IGCS: r = here->Igcs; return OK;
    case B4_IGCD: r = here->Igcd; return OK;
    // The drain, source, bulk and gate currents are built to sum to zero, so a change to one case
    // must be matched in the others. In forward mode with cd = 1 mA, csub = 0.01 mA and no
    // junction or charge current, the drain gets 1.01 mA, the source -1 mA and the bulk -0.01 mA.
    // In reverse mode csub moves to the source terminal, which then acts as the drain.
    case B4_ID: {
      double x = here->mode >= 0 ? here->cd + here->csub : -here->cd;
      if (transient) x += state(B4_S_CQD);
      r = m * type * (x - here->cbd);
      return OK;
    }
    case B4_IS: {
      double y = here->mode >= 0 ? -here->cd : here->cd + here->csub;
      // The source's charge current is derived as minus the sum of the other three, which keeps
      // the total at zero in a transient.
      if (transient) y -= state(B4_S_CQB) + state(B4_S_CQD) + state(B4_S_CQG);
      r = m * type * (y - here->cbs);
      return OK;
    }
    case B4_IB: {
      double b = here->cbd + here->cbs - here->csub;
      if (transient) b += state(B4_S_CQB);
      r = m * type * b;
      return OK;
    }
    case B4_IG: r = transient ? m * type * state(B4_S_CQG) : 0.0; return OK;
    default: return ERR_BAD_PARAM;  // "qinv" included: the load's value is not answered
  }
}

// Fills in the initial voltages that were not given, taken between external nodes and relative to
// the source. The given bits are not set, so a later call refreshes these values from the new
// solution. A null solution vector leaves everything untouched and still returns OK.
int BSIM4getic(ModelRecord* models, EngineCircuit* circuit) {
  const double* rhs = circuit->rhs;
  if (!rhs) return OK;
  for (ModelRecord* m = models; m; m = m->nextModel) {
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      auto* here = static_cast<BSIM4instance*>(i);
      const double vs = rhs[here->sourceNode()];
      if (!(here->given & B4I_ICVDS)) here->icVDS = rhs[here->drainNode()] - vs;
      if (!(here->given & B4I_ICVGS)) here->icVGS = rhs[here->gateNode()] - vs;
      if (!(here->given & B4I_ICVBS)) here->icVBS = rhs[here->bulkNode()] - vs;
    }
  }
  return OK;
}

// Frees the instances, then the model's parameter sets and version text, and the model record
// last, since the others are reached through it. Clearing the caller's pointer makes a second call
// do nothing.
void BSIM4destroy(ModelRecord** models) {
  if (!models) return;
  ModelRecord* m = *models;
  while (m) {
    auto* model = static_cast<BSIM4model*>(m);
    InstanceRecord* i = m->instances;
    while (i) {
      // The link must be read before the record holding it is freed.
      InstanceRecord* next = i->nextInstance;
      checked_free(i);
      i = next;
    }
    BSIM4freeSets(model);
    if (model->versionGiven) checked_free(model->version);
    ModelRecord* next = m->nextModel;
    checked_free(m);
    m = next;
  }
  *models = nullptr;
}
