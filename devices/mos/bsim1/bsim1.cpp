// BSIM1 device routines: parameters and queries, set-up, the geometry pass
// that combines each parameter triple for an instance, the load through the
// charge-based frame, and destroy.
#include <algorithm>
#include <cmath>

#include "devices/mos/bsim1/bsim1defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

int BSIM1param(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  return QMOSparam(id, value, static_cast<BSIM1instance*>(instance), kBsim1AskBase);
}

int BSIM1ask(EngineCircuit* circuit, InstanceRecord* instance, int id, ParamValue* value, ParamValue*) {
  return QMOSask(circuit, static_cast<BSIM1instance*>(instance), id, value, kBsim1AskBase);
}

int BSIM1mParam(int id, ParamValue* value, ModelRecord* model) {
  auto* m = static_cast<BSIM1model*>(model);
  // The range test guards par and given, which have 77 entries: id 101 goes to index 0 and id 177
  // to index 76. The two type ids, 178 and 179, lie past the end and are handled below.
  if (id >= kBsim1FirstParam && id <= kBsim1LastParam) {
    m->p(id) = value->rValue;
    m->given[id - kBsim1FirstParam] = true;
    return OK;
  }
  if (id == BSIM1_MOD_NMOS || id == BSIM1_MOD_PMOS) {
    // A zero flag is accepted but changes nothing, so it cannot undo an earlier choice. When both
    // types are set, the last nonzero one wins.
    if (value->iValue != 0) {
      m->type = id == BSIM1_MOD_NMOS ? 1 : -1;
      m->typeGiven = true;
    }
    return OK;
  }
  return ERR_BAD_PARAM;
}

int BSIM1mAsk(EngineCircuit*, ModelRecord* model, int id, ParamValue* value) {
  const auto* m = static_cast<const BSIM1model*>(model);
  if (id < kBsim1FirstParam || id > kBsim1LastParam) return ERR_BAD_PARAM;
  value->rValue = m->p(id);
  return OK;
}

namespace {

// The frame's copy of the junction, overlap and sheet-resistance values.
void frameValues(BSIM1model* m) {
  // These members belong to the base record, while par belongs to BSIM1model, so the copy has to
  // be repeated whenever a listed parameter changes. DL stays in micrometres here.
  m->dl = m->p(BSIM1_MOD_DL);
  m->cgso = m->p(BSIM1_MOD_CGSO);
  m->cgdo = m->p(BSIM1_MOD_CGDO);
  m->cgbo = m->p(BSIM1_MOD_CGBO);
  m->rsh = m->p(BSIM1_MOD_RSH);
  m->js = m->p(BSIM1_MOD_JS);
  m->pb = m->p(BSIM1_MOD_PB);
  m->mj = m->p(BSIM1_MOD_MJ);
  m->pbsw = m->p(BSIM1_MOD_PBSW);
  m->mjsw = m->p(BSIM1_MOD_MJSW);
  m->cj = m->p(BSIM1_MOD_CJ);
  m->cjsw = m->p(BSIM1_MOD_CJSW);
}

}  // namespace

int BSIM1setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM1model*>(mr);
    if (!m->typeGiven) m->type = 1;
    for (int id = kBsim1FirstParam; id <= kBsim1LastParam; ++id) {
      // given stays false for a value filled in here, so a repeated set-up zeroes it again but
      // keeps what the user set. A missing TOX becomes 0 this way, which BSIM1temp then refuses.
      if (!m->given[id - kBsim1FirstParam]) m->p(id) = 0.0;
    }
    frameValues(m);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BSIM1instance*>(ir);
      QMOSinstanceDefaults(here);
      if (const int rc = QMOSsetupInstance(matrix, circuit, m, here, stateCount)) return rc;
    }
  }
  return OK;
}

