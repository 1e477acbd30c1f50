// BSIM4 convergence test: the terminal currents predicted from the last
// operating point at the latest iterate against the present ones.
#include <algorithm>
#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"

// Walks the instances of the models, rebuilds their voltages relative to the source prime node
// from the solution vector and subtracts those stored in state vector 0. BSIM4predict turns the
// changes into predicted currents, which are compared with the present ones. The first current
// that disagrees adds one to nonConvergence, records the instance and ends the whole test. The
// return value is OK either way, so the outcome is read from the counter.
int BSIM4convTest(ModelRecord* models, EngineCircuit* ckt) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const BSIM4model*>(mr);
    const double type = model->type;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM4instance*>(ir);
      if (h->off && (ckt->mode & INIT_FIX)) continue;
      const double* v = ckt->solution;
      const double* s0 = ckt->states[0] + h->stateOffset;
      const double vsp = v[h->sourceNodePrime];
      // Multiplying by type puts a p-channel device in the n-channel sense: source prime at 5 and
      // drain prime at 3 give vds = -1 * (3 - 5) = 2.
      const double vds = type * (v[h->drainNodePrime] - vsp), vgs = type * (v[h->gateNodePrime] - vsp);
      const double vbs = type * (v[h->bulkNodePrime] - vsp), vdbs = type * (v[h->drainBodyNode] - vsp);
      const double vsbs = type * (v[h->sourceBodyNode] - vsp), vses = type * (v[h->sourceNode()] - vsp);
      const double vdes = type * (v[h->drainNode()] - vsp);
      const double vgd = vgs - vds, vbd = vbs - vds, vdbd = vdbs - vds;
      const double delvbd = vbd - s0[B4_S_VBD], delvdbd = vdbd - s0[B4_S_VDBD];
      // No state slot holds vgd, so its old value is rebuilt as the stored vgs minus the stored
      // vds.
      const double delvgd = vgd - (s0[B4_S_VGS] - s0[B4_S_VDS]);
      const double delvds = vds - s0[B4_S_VDS], delvgs = vgs - s0[B4_S_VGS], delvbs = vbs - s0[B4_S_VBS];
      const double delvsbs = vsbs - s0[B4_S_VSBS], delvses = vses - s0[B4_S_VSES];
      const double vdedo = s0[B4_S_VDES] - s0[B4_S_VDS];
      const double delvded = vdes - vds - vdedo;
      // With rbodymod 0 the two junction changes are taken from the bulk prime node instead of the
      // separate body nodes.
      const B4deltas d{delvbd,
                       h->rbodymod != 0 ? delvdbd : delvbd,
                       h->rbodymod != 0 ? delvsbs : delvbs,
                       delvgd,
                       delvds,
                       delvgs,
                       delvbs,
                       delvses,
                       delvded};
      const B4predicted r = BSIM4predict(h, s0[B4_S_VSES], vdedo, d);
      // With reltol 1e-3 and abstol 1e-12, currents of 1e-3 and 1.002e-3 differ by 2e-6 against a
      // tolerance of about 1e-6, so they fail.
      const auto tol = [ckt](double a, double b) {
        return ckt->reltol * std::max(std::fabs(a), std::fabs(b)) + ckt->abstol;
      };
      const double pairs[][2] = {{r.cdhat, r.Idtot},   {r.cseshat, r.Isestot}, {r.cdedhat, r.Idedtot},
                                 {r.cgshat, r.Igstot}, {r.cgdhat, r.Igdtot},   {r.cgbhat, r.Igbtot}};
      for (const auto& pr : pairs) {
        if (std::fabs(pr[0] - pr[1]) >= tol(pr[0], pr[1])) {
          ckt->nonConvergence++;
          ckt->troubleInstance = h;
          return OK;
        }
      }
      if (DEVcurrentUnconverged(r.cbhat, r.Ibtot, ckt)) {
        ckt->nonConvergence++;
        ckt->troubleInstance = h;
        return OK;
      }
    }
  }
  return OK;
}
