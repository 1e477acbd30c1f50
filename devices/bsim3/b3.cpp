// BSIM3 parameters: instance and model setters, the asks of parameters and of
// the operating point, and destroy.
#include <cstring>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Moves parameter values between the simulator's generic ParamValue and the BSIM3 records. One
// table built from the shared parameter lists serves both the model setter and the model ask,
// while version, device type, doping units and tnom get steps of their own around it. The instance
// ask reads the operating point from the record and the state vector, scales it by the multiplier
// m and signs currents by device type. Destroy releases what the models own before the list itself
// goes.
#define BSIM_RECORD BSIM3model
// Second-keyword rows are dropped from this table, so they add no further entry for a field; the
// descriptor table keeps them as keywords.
#define B3_DISPATCH(list) list(BSIM_FIELD_REAL, BSIM_FIELD_INT, BSIM_SKIP_ROW)
const BSIMfield<BSIM3model> kModelFields[] = {
    B3_DISPATCH(B3_SELECTORS_A) B3_DISPATCH(B3_SELECTORS_B) B3_DISPATCH(B3_PROCESS)
    B3_DISPATCH(B3_BIN_LENGTH) B3_DISPATCH(B3_BIN_WIDTH) B3_DISPATCH(B3_BIN_CROSS)
    B3_DISPATCH(B3_NOISE) B3_DISPATCH(B3_GEOMETRY)
};
#undef BSIM_RECORD

}  // namespace

// The setters write a field together with its Given flag, apart from off, which has none. The real
// value is read before the switch, so value must not be null even for an unknown id.
int BSIM3param(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  auto* here = static_cast<BSIM3instance*>(instance);
  const double r = value->rValue;
  switch (id) {
    case B3_W: here->w = r, here->wGiven = true; break;
    case B3_L: here->l = r, here->lGiven = true; break;
    case B3_M: here->m = r, here->mGiven = true; break;
    case B3_AS: here->as = r, here->asGiven = true; break;
    case B3_AD: here->ad = r, here->adGiven = true; break;
    case B3_PS: here->ps = r, here->psGiven = true; break;
    case B3_PD: here->pd = r, here->pdGiven = true; break;
    case B3_NRS: here->nrs = r, here->nrsGiven = true; break;
    case B3_NRD: here->nrd = r, here->nrdGiven = true; break;
    case B3_OFF: here->off = value->iValue; break;
    case B3_IC_VBS: here->icVBS = r, here->icVBSGiven = true; break;
    case B3_IC_VDS: here->icVDS = r, here->icVDSGiven = true; break;
    case B3_IC_VGS: here->icVGS = r, here->icVGSGiven = true; break;
    case B3_NQSMOD: here->nqsmod = value->iValue, here->nqsmodGiven = true; break;
    case B3_IC: {
      const int n = value->v.count;
      // The count is checked before anything is written, so a bad vector changes nothing. The
      // order is VDS, VGS, VBS and a short vector leaves the rest alone: {1.2, 0.8} sets icVDS =
      // 1.2 and icVGS = 0.8 and does not touch icVBS.
      if (n < 1 || n > 3 || value->v.rVec == nullptr) return ERR_BAD_PARAM;
      if (n == 3) here->icVBS = value->v.rVec[2], here->icVBSGiven = true;
      if (n >= 2) here->icVGS = value->v.rVec[1], here->icVGSGiven = true;
      here->icVDS = value->v.rVec[0], here->icVDSGiven = true;
      break;
    }
    default:
      return ERR_BAD_PARAM;
  }
  return OK;
}

int BSIM3mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<BSIM3model*>(model);
  switch (id) {
    case B3_MOD_NMOS:
    case B3_MOD_PMOS:
      // A flag given as 0 leaves the type as it was; it does not select the opposite polarity.
      if (value->iValue != 0) {
        m->type = id == B3_MOD_NMOS ? 1 : -1;
        m->typeGiven = true;
      }
      return OK;
    case B3_MOD_VERSION: {
      // An owned copy: the parser's text need not outlive the card.
      const char* text = value->sValue != nullptr ? value->sValue : "";
      // Allocating and copying come before the free, so a failed allocation keeps the old text,
      // and the new text may even be the model's own current string.
      auto* copy = static_cast<char*>(checked_alloc(std::strlen(text) + 1));
      if (copy == nullptr) return ERR_NO_MEMORY;
      std::strcpy(copy, text);
      checked_free(m->versionOwned);
      m->versionOwned = copy;
      m->version = copy;
      m->versionGiven = true;
      return OK;
    }
    default:
      break;
  }
  // The table stores the raw value first; the switch below then corrects the stored field in
  // place, so this order must stay.
  if (const int rc = BSIMfieldSet(kModelFields, m, id, value)) return rc;
  // Doping given per m^3 is read per cm^3; tnom is kept in kelvin.
  const auto scale = [](double& v, double above) {
    // For nch the limit is 1e20: 1.7e23 becomes 1.7e17, while 1.7e17 is below the limit and stays.
    if (v > above) v *= 1e-6;
  };
  switch (id) {
    case B3_MOD_NCH: scale(m->nch, 1e20); break;
    // The length, width and cross terms are addressed as a base id plus an offset, 14 for nch and
    // 15 for ngate, so these sums must stay in step with the ids in the bin lists.
    case 251 + 14: scale(m->lnch, 1e20); break;
    case 381 + 14: scale(m->wnch, 1e20); break;
    case 511 + 14: scale(m->pnch, 1e20); break;
    case B3_MOD_NGATE: scale(m->ngate, 1e23); break;
    case 251 + 15: scale(m->lngate, 1e23); break;
    case 381 + 15: scale(m->wngate, 1e23); break;
    case 511 + 15: scale(m->pngate, 1e23); break;
    // Replaces the Celsius value just stored: 27 becomes 300.15. BSIM3mAsk subtracts the same
    // constant, so a user reads back what was set.
    case B3_MOD_TNOM: m->tnom = value->rValue + 273.15; break;
    default: break;
  }
  return OK;
}

