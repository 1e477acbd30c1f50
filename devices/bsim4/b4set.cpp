// BSIM4 setup and unsetup: defaults of every parameter the card left out,
// mode selectors brought back into range, state slots, the internal nodes the
// chosen modes need and the matrix elements the load writes.
#include <cmath>
#include <cstring>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/matrix.h"
#include "kernel/memory.h"
#include "kernel/simulator.h"

namespace {

// Prepares BSIM4 models and their instances for a run, and takes that preparation down again.
// BSIM4setup fills a model's defaults first, because its instances copy from them. Each instance
// then gets state slots, settled selectors, internal nodes and finally matrix elements, in that
// order, since selectors decide which nodes exist and node numbers address the elements. The first
// failing step ends the whole setup with its code. BSIM4unsetup unlinks the internal nodes and
// clears their fields, which is how makeNode later knows to create them anew.
char kBuiltinVersion[] = "4.2.1";

// Whether the run holds a noise analysis (the thermal noise model then needs
// the internal drain and source nodes): a job named "Noise Analysis" among
// the circuit's current job and those after it (a fresh run makes the task's
// first job current before it prepares the circuit).
bool noiseAnalysisRequested(const EngineCircuit* circuit) {
  // A null circuit or one without a current job skips the loop, so the answer is false.
  for (const AnalysisJob* job = circuit ? circuit->currentJob : nullptr; job; job = job->nextJob) {
    // Unnamed jobs are passed over, and the match is exact, including case and the space.
    if (job->name && std::strcmp(job->name, "Noise Analysis") == 0) return true;
  }
  return false;
}

// A selector not given takes its default silently; one given outside its
// legal values (0 .. last) takes the default with the message.
void selector(bool given, int& field, int last, int fallback, const char* message) {
  // A negative last switches the range check off, so the message is never read and may be null.
  // For example, mobmod given as 5 with last 2 falls back to 0 with a warning, while binunit given
  // as 5 with last -1 stays 5.
  if (!given) {
    field = fallback;
  } else if (last >= 0 && (field < 0 || field > last)) {
    field = fallback;
    BSIMprintf("%s", message);
  }
}

// The order of the defaults matters, since many are computed from fields settled earlier. The
// Given flags are tested but not set here, so a repeated setup derives every left-out value again
// instead of treating the previous default as user input.
void modelDefaults(BSIM4model* model, const EngineCircuit* circuit) {
  BSIM4model& m = *model;
  // The type must be settled before n is taken from it, because n picks between the two sets of
  // polarity-dependent defaults further down. Any type other than 1 gets the second set.
  if (!m.typeGiven) m.type = 1;
  const bool n = m.type == 1;
  // mobmod has to be legal before the parameter defaults run, as ua, uc and uc1 depend on it. With
  // mobmod 1 a left-out uc becomes -0.0465, while an illegal mobmod of 7 is first reset to 0 and
  // so leads to -4.65e-11.
  selector(m.mobmodGiven, m.mobmod, 2, 0, "Warning: mobMod has been set to its default value: 0.\n");
  selector(m.binunitGiven, m.binunit, -1, 1, nullptr);
  selector(m.paramchkGiven, m.paramchk, -1, 1, nullptr);
  selector(m.diomodGiven, m.diomod, 2, 1, "Warning: dioMod has been set to its default value: 1.\n");
  selector(m.capmodGiven, m.capmod, 2, 2, "Warning: capMod has been set to its default value: 2.\n");
  selector(m.rdsmodGiven, m.rdsmod, 1, 0, "Warning: rdsMod has been set to its default value: 0.\n");
  selector(m.rbodymodGiven, m.rbodymod, 1, 0, "Warning: rbodyMod has been set to its default value: 0.\n");
  selector(m.rgatemodGiven, m.rgatemod, 3, 0, "Warning: rgateMod has been set to its default value: 0.\n");
  selector(m.permodGiven, m.permod, 1, 1, "Warning: perMod has been set to its default value: 1.\n");
  selector(m.geomodGiven, m.geomod, -1, 0, nullptr);
  selector(m.fnoimodGiven, m.fnoimod, 1, 1, "Warning: fnoiMod has been set to its default value: 1.\n");
  selector(m.tnoimodGiven, m.tnoimod, 1, 0, "Warning: tnoiMod has been set to its default value: 0.\n");
  selector(m.trnqsmodGiven, m.trnqsmod, 1, 0, "Warning: trnqsMod has been set to its default value: 0.\n");
  selector(m.acnqsmodGiven, m.acnqsmod, 1, 0, "Warning: acnqsMod has been set to its default value: 0.\n");
  selector(m.igcmodGiven, m.igcmod, 1, 0, "Warning: igcMod has been set to its default value: 0.\n");
  selector(m.igbmodGiven, m.igbmod, 1, 0, "Warning: igbMod has been set to its default value: 0.\n");
  // This points at static storage shared by all models without a version, so it must not be freed
  // or written through.
  if (!m.versionGiven) m.version = kBuiltinVersion;

// The value expression is evaluated only when the parameter was left out, at its place in the
// list. A default that names another field therefore has to come after that field.
#define D(name, value) \
  if (!m.name##Given) m.name = (value);
  // Chained defaults pass a given value along: if only cjsws is given as 2e-10, then cjswd, cjswgs
  // and cjswgd all become 2e-10. The cf default reads both epsrox and toxe, and with 3.9 and 3e-9
  // it comes to about 1.08e-10. The lpeb variants copy whatever the lpe0 variants hold at that
  // moment, so lpe0 must precede lpeb in B4_BINNED.
  D(toxref, 3e-9) D(toxe, 3e-9) D(toxp, m.toxe) D(toxm, m.toxe) D(dtox, 0) D(epsrox, 3.9) D(cdsc, 2.4e-4)
  D(cdscb, 0) D(cdscd, 0) D(cit, 0) D(nfactor, 1) D(xj, 1.5e-7) D(vsat, 8e4) D(at, 3.3e4) D(a0, 1) D(ags, 0)
  D(a1, 0) D(a2, 1) D(keta, -0.047) D(nsub, 6e16) D(ndep, 1.7e17) D(nsd, 1e20) D(phin, 0) D(ngate, 0)
  D(vbm, -3) D(xt, 1.55e-7) D(kt1, -0.11) D(kt1l, 0) D(kt2, 0.022) D(k3, 80) D(k3b, 0) D(w0, 2.5e-6)
  D(lpe0, 1.74e-7) D(lpeb, 0) D(dvtp0, 0) D(dvtp1, 0) D(dvt0, 2.2) D(dvt1, 0.53) D(dvt2, -0.032) D(dvt0w, 0)
  D(dvt1w, 5.3e6) D(dvt2w, -0.032) D(drout, 0.56) D(dsub, m.drout) D(vth0, n ? 0.7 : -0.7)
  D(eu, n ? 1.67 : 1.0) D(ua, m.mobmod == 2 ? 1e-15 : 1e-9) D(ua1, 1e-9) D(ub, 1e-19) D(ub1, -1e-18)
  D(uc, m.mobmod == 1 ? -0.0465 : -4.65e-11) D(uc1, m.mobmod == 1 ? -0.056 : -5.6e-11) D(u0, n ? 0.067 : 0.025)
  D(ute, -1.5) D(voff, -0.08) D(voffl, 0) D(minv, 0) D(fprout, 0) D(pdits, 0) D(pditsd, 0) D(pditsl, 0)
  D(delta, 0.01) D(rdswmin, 0) D(rdwmin, 0) D(rswmin, 0) D(rdsw, 200) D(rdw, 100) D(rsw, 100) D(prwg, 1)
  D(prwb, 0) D(prt, 0) D(eta0, 0.08) D(etab, -0.07) D(pclm, 1.3) D(pdiblc1, 0.39) D(pdiblc2, 0.0086)
  D(pdiblcb, 0) D(pscbe1, 4.24e8) D(pscbe2, 1e-5) D(pvag, 0) D(wr, 1) D(dwg, 0) D(dwb, 0) D(b0, 0) D(b1, 0)
  D(alpha0, 0) D(alpha1, 0) D(beta0, 30) D(agidl, 0) D(bgidl, 2.3e9) D(cgidl, 0.5) D(egidl, 0.8)
  D(aigc, n ? 0.43 : 0.31) D(bigc, n ? 0.054 : 0.024) D(cigc, n ? 0.075 : 0.03) D(aigsd, n ? 0.43 : 0.31)
  D(bigsd, n ? 0.054 : 0.024) D(cigsd, n ? 0.075 : 0.03) D(aigbacc, 0.43) D(bigbacc, 0.054) D(cigbacc, 0.075)
  D(aigbinv, 0.35) D(bigbinv, 0.03) D(cigbinv, 0.006) D(nigc, 1) D(nigbinv, 3) D(nigbacc, 1) D(ntox, 1)
  D(eigbinv, 1.1) D(pigcd, 1) D(poxedge, 1) D(xrcrg1, 12) D(xrcrg2, 1) D(ijthsfwd, 0.1) D(ijthdfwd, m.ijthsfwd)
  D(ijthsrev, 0.1) D(ijthdrev, m.ijthsrev) D(tnoia, 1.5) D(tnoib, 3.5) D(ntnoi, 1) D(xjbvs, 1) D(xjbvd, m.xjbvs)
  D(bvs, 10) D(bvd, m.bvs) D(gbmin, 1e-12) D(rbdb, 50) D(rbpb, 50) D(rbsb, 50) D(rbps, 50) D(rbpd, 50)
  D(cgsl, 0) D(cgdl, 0) D(ckappas, 0.6) D(ckappad, m.ckappas) D(clc, 1e-7) D(cle, 0.6) D(vfbcv, -1) D(acde, 1)
  D(moin, 15) D(noff, 1) D(voffcv, 0) D(dmcg, 0) D(dmci, m.dmcg) D(dmdg, 0) D(dmcgt, 0) D(xgw, 0) D(xgl, 0)
  D(rshg, 0.1) D(ngcon, 1) D(tcj, 0) D(tpb, 0) D(tcjsw, 0) D(tpbsw, 0) D(tcjswg, 0) D(tpbswg, 0)

  // Binning variants: 0, except that the lpeb variants copy the lpe0 ones
  // and those of gamma1, gamma2, vbx, k1 and k2 get none.
#define B4_VARIANT_DEFAULTS(name, ...)                                                      \
  if (B4B_##name != B4B_gamma1 && B4B_##name != B4B_gamma2 && B4B_##name != B4B_vbx &&     \
      B4B_##name != B4B_k1 && B4B_##name != B4B_k2) {                                     \
    const bool copy = B4B_##name == B4B_lpeb;                                               \
    if (!m.l##name##Given) m.l##name = copy ? m.llpe0 : 0.0;          \
    if (!m.w##name##Given) m.w##name = copy ? m.wlpe0 : 0.0;          \
    if (!m.p##name##Given) m.p##name = copy ? m.plpe0 : 0.0;          \
  }
  B4_BINNED(B4_VARIANT_DEFAULTS)
#undef B4_VARIANT_DEFAULTS

  D(tnom, circuit->nominalTemperature) D(lint, 0) D(ll, 0) D(llc, m.ll) D(lln, 1) D(lw, 0) D(lwc, m.lw)
  D(lwn, 1) D(lwl, 0) D(lwlc, m.lwl) D(lmin, 0) D(lmax, 1) D(wint, 0) D(wl, 0) D(wlc, m.wl) D(wln, 1) D(ww, 0)
  D(wwc, m.ww) D(wwn, 1) D(wwl, 0) D(wwlc, m.wwl) D(wmin, 0) D(wmax, 1) D(dwc, m.wint) D(dlc, m.lint)
  D(xl, 0) D(lmlt, 1) D(wmlt, 1) D(xw, 0) D(dlcig, m.lint) D(dwj, m.dwc)
  D(cf, 2.0 * m.epsrox * 8.85418e-12 / 3.141592654 * std::log(1.0 + 4e-7 / m.toxe)) D(xpart, 0) D(rsh, 0)
  D(cjs, 5e-4) D(cjd, m.cjs) D(cjsws, 5e-10) D(cjswd, m.cjsws) D(cjswgs, m.cjsws) D(cjswgd, m.cjswgs)
  D(jss, 1e-4) D(jsd, m.jss) D(jsws, 0) D(jswd, m.jsws) D(jswgs, 0) D(jswgd, m.jswgs) D(pbs, 1) D(pbd, m.pbs)
  D(pbsws, 1) D(pbswd, m.pbsws) D(pbswgs, m.pbsws) D(pbswgd, m.pbswgs) D(mjs, 0.5) D(mjd, m.mjs) D(mjsws, 0.33)
  D(mjswd, m.mjsws) D(mjswgs, m.mjsws) D(mjswgd, m.mjswgs) D(njs, 1) D(njd, m.njs) D(xtis, 3) D(xtid, m.xtis)
  D(noia, n ? 6.25e41 : 6.188e40) D(noib, n ? 3.125e26 : 1.5e25) D(noic, 8.75e9) D(em, 4.1e7) D(ef, 1) D(af, 1)
  D(kf, 0)
#undef D

  m.DMCGeff = m.dmcg - m.dmcgt;
  // Only dmcg and dmdg are reduced by dmcgt; dmci goes in unchanged. sideNeedsNode hands the three
  // results to RdseffGeo, so they must be ready before any instance is processed.
  m.DMCIeff = m.dmci;
  m.DMDGeff = m.dmdg - m.dmcgt;
}

// An instance selector not given takes the model's value silently; one given
// outside 0 .. last takes it with the message.
void instanceSelector(BSIM4instance* here, uint32_t bit, int& field, int modelValue, int last,
                      const char* message) {
  // Instances record what was given as bits in one mask, unlike the model's separate flags.
  if (!(here->given & bit)) {
    field = modelValue;
  } else if (last >= 0 && (field < 0 || field > last)) {
    // The model's own selector has already passed through modelDefaults, so where a range applies
    // the replacement is legal.
    field = modelValue;
    // The message is a format whose %d prints the replacement, which is why the field is assigned
    // first. With a model rgatemod of 2, an instance value of 7 is reported as set to 2.
    BSIMprintf(message, field);
  }
}

// The given bits are left untouched, so a left-out parameter follows the current model and circuit
// values at every setup. Needs a non-null circuit and a model that has been through modelDefaults.
void instanceDefaults(const BSIM4model* model, BSIM4instance* here, const EngineCircuit* circuit) {
  // Handles only double fields; the integers min and rgeomod are tested separately below.
  auto d = [here](uint32_t bit, double& field, double value) {
    if (!(here->given & bit)) field = value;
  };
  d(B4I_L, here->l, circuit->defaultL);
  d(B4I_W, here->w, circuit->defaultW);
  d(B4I_NF, here->nf, 1.0);
  if (!(here->given & B4I_MIN)) here->min = 0;
  d(B4I_ICVDS, here->icVDS, 0.0);
  d(B4I_ICVGS, here->icVGS, 0.0);
  d(B4I_ICVBS, here->icVBS, 0.0);
  d(B4I_AD, here->ad, circuit->defaultAD);
  d(B4I_PD, here->pd, 0.0);
  // The default of one square does not count as given: sideNeedsNode looks at the bit, not just
  // the number, before it lets nrd or nrs decide about a node.
  d(B4I_NRD, here->nrd, 1.0);
  d(B4I_AS, here->as, circuit->defaultAS);
  d(B4I_PS, here->ps, 0.0);
  d(B4I_NRS, here->nrs, 1.0);
  // A given multiplier below one is raised without a message, so 0.5 becomes 1.0.
  if (!(here->given & B4I_M) || here->m < 1.0) here->m = 1.0;
  d(B4I_RBDB, here->rbdb, model->rbdb);
  d(B4I_RBSB, here->rbsb, model->rbsb);
  d(B4I_RBPB, here->rbpb, model->rbpb);
  d(B4I_RBPS, here->rbps, model->rbps);
  d(B4I_RBPD, here->rbpd, model->rbpd);

  instanceSelector(here, B4I_RBODYMOD, here->rbodymod, model->rbodymod, 1,
                   "Warning: rbodyMod has been set to its global value %d.\n");
  instanceSelector(here, B4I_RGATEMOD, here->rgatemod, model->rgatemod, 3,
                   "Warning: rgateMod has been set to its global value %d.\n");
  // No range applies to geomod, so any given integer is kept.
  instanceSelector(here, B4I_GEOMOD, here->geomod, model->geomod, -1, nullptr);
  // rgeomod has no model-level value to inherit and falls back to 0, which keeps sideNeedsNode
  // from consulting the geometry.
  if (!(here->given & B4I_RGEOMOD)) here->rgeomod = 0;
  instanceSelector(here, B4I_TRNQSMOD, here->trnqsmod, model->trnqsmod, 1,
                   "Warning: trnqsMod has been set to its global value %d.\n");
  instanceSelector(here, B4I_ACNQSMOD, here->acnqsmod, model->acnqsmod, 1,
                   "Warning: acnqsMod has been set to its global value %d.\n");
}

// Makes the internal node `suffix` into *field unless an earlier setup made
// it (the pole-zero setup keeps the nodes of the first). A field still equal
// to its terminal, as a run that needed no node left it, gets a node too.
int makeNode(EngineCircuit* circuit, const BSIM4instance* here, int* field, int terminal, const char* suffix,
             bool* made) {
  // Cleared before the early return, so that a caller sees true only when this call created the
  // node.
  if (made) *made = false;
  // With terminal 4, a field holding 9 is an existing internal node and is kept, while 0 or 4
  // leads to a new one. The charge node passes terminal 0, so for it any nonzero number is kept.
  if (*field != 0 && *field != terminal) return OK;
  CircuitNode* node = nullptr;
  // On failure the field keeps its old value, since it is written only after a node is in hand.
  if (const int rc = CKTaddVoltageEq(circuit, &node, here->name, suffix)) return rc;
  if (!node) return ERR_NO_MEMORY;
  *field = node->number;
  if (made) *made = true;
  return OK;
}

// Whether one side (type 1 source, 0 drain) has a series resistance and so
// its own internal node.
bool sideNeedsNode(const BSIM4model* model, const BSIM4instance* here, bool noise, int type) {
  // These two conditions apply to both sides alike and override everything below, even a given
  // count of zero squares.
  if (model->rdsmod != 0 || (model->tnoimod != 0 && noise)) return true;
  // Without a positive sheet resistance, neither squares nor geometry can call for a node.
  if (!(model->rsh > 0.0)) return false;
  const bool given = here->given & (type == 1 ? B4I_NRS : B4I_NRD);
  const double squares = type == 1 ? here->nrs : here->nrd;
  // A given count settles the matter alone: nrs=0 means no source node, whatever rgeomod says.
  if (given) return squares > 0.0;
  // With no count given, the geometry decides. rgeomod 0 stops the test before RdseffGeo is
  // called, so a positive rsh alone does not create a node.
  return here->rgeomod != 0 && RdseffGeo(here->nf, here->geomod, here->rgeomod, here->min, here->w, model->rsh,
                                         model->DMCGeff, model->DMCIeff, model->DMDGeff, type) > 0.0;
}

// Leaves every internal node field either with its own node or, where the mode needs none, equal
// to its terminal (0 for the charge node). An error returns at once, and nodes made before it stay
// in their fields.
int instanceNodes(const BSIM4model* model, BSIM4instance* here, EngineCircuit* circuit, bool noise) {
  if (sideNeedsNode(model, here, noise, 0)) {
    if (const int rc = makeNode(circuit, here, &here->drainNodePrime, here->drainNode(), "drain", nullptr)) return rc;
  } else {
    // Sharing the terminal's number lets instanceElements use the same rows and columns whether or
    // not the internal node exists.
    here->drainNodePrime = here->drainNode();
  }
  if (sideNeedsNode(model, here, noise, 1)) {
    const int rc = makeNode(circuit, here, &here->sourceNodePrime, here->sourceNode(), "source", nullptr);
    if (rc != OK) return rc;
  } else {
    here->sourceNodePrime = here->sourceNode();
  }
  // Modes 1, 2 and 3 all use this node; mode 3 adds the midgate node below.
  if (here->rgatemod > 0) {
    bool made = false;
    if (const int rc = makeNode(circuit, here, &here->gateNodePrime, here->gateNode(), "gate", &made)) return rc;
    // The warnings hang on made, so a second setup that keeps the node does not repeat them. They
    // do not stop the setup.
    if (made && here->rgatemod == 1 && !(model->rshg > 0.0)) {
      BSIMprintf("Warning: rshg should be positive for rgateMod = 1.\n");
    } else if (made && here->rgatemod == 2) {
      // The checks are chained, so at most one warning appears: with both values at zero only rshg
      // is named.
      if (!(model->rshg > 0.0)) {
        BSIMprintf("Warning: rshg <= 0.0 for rgateMod = 2!!!\n");
      } else if (!(model->xrcrg1 > 0.0)) {
        BSIMprintf("Warning: xrcrg1 <= 0.0 for rgateMod = 2!!!\n");
      }
    }
  } else {
    here->gateNodePrime = here->gateNode();
  }
  // Mode 3 is checked here rather than above, tied to the creation of its second node.
  if (here->rgatemod == 3) {
    bool made = false;
    if (const int rc = makeNode(circuit, here, &here->gateNodeMid, here->gateNode(), "midgate", &made)) return rc;
    if (made && !(model->rshg > 0.0)) {
      BSIMprintf("Warning: rshg should be positive for rgateMod = 3.\n");
    } else if (made && !(model->xrcrg1 > 0.0)) {
      BSIMprintf("Warning: xrcrg1 should be positive for rgateMod = 3.\n");
    }
  } else {
    here->gateNodeMid = here->gateNode();
  }
  // The three body nodes come as a set, each measured against the same bulk terminal.
  if (here->rbodymod != 0) {
    if (const int rc = makeNode(circuit, here, &here->drainBodyNode, here->bulkNode(), "dbody", nullptr)) return rc;
    if (const int rc = makeNode(circuit, here, &here->bulkNodePrime, here->bulkNode(), "body", nullptr)) return rc;
    if (const int rc = makeNode(circuit, here, &here->sourceBodyNode, here->bulkNode(), "sbody", nullptr)) return rc;
  } else {
    here->drainBodyNode = here->bulkNodePrime = here->sourceBodyNode = here->bulkNode();
  }
  if (here->trnqsmod != 0) {
    if (const int rc = makeNode(circuit, here, &here->chargeNode, 0, "charge", nullptr)) return rc;
  } else {
    // There is no terminal to fall back on, so 0 stands for no charge node, and BSIM4unsetup tests
    // for exactly that.
    here->chargeNode = 0;
  }
  return OK;
}

int instanceElements(const BSIM4model* model, BSIM4instance* here, SparseMatrix* matrix) {
  // The element lists expand to these local names as rows and columns, so renaming one here breaks
  // the macros.
  const int drainNode = here->drainNode(), gateNode = here->gateNode(), sourceNode = here->sourceNode(),
            bulkNode = here->bulkNode();
  const int drainNodePrime = here->drainNodePrime, gateNodePrime = here->gateNodePrime,
            gateNodeMid = here->gateNodeMid, sourceNodePrime = here->sourceNodePrime,
            bulkNodePrime = here->bulkNodePrime, drainBodyNode = here->drainBodyNode,
            sourceBodyNode = here->sourceBodyNode, chargeNode = here->chargeNode;
// Expands to two statements with a return from the enclosing function, so it must not follow an if
// without braces. Elements made before a failure remain in the matrix.
#define B4_MAKE_ELEMENT(field, row, column)                         \
  here->field = MATelement(matrix, row, column);                     \
  if (!here->field) return ERR_NO_MEMORY;
  B4_ALWAYS_ELEMENTS(B4_MAKE_ELEMENT)
  if (here->rgatemod != 0) {
    // Pointers of a group whose mode is off are not written here, so code using them must test the
    // same selector first.
    B4_GATE_ELEMENTS(B4_MAKE_ELEMENT)
  }
  if (here->rbodymod != 0) {
    B4_BODY_ELEMENTS(B4_MAKE_ELEMENT)
  }
  // This choice is made per model, whereas the gate and body groups follow the instance's own
  // selectors.
  if (model->rdsmod != 0) {
    B4_RDS_ELEMENTS(B4_MAKE_ELEMENT)
  }
#undef B4_MAKE_ELEMENT
  (void)drainBodyNode, (void)sourceBodyNode, (void)gateNodeMid, (void)chargeNode;
  return OK;
}

}  // namespace

int BSIM4setup(SparseMatrix* matrix, ModelRecord* models, EngineCircuit* circuit, int* stateCount) {
  // Looked up once, so all models and instances of this setup get the same answer.
  const bool noise = noiseAnalysisRequested(circuit);
  for (ModelRecord* m = models; m; m = m->nextModel) {
    auto* model = static_cast<BSIM4model*>(m);
    modelDefaults(model, circuit);
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      auto* here = static_cast<BSIM4instance*>(i);
      // With a null stateCount the instance keeps the offset of an earlier setup. Otherwise it
      // takes the next block: at a count of 100 its offset is 100, and the next instance starts at
      // 100 + B4_STATE_COUNT.
      if (stateCount) {
        here->stateOffset = *stateCount;
        *stateCount += B4_STATE_COUNT;
      }
      instanceDefaults(model, here, circuit);
      // Must run before instanceElements, which reads the node numbers fixed here.
      if (const int rc = instanceNodes(model, here, circuit, noise)) return rc;
      if (const int rc = instanceElements(model, here, matrix)) return rc;
    }
  }
  return OK;
}

int BSIM4unsetup(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* m = models; m; m = m->nextModel) {
    auto* model = static_cast<BSIM4model*>(m);
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      auto* here = static_cast<BSIM4instance*>(i);
      // A field equal to its terminal is only an alias, and unlinking it would remove a node that
      // the circuit's other devices may use. With bulk node 3, a drainBodyNode of 3 is left alone,
      // while 12 is unlinked.
      auto drop = [circuit](int& field, int terminal) {
        if (field != 0 && field != terminal) {
          (void)CKTunlinkNode(circuit, field);
          // Zeroing makes makeNode create a fresh node at the next setup instead of keeping the
          // number of an unlinked one.
          field = 0;
        }
      };
      drop(here->drainNodePrime, here->drainNode());
      drop(here->sourceNodePrime, here->sourceNode());
      drop(here->gateNodePrime, here->gateNode());
      // Compared with the outer gate terminal, the same one instanceNodes falls back to.
      drop(here->gateNodeMid, here->gateNode());
      drop(here->bulkNodePrime, here->bulkNode());
      drop(here->drainBodyNode, here->bulkNode());
      drop(here->sourceBodyNode, here->bulkNode());
      // Handled apart from drop because the charge node has no terminal it could alias.
      if (here->chargeNode != 0) {
        (void)CKTunlinkNode(circuit, here->chargeNode);
        here->chargeNode = 0;
      }
      // Cleared on every instance before BSIM4freeSets runs for the model, so none still holds a
      // pParam at that call.
      here->pParam = nullptr;
    }
    BSIM4freeSets(model);
  }
  return OK;
}
