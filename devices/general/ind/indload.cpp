// Inductor loads: fluxes (own and mutual), the integrated companion model of
// the branch equation in a transient (a short in the DC modes), the AC and
// pole-zero impedances; and the truncation-error step limit.
//
// Branch row k of an inductor, its current I flowing from L+ to L-:
//   V(L+) - V(L-) - req I - sum over couplings (M ag0 I_other) = veq
#include "devices/general/ind/inddefs.h"

#include "devices/general/mut/mutdefs.h"
#include "kernel/circuit.h"
#include "kernel/integrate.h"

namespace {

ModelRecord* couplings(const EngineCircuit* circuit) {
  const int index = CKTdeviceIndex("mutual");
  return index >= 0 ? circuit->models[index] : nullptr;
}

}  // namespace

int INDload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  const bool dc = (mode & (RUN_DCOP | RUN_TRANOP | RUN_DCSWEEP)) != 0;
  const bool fluxFromCurrents = !(mode & INIT_PREDICT) && !dc;
  const bool useIc = (mode & RUN_UIC) && (mode & INIT_TRAN);
  double* s0 = circuit->states[0];
  double* s1 = circuit->states[1];

  // 1. Own fluxes.
  if (fluxFromCurrents) {
    (void)DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
      const double current = useIc ? here->initialCurrent : DEVvalue(circuit->solution, here->branch);
      s0[here->stateOffset] = here->inductance * current;
      return OK;
    });
  }

  // 2. Mutual fluxes and the coupling stamps -M ag0. In the DC modes the
  // inductors are shorts and the coupling has no term either.
  (void)DEVforEach<MUTinstance>(couplings(circuit), [&](MUTinstance* k) -> int {
    if (k->inductor1 == nullptr || k->inductor2 == nullptr) return OK;
    const double m = k->mutualInductance;
    if (fluxFromCurrents) {
      // At the first point of a "uic" run the currents are the initial
      // currents, for the coupled flux as for the own flux.
      const double i1 = useIc ? k->inductor1->initialCurrent : DEVvalue(circuit->solution, k->inductor1->branch);
      const double i2 = useIc ? k->inductor2->initialCurrent : DEVvalue(circuit->solution, k->inductor2->branch);
      s0[k->inductor1->stateOffset] += m * i2;
      s0[k->inductor2->stateOffset] += m * i1;
    }
    if (!dc && k->branch12 != nullptr && k->branch21 != nullptr) {
      *k->branch12 -= m * circuit->ag[0];
      *k->branch21 -= m * circuit->ag[0];
    }
    return OK;
  });

  // 3. Integration and the branch stamps.
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    const int q = here->stateOffset;
    double req = 0.0, veq = 0.0;
    if (!dc) {
      if (mode & INIT_PREDICT) {
        s0[q] = s1[q];
      } else if (mode & INIT_TRAN) {
        s1[q] = s0[q];
      }
      if (const int rc = NIintegrateState(circuit, &req, &veq, here->inductance, q)) return rc;
    }
    circuit->rhs[here->branch] += veq;
    if ((mode & INIT_TRAN) && !dc) s1[q + 1] = s0[q + 1];
    DEVstampBranch(here->slots);
    *here->branchBranch -= req;
    return OK;
  });
}

int INDacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    DEVstampBranch(here->slots);
    here->branchBranch[1] -= circuit->omega * here->inductance;
    return OK;
  });
}

int INDpzLoad(ModelRecord* models, EngineCircuit* /*circuit*/, const std::complex<double>* s) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    DEVstampBranch(here->slots);
    here->branchBranch[0] -= here->inductance * s->real();
    here->branchBranch[1] -= here->inductance * s->imag();
    return OK;
  });
}

int INDtrunc(ModelRecord* models, EngineCircuit* circuit, double* stepLimit) {
  return DEVforEach<INDinstance>(models, [&](INDinstance* here) -> int {
    CKTtruncError(here->stateOffset, circuit, stepLimit);
    return OK;
  });
}