int BSIM3mAsk(EngineCircuit*, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const BSIM3model*>(model);
  if (id == B3_MOD_VERSION) {
    // The caller gets the model's own pointer, which stops being valid once the version is set
    // again or the model is destroyed.
    value->sValue = m->version;
    return OK;
  }
  if (const int rc = BSIMfieldAsk(kModelFields, m, id, value)) return rc;
  if (id == B3_MOD_TNOM) value->rValue = m->tnom - 273.15;
  return OK;
}

int BSIM3ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue*) {
  const auto* here = static_cast<const BSIM3instance*>(instance);
  const auto* model = static_cast<const BSIM3model*>(here->model);
  const double m = here->m;
  const double type = model->type;
  // Without a circuit or a state vector, state() answers 0.0, so these asks still succeed before
  // any analysis has run.
  const double* s0 = circuit != nullptr && circuit->states[0] != nullptr ? circuit->states[0] + here->stateOffset
                                                                         : nullptr;
  const auto state = [s0](int slot) { return s0 != nullptr ? s0[slot] : 0.0; };
  // Charge currents count only in a transient past its operating point.
  const bool tran = circuit != nullptr && (circuit->analysisKind & KIND_TRAN) && !(circuit->mode & RUN_TRANOP);
  double& r = value->rValue;
  // A node answers its number (as integer and real) and its record.
  const auto node = [circuit, value](int number) {
    value->iValue = number;
    value->rValue = number;
    value->nValue = circuit != nullptr ? CKTnodeByNumber(circuit, number) : nullptr;
    return int{OK};
  };
  switch (id) {
    case B3_L: r = here->l; break;
    case B3_W: r = here->w; break;
    case B3_M: r = here->m; break;
    // Areas and perimeters answer for all m parallel devices, squares for their parallel
    // combination: with m = 4, as = 1e-12 answers 4e-12 and nrs = 2 answers 0.5. Length and width
    // stay per device.
    case B3_AS: r = m * here->as; break;
    case B3_AD: r = m * here->ad; break;
    case B3_PS: r = m * here->ps; break;
    case B3_PD: r = m * here->pd; break;
    case B3_NRS: r = here->nrs / m; break;
    case B3_NRD: r = here->nrd / m; break;
    case B3_OFF: value->iValue = here->off; break;
    case B3_NQSMOD: value->iValue = here->nqsmod; break;
    case B3_DNODE: return node(here->terminals[0]);
    case B3_GNODE: return node(here->terminals[1]);
    case B3_SNODE: return node(here->terminals[2]);
    case B3_BNODE: return node(here->terminals[3]);
    case B3_DNODEPRIME: return node(here->dNodePrime);
    case B3_SNODEPRIME: return node(here->sNodePrime);
    case B3_VBS: r = state(B3vbs); break;
    case B3_VGS: r = state(B3vgs); break;
    case B3_VDS: r = state(B3vds); break;
    case B3_CD: r = m * here->mode * here->cd * type; break;
    case B3_CBS: r = m * type * here->ibs; break;
    case B3_CBD: r = m * type * here->ibd; break;
    case B3_CSUB: r = -(m * here->isub * type); break;
    case B3_GM: r = m * here->gm; break;
    case B3_GDS: r = m * here->gds; break;
    case B3_GMBS: r = m * here->gmbs; break;
    case B3_CAPBD: r = m * here->capbd; break;
    case B3_CAPBS: r = m * here->capbs; break;
    case B3_VON: r = here->vth; break;
    case B3_VDSAT: r = here->vdsat; break;
    // The record holds a conductance but the answer is a resistance: 0.02 with m = 2 gives 25
    // ohms.
    case B3_SOURCECONDUCT: r = 1.0 / (m * here->sourceConductance); break;
    case B3_DRAINCONDUCT: r = 1.0 / (m * here->drainConductance); break;
    case B3_ID: {
      // The impact ionization current belongs to whichever end acts as the drain, so in reverse
      // mode it moves from this sum to the one for B3_IS.
      double i = here->mode >= 0 ? here->cd + here->isub : -here->cd;
      if (tran) i += state(B3cqd);
      r = type * m * (i - here->ibd);
      break;
    }
    case B3_IS: {
      double i = here->mode >= 0 ? -here->cd : here->cd + here->isub;
      // The source has no charge current of its own in the state; it is minus the other three,
      // which makes the four terminal currents add up to zero.
      if (tran) i -= state(B3cqb) + state(B3cqd) + state(B3cqg);
      r = type * m * (i - here->ibs);
      break;
    }
    case B3_IB: {
      double i = here->ibs + here->ibd - here->isub;
      if (tran) i += state(B3cqb);
      r = type * m * i;
      break;
    }
    case B3_IG: r = type * m * (tran ? state(B3cqg) : 0.0); break;
    default:
      return ERR_BAD_PARAM;
  }
  return OK;
}

void BSIM3destroy(ModelRecord** models) {
  if (models == nullptr) return;
  for (ModelRecord* mr = *models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM3model*>(mr);
    // Both frees need the model record, so they must run before DEVdestroyList takes the records
    // away.
    BSIM3freeSizeDependParams(m);
    checked_free(m->versionOwned);
    m->versionOwned = nullptr;
  }
  DEVdestroyList(models);
}
