// BSIM3 setup: model defaults in their order of dependence, instance defaults,
// state slots, the internal drain, source and charge nodes, and the matrix
// elements; unsetup removes the drain and source nodes again.
#include <cmath>

#include "devices/bsim3/b3defs.h"
#include "kernel/circuit.h"
#include "kernel/stamp.h"

namespace {

// Fills a parameter that the netlist did not give.
#define DEF(field, value) \
  if (!m->field##Given) m->field = (value)

// A default is written without raising its Given flag, so BSIM3temp can still tell a netlist value
// from a filled one, as derive does for k1, k2, vfb and vth0. The order matters wherever a default
// reads another field through m, because that field must be settled first.
void modelDefaults(BSIM3model* m, const EngineCircuit* circuit) {
  if (!m->typeGiven) m->type = 1;
  DEF(mobmod, 1);
  DEF(binunit, 1);
  DEF(paramchk, 0);
  DEF(nqsmod, 0);
  DEF(capmod, 3);
  DEF(noimod, 1);
  if (!m->versionGiven) m->version = "3.2.4";
  DEF(tox, 1.5e-8);
  // cox follows tox on each call, and the overlap defaults further down read it. The default tox
  // of 1.5e-8 gives 3.453133e-11 / 1.5e-8 = 2.302e-3.
  m->cox = 3.453133e-11 / m->tox;
  // With toxm equal to tox, the ratio tox / toxm in derive is 1, so k1ox and k2ox equal k1 and k2.
  DEF(toxm, m->tox);

  DEF(xl, 0.0);
  DEF(xw, 0.0);
  DEF(lmlt, 1.0);
  DEF(wmlt, 1.0);
  DEF(cdsc, 2.4e-4);
  DEF(cdscb, 0.0);
  DEF(cdscd, 0.0);
  DEF(cit, 0.0);
  DEF(nfactor, 1.0);
  DEF(xj, 1.5e-7);
  DEF(vsat, 8.0e4);
  DEF(at, 3.3e4);
  DEF(a0, 1.0);
  DEF(ags, 0.0);
  DEF(a1, 0.0);
  DEF(a2, 1.0);
  DEF(keta, -0.047);
  DEF(nsub, 6.0e16);
  DEF(nch, 1.7e17);
  DEF(ngate, 0.0);
  DEF(vbm, -3.0);
  DEF(xt, 1.55e-7);
  DEF(kt1, -0.11);
  DEF(kt1l, 0.0);
  DEF(kt2, 0.022);
  DEF(k3, 80.0);
  DEF(k3b, 0.0);
  DEF(w0, 2.5e-6);
  DEF(nlx, 1.74e-7);
  DEF(dvt0, 2.2);
  DEF(dvt1, 0.53);
  DEF(dvt2, -0.032);
  DEF(dvt0w, 0.0);
  DEF(dvt1w, 5.3e6);
  DEF(dvt2w, -0.032);
  DEF(drout, 0.56);
  DEF(dsub, m->drout);
  // The sign follows type, so type * vth0 is 0.7 for type 1 and for type -1. When vth0 is not
  // given, derive later replaces the per-size copy with a value computed from vfb, phi and k1.
  DEF(vth0, m->type == 1 ? 0.7 : -0.7);
  DEF(ua, 2.25e-9);
  DEF(ua1, 4.31e-9);
  DEF(ub, 5.87e-19);
  DEF(ub1, -7.61e-18);
  // The size of uc and uc1 depends on the mobility model, so mobmod must already hold its final
  // value here.
  DEF(uc, m->mobmod == 3 ? -0.0465 : -4.65e-11);
  DEF(uc1, m->mobmod == 3 ? -0.056 : -5.6e-11);
  DEF(u0, m->type == 1 ? 0.067 : 0.025);
  DEF(ute, -1.5);
  DEF(voff, -0.08);
  DEF(delta, 0.01);
  DEF(rdsw, 0.0);
  DEF(prwg, 0.0);
  DEF(prwb, 0.0);
  DEF(prt, 0.0);
  DEF(eta0, 0.08);
  DEF(etab, -0.07);
  DEF(pclm, 1.3);
  DEF(pdiblc1, 0.39);
  DEF(pdiblc2, 0.0086);
  DEF(pdiblcb, 0.0);
  DEF(pscbe1, 4.24e8);
  DEF(pscbe2, 1.0e-5);
  DEF(pvag, 0.0);
  DEF(wr, 1.0);
  DEF(dwg, 0.0);
  DEF(dwb, 0.0);
  DEF(b0, 0.0);
  DEF(b1, 0.0);
  DEF(alpha0, 0.0);
  DEF(alpha1, 0.0);
  DEF(beta0, 30.0);
  DEF(ijth, 0.1);
  DEF(elm, 5.0);
  DEF(cgsl, 0.0);
  DEF(cgdl, 0.0);
  DEF(ckappa, 0.6);
  DEF(clc, 1.0e-7);
  DEF(cle, 0.6);
  DEF(vfbcv, -1.0);
  DEF(acde, 1.0);
  DEF(moin, 15.0);
  DEF(noff, 1.0);
  DEF(voffcv, 0.0);
  DEF(tcj, 0.0);
  DEF(tvj, 0.0);
  DEF(tcjsw, 0.0);
  DEF(tpbsw, 0.0);
  DEF(tcjswg, 0.0);
  DEF(tpbswg, 0.0);
  // The binning variants keep the zero of the fresh record when not given.
  DEF(tnom, circuit->nominalTemperature);
  DEF(lint, 0.0);
  DEF(ll, 0.0);
  // The C-V length and width coefficients follow their I-V counterparts unless given, so each must
  // come after the one it copies.
  DEF(llc, m->ll);
  DEF(lln, 1.0);
  DEF(lw, 0.0);
  DEF(lwc, m->lw);
  DEF(lwn, 1.0);
  DEF(lwl, 0.0);
  DEF(lwlc, m->lwl);
  DEF(lmin, 0.0);
  DEF(lmax, 1.0);
  DEF(wint, 0.0);
  DEF(wl, 0.0);
  DEF(wlc, m->wl);
  DEF(wln, 1.0);
  DEF(ww, 0.0);
  DEF(wwc, m->ww);
  DEF(wwn, 1.0);
  DEF(wwl, 0.0);
  DEF(wwlc, m->wwl);
  DEF(wmin, 0.0);
  DEF(wmax, 1.0);
  // dwc and dlc copy wint and lint, but dlcGiven stays clear. A netlist that gives lint alone
  // therefore still takes the 0.6 * xj branch for cgdo and cgso below.
  DEF(dwc, m->wint);
  DEF(dlc, m->lint);
  // The default tox gives log(1 + 4.0e-7 / 1.5e-8) = 3.320, so cf becomes about 7.30e-11. derive
  // adds the per-size cf to the drain and source overlaps.
  DEF(cf, 2.1983327441279408e-11 * std::log(1.0 + 4.0e-7 / m->tox));
  // A given positive dlc sets the overlap as dlc * cox less the part that cgdl already describes.
  // Otherwise the junction depth stands in: with the default xj and tox, 0.6 * 1.5e-7 * 2.302e-3 =
  // 2.07e-10.
  DEF(cgdo, m->dlcGiven && m->dlc > 0.0 ? m->dlc * m->cox - m->cgdl : 0.6 * m->xj * m->cox);
  DEF(cgso, m->dlcGiven && m->dlc > 0.0 ? m->dlc * m->cox - m->cgsl : 0.6 * m->xj * m->cox);
  DEF(cgbo, 2.0 * m->dwc * m->cox);
  DEF(xpart, 0.0);
  DEF(rsh, 0.0);
  DEF(cj, 5.0e-4);
  DEF(cjsw, 5.0e-10);
  DEF(cjswg, m->cjsw);
  DEF(js, 1.0e-4);
  DEF(jsw, 0.0);
  DEF(pb, 1.0);
  DEF(pbsw, 1.0);
  DEF(pbswg, m->pbsw);
  DEF(mj, 0.5);
  DEF(mjsw, 0.33);
  DEF(mjswg, m->mjsw);
  DEF(nj, 1.0);
  DEF(xti, 3.0);
  DEF(noia, m->type == 1 ? 1.0e20 : 9.9e18);
  DEF(noib, m->type == 1 ? 5.0e4 : 2.4e3);
  DEF(noic, m->type == 1 ? -1.4e-12 : 1.4e-12);
  DEF(em, 4.1e7);
  DEF(ef, 1.0);
  DEF(af, 1.0);
  DEF(kf, 0.0);
}
#undef DEF

// An internal node of the instance; its equation number in *node.
int makeNode(EngineCircuit* circuit, const BSIM3instance* here, const char* suffix, int* node) {
  CircuitNode* made = nullptr;
  if (const int rc = CKTaddVoltageEq(circuit, &made, here->name, suffix)) return rc;
  if (made == nullptr) return ERR_NO_MEMORY;
  *node = made->number;
  return OK;
}

// The node numbers are copied out first, so the internal nodes must be settled before the call.
// Where an internal node is merged with its terminal, DP equals D or SP equals S, and several
// slots name the same matrix position.
int makeElements(SparseMatrix* matrix, BSIM3instance* h) {
  const int D = h->terminals[0], G = h->terminals[1], S = h->terminals[2], B = h->terminals[3];
  const int DP = h->dNodePrime, SP = h->sNodePrime, Q = h->qNode;
  struct Slot {
    double** ptr;
    int row, col;
  };
  const Slot slots[] = {
      {&h->DdPtr, D, D},     {&h->GgPtr, G, G},     {&h->SsPtr, S, S},     {&h->BbPtr, B, B},
      {&h->DPdpPtr, DP, DP}, {&h->SPspPtr, SP, SP}, {&h->DdpPtr, D, DP},   {&h->GbPtr, G, B},
      {&h->GdpPtr, G, DP},   {&h->GspPtr, G, SP},   {&h->SspPtr, S, SP},   {&h->BdpPtr, B, DP},
      {&h->BspPtr, B, SP},   {&h->DPspPtr, DP, SP}, {&h->DPdPtr, DP, D},   {&h->BgPtr, B, G},
      {&h->DPgPtr, DP, G},   {&h->SPgPtr, SP, G},   {&h->SPsPtr, SP, S},   {&h->DPbPtr, DP, B},
      {&h->SPbPtr, SP, B},   {&h->SPdpPtr, SP, DP},
  };
  for (const Slot& s : slots) {
    if (const int rc = DEVelement(matrix, s.ptr, s.row, s.col)) return rc;
  }
  // The charge node is created just for a nonzero nqsmod, so without it there is no row or column
  // to ask for and the charge pointers are left as they are.
  if (h->nqsmod == 0) return OK;
  const Slot charge[] = {
      {&h->QqPtr, Q, Q},   {&h->QdpPtr, Q, DP}, {&h->QspPtr, Q, SP}, {&h->QgPtr, Q, G},  {&h->QbPtr, Q, B},
      {&h->DPqPtr, DP, Q}, {&h->SPqPtr, SP, Q}, {&h->GqPtr, G, Q},   {&h->BqPtr, B, Q},
  };
  for (const Slot& s : charge) {
    if (const int rc = DEVelement(matrix, s.ptr, s.row, s.col)) return rc;
  }
  return OK;
}

}  // namespace

// Model defaults come before the instances because rsh and nqsmod decide which internal nodes an
// instance gets. The first nonzero code ends the call at once, and nodes, elements and state slots
// handed out up to then remain.
int BSIM3setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM3model*>(mr);
    modelDefaults(m, circuit);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      // The offset is taken before the count grows, so instances get adjacent blocks: the first
      // starts at the incoming count, the next B3numStates later. A null stateCount leaves the
      // offsets unchanged.
      if (stateCount != nullptr) {
        h->stateOffset = *stateCount;
        *stateCount += B3numStates;
      }
      if (!h->adGiven) h->ad = circuit->defaultAD;
      if (!h->pdGiven) h->pd = 0.0;
      if (!h->nrdGiven) h->nrd = 1.0;
      if (!h->icVBSGiven) h->icVBS = 0.0;
      if (!h->icVDSGiven) h->icVDS = 0.0;
      if (!h->icVGSGiven) h->icVGS = 0.0;
      if (!h->lGiven) h->l = circuit->defaultL;
      if (!h->asGiven) h->as = circuit->defaultAS;
      if (!h->psGiven) h->ps = 0.0;
      if (!h->nrsGiven) h->nrs = 1.0;
      if (!h->wGiven) h->w = circuit->defaultW;
      // A multiplier below 1 is raised to 1 even when it was given, so 0.5 becomes 1.
      if (!h->mGiven || h->m < 1.0) h->m = 1.0;
      if (!h->nqsmodGiven) h->nqsmod = m->nqsmod;