int BSIM1temp(ModelRecord* models, EngineCircuit*) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM1model*>(mr);
    // The floor is written back into par, so BSIM1mAsk reports the raised value afterwards.
    // frameValues must run after both floors, or the base record would keep the smaller
    // potentials.
    if (m->p(BSIM1_MOD_PB) < 0.1) m->p(BSIM1_MOD_PB) = 0.1;
    if (m->p(BSIM1_MOD_PBSW) < 0.1) m->p(BSIM1_MOD_PBSW) = 0.1;
    frameValues(m);
    // Every current and charge scales with the oxide capacitance: a model
    // without an oxide thickness has none to offer.
    if (!(m->p(BSIM1_MOD_TOX) > 0)) {
      // The negated comparison also brings a NaN thickness here, which a plain test for <= 0 would
      // let through.
      DEVmessage(MSG_FATAL, "BSIM1: model %s: Gate oxide thickness tox must be positive", m->name);
      return ERR_BAD_PARAM;
    }
    // TOX is in micrometres and 1e-4 turns it into centimetres. A TOX of 0.03 gives 3e-6 cm and a
    // cox of about 1.151e-7 F/cm^2.
    m->cox = 3.453e-13 / (m->p(BSIM1_MOD_TOX) * 1e-4);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BSIM1instance*>(ir);
      // l is in metres and DL in micrometres: a drawn 2e-6 with DL = 0.2 leaves 1.8e-6. The result
      // must be positive because the combinations below divide by it.
      const double leff = here->l - m->p(BSIM1_MOD_DL) * 1e-6;
      if (leff <= 0) {
        DEVmessage(MSG_FATAL, "BSIM1: mosfet %s, model %s: Effective channel length <= 0", here->name, m->name);
        return ERR_BAD_PARAM;
      }
      const double weff = here->w - m->p(BSIM1_MOD_DW) * 1e-6;
      if (weff <= 0) {
        DEVmessage(MSG_FATAL, "BSIM1: mosfet %s, model %s: Effective channel width <= 0", here->name, m->name);
        return ERR_BAD_PARAM;
      }
      here->acGDov = weff * m->p(BSIM1_MOD_CGDO);
      here->acGSov = weff * m->p(BSIM1_MOD_CGSO);
      // The gate-bulk overlap uses the drawn length, whereas the two overlaps above use the
      // effective width.
      here->acGBov = here->l * m->p(BSIM1_MOD_CGBO);
      QMOSseriesConductances(m, here);

      const double l = leff * 1e6;
      const double w = weff * 1e6;
      // id must be the first of a triple, since the next two ids are read as its length and width
      // terms. With K1 = 0.8, length term 0.1 and width term 0.2, a size of l = 2 and w = 10 gives
      // 0.8 + 0.05 + 0.02 = 0.87.
      const auto combined = [m, l, w](int id) { return m->p(id) + m->p(id + 1) / l + m->p(id + 2) / w; };
      const double coxWL = m->cox * w / l;
      here->vfb = combined(BSIM1_MOD_VFB);
      // The floor keeps the square root below real, and it keeps BSIM1eval from dividing by zero,
      // since that divides by the root of phi when vbs is not negative.
      here->phi = std::max(combined(BSIM1_MOD_PHI), 0.1);
      here->k1 = std::max(combined(BSIM1_MOD_K1), 0.0);
      here->k2 = std::max(combined(BSIM1_MOD_K2), 0.0);
      here->eta = combined(BSIM1_MOD_ETA);
      here->etaB = combined(BSIM1_MOD_X2E);
      here->etaD = combined(BSIM1_MOD_X3E);
      // MUZ is a single value, not a triple: the id after it is already X2MZ. Passing it to
      // combined would add X2MZ and its length term as if they were size sensitivities.
      here->betaZero = m->p(BSIM1_MOD_MUZ) * coxWL;
      here->betaZeroB = combined(BSIM1_MOD_X2MZ) * coxWL;
      here->betaVdd = combined(BSIM1_MOD_MUS) * coxWL;
      here->betaVddB = combined(BSIM1_MOD_X2MS) * coxWL;
      here->betaVddD = std::max(combined(BSIM1_MOD_X3MS) * coxWL, 0.0);
      here->ugs = combined(BSIM1_MOD_U0);
      here->ugsB = combined(BSIM1_MOD_X2U0);
      here->uds = combined(BSIM1_MOD_U1);
      here->udsB = combined(BSIM1_MOD_X2U1);
      here->udsD = combined(BSIM1_MOD_X3U1);
      here->subthSlope = combined(BSIM1_MOD_N0);
      here->subthSlopeB = combined(BSIM1_MOD_NB);
      here->subthSlopeD = combined(BSIM1_MOD_ND);
      // This is the threshold at zero bulk bias without the eta * vds term, so it has to follow
      // the clamped phi, k1 and k2.
      here->vt0 = here->vfb + here->phi + here->k1 * std::sqrt(here->phi) - here->k2 * here->phi;
      // von carries the sign of the channel type: a vt0 of 0.7 is stored as -0.7 for a PMOS model.
      here->von = m->type * here->vt0;
    }
  }
  return OK;
}

namespace {

void evaluate(double vds, double vbs, double vgs, const QMOSinstance* here, const QMOSmodel* model, QMOSeval* out,
              const EngineCircuit* circuit) {
  BSIM1eval(vds, vbs, vgs, static_cast<const BSIM1instance*>(here), static_cast<const BSIM1model*>(model), out,
            circuit);
}

}  // namespace

int BSIM1load(ModelRecord* models, EngineCircuit* circuit) { return QMOSload(models, circuit, evaluate); }

// No callback is needed for the members BSIM1 adds to its records, as they are plain values and
// arrays that own no memory.
void BSIM1destroy(ModelRecord** models) { DEVdestroyList(models); }