      // An internal drain node is needed only when rsh and nrd give a series resistance. BSIM3temp
      // tests the same product for drainConductance, so a merged node goes with a conductance of
      // 0. The default rsh of 0 merges both sides.
      if (m->rsh > 0.0 && h->nrd > 0.0) {
        // Zero means that no node exists yet. The test keeps a second setup without an unsetup
        // between them from creating another one.
        if (h->dNodePrime == 0) {
          if (const int rc = makeNode(circuit, h, "drain", &h->dNodePrime)) return rc;
        }
      } else {
        h->dNodePrime = h->terminals[0];
      }
      if (m->rsh > 0.0 && h->nrs > 0.0) {
        if (h->sNodePrime == 0) {
          if (const int rc = makeNode(circuit, h, "source", &h->sNodePrime)) return rc;
        }
      } else {
        h->sNodePrime = h->terminals[2];
      }
      // nqsmod was settled above from the instance or the model. This must run before
      // makeElements, which copies qNode.
      if (h->nqsmod != 0 && h->qNode == 0) {
        if (const int rc = makeNode(circuit, h, "charge", &h->qNode)) return rc;
      }
      if (const int rc = makeElements(matrix, h)) return rc;
    }
  }
  return OK;
}

int BSIM3unsetup(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* m = static_cast<BSIM3model*>(mr);
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      // Removed in reverse order of creation; the charge node stays.
      if (h->sNodePrime != 0 && h->sNodePrime != h->terminals[2]) (void)CKTunlinkNode(circuit, h->sNodePrime);
      h->sNodePrime = 0;
      // When there is no series resistance, dNodePrime is the terminal itself, a node of the
      // netlist that must not be unlinked. Clearing the field afterwards lets the next setup
      // create the node again.
      if (h->dNodePrime != 0 && h->dNodePrime != h->terminals[0]) (void)CKTunlinkNode(circuit, h->dNodePrime);
      h->dNodePrime = 0;
    }
    BSIM3freeSizeDependParams(m);
    // The pParam pointers refer to the sets just freed, so they are cleared before anything can
    // follow them.
    for (InstanceRecord* ir = m->instances; ir != nullptr; ir = ir->nextInstance) {
      static_cast<BSIM3instance*>(ir)->pParam = nullptr;
    }
  }
  return OK;
}
