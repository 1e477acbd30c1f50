// Diode load (junction current with limiting and breakdown, depletion and
// diffusion charge, companion stamps), convergence test, truncation-error
// step limit and destroy.
#include "devices/general/dio/diodefs.h"

#include <algorithm>
#include <cmath>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

constexpr double kE = 2.718281828459045;

// Depletion charge and capacitance of the junction at vd, per the model's vj
// and m, extrapolated linearly in capacitance above the depletion limit.
// A model vj that is not positive describes no depletion layer: the junction
// then has no depletion charge (the formulas would divide by zero).
void depletion(const DIOmodel* model, const DIOinstance* here, double czero, double vd, double* charge,
               double* cap) {
  const double vj = model->junctionPot;
  const double m = model->gradingCoeff;
  *charge = 0.0;
  *cap = 0.0;
  if (czero == 0.0 || !(vj > 0.0)) return;
  const double limit = here->tDepCap;
  if (vd < limit) {
    const double arg = 1 - vd / vj;
    // A limit above vj (a potential at temperature well above the model's)
    // leaves no real power of arg: such points take the extrapolation too.
    if (arg > 0) {
      const double sarg = std::exp(-m * std::log(arg));
      *charge = vj * czero * (1 - arg * sarg) / (1 - m);
      *cap = czero * sarg;
      return;
    }
  }
  const double czof2 = czero / model->f2;
  *charge = czero * here->tF1 +
            czof2 * (model->f3 * (vd - limit) + (m / (vj + vj)) * (vd * vd - limit * limit));
  *cap = czof2 * (model->f3 + m * vd / vj);
}

}  // namespace

int DIOload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<DIOmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : nullptr;
      const double area = here->area * here->multiplier;
      const double vte = model->emissionCoeff * here->temperature * kBoltzmannOverCharge;
      const double csat = here->tSatCur * area;
      const double gspr = model->conductance * area;
      const double gmin = circuit->gmin;
      const bool off = (here->flags & DIO_OFF_FLAG) != 0;
      const double xbv = here->tBreakdownVoltage;

      double vd = 0.0;
      double cd = 0.0;
      double gd = 0.0;
      int limited = 1;
      bool bypassed = false;
      if (mode & INIT_SMALLSIG) {
        vd = s0[DIO_STATE_VD];
      } else if ((mode & INIT_TRAN) && s1 != nullptr) {
        vd = s1[DIO_STATE_VD];
        DEVjunctionReset(&here->conduction);
      } else if ((mode & INIT_JUNCTION) && (mode & RUN_TRANOP) && (mode & RUN_UIC)) {
        vd = here->initialVoltage;
      } else if ((mode & INIT_JUNCTION) && off) {
        vd = 0.0;
      } else if (mode & INIT_JUNCTION) {
        vd = here->tVcrit;
      } else if ((mode & INIT_FIX) && off) {
        vd = 0.0;
      } else {
        if ((mode & INIT_PREDICT) && s1 != nullptr) {
          s0[DIO_STATE_VD] = s1[DIO_STATE_VD];
          s0[DIO_STATE_CD] = s1[DIO_STATE_CD];
          s0[DIO_STATE_GD] = s1[DIO_STATE_GD];
          vd = DEVpredictState(circuit, here->stateOffset + DIO_STATE_VD);
        } else {
          vd = DEVvoltage(circuit, here->internalNode, here->terminals[1]);
          if (circuit->bypass != 0) {
            const double delvd = vd - s0[DIO_STATE_VD];
            const double cdhat = s0[DIO_STATE_CD] + s0[DIO_STATE_GD] * delvd;
            if (std::fabs(delvd) < circuit->reltol * std::max(std::fabs(vd), std::fabs(s0[DIO_STATE_VD])) +
                                       circuit->vntol &&
                std::fabs(cdhat - s0[DIO_STATE_CD]) <
                    circuit->reltol * std::max(std::fabs(cdhat), std::fabs(s0[DIO_STATE_CD])) + circuit->abstol) {
              vd = s0[DIO_STATE_VD];
              cd = s0[DIO_STATE_CD];
              gd = s0[DIO_STATE_GD];
              bypassed = true;
            }
          }
        }
        if (!bypassed) {
          if ((model->given & DIO_GIVEN_BV) && vd < std::min(0.0, 10 * vte - xbv)) {
            // Limit the step of the reverse breakdown exponential around -xbv.
            const double vdtemp =
                DEVlimitJunction(-(vd + xbv), -(s0[DIO_STATE_VD] + xbv), vte, here->tVcrit, &limited);
            vd = -(vdtemp + xbv);
          } else {
            vd = DEVlimitJunction(vd, s0[DIO_STATE_VD], vte, here->tVcrit, &limited);
          }
        }
      }

      if (!bypassed) {
        if (vd >= -3 * vte) {
          const double evd = std::exp(vd / vte);
          cd = csat * (evd - 1) + gmin * vd;
          gd = csat * evd / vte + gmin;
        } else if (xbv != 0.0 && vd < -xbv) {
          const double evrev = std::exp(-(xbv + vd) / vte);
          cd = -csat * evrev + gmin * vd;
          gd = csat * evrev / vte + gmin;
        } else {
          double arg = 3 * vte / (vd * kE);
          arg = arg * arg * arg;
          cd = -csat * (1 + arg) + gmin * vd;
          gd = csat * 3 * arg / vd + gmin;
        }

        if ((mode & (RUN_TRAN | RUN_AC | INIT_SMALLSIG)) || ((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
          const double czero = here->tJunctionCap * area;
          double qdep = 0.0;
          double cdep = 0.0;
          depletion(model, here, czero, vd, &qdep, &cdep);
          const double tt = model->transitTime;
          s0[DIO_STATE_QCAP] = tt * cd + qdep;
          const double capd = tt * gd + cdep;
          here->capacitance = capd;

          if (!((mode & RUN_TRANOP) && (mode & RUN_UIC))) {
            if (mode & INIT_SMALLSIG) {
              s0[DIO_STATE_CQCAP] = capd;
              continue;  // small-signal values only: no state write, no stamps
            }
            if ((mode & INIT_TRAN) && s1 != nullptr) s1[DIO_STATE_QCAP] = s0[DIO_STATE_QCAP];
            double geq = 0.0;
            double ceq = 0.0;
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capd, here->stateOffset + DIO_STATE_QCAP)) {
              return rc;
            }
            gd += geq;
            cd += s0[DIO_STATE_CQCAP];
            if ((mode & INIT_TRAN) && s1 != nullptr) s1[DIO_STATE_CQCAP] = s0[DIO_STATE_CQCAP];
          }
        }

        if (!((mode & INIT_FIX) && off) && limited == 1) {
          ++circuit->nonConvergence;
          circuit->troubleInstance = here;
        }
        s0[DIO_STATE_VD] = vd;
        s0[DIO_STATE_CD] = cd;
        s0[DIO_STATE_GD] = gd;
      }

      // Companion stamps: the junction as gd in parallel with cdeq, the series
      // resistance as gspr between D+ and D+int.
      const double cdeq = cd - gd * vd;
      const int neg = here->terminals[1];
      const int posPrime = here->internalNode;
      circuit->rhs[neg] += cdeq;
      circuit->rhs[posPrime] -= cdeq;
      *here->posPos += gspr;
      *here->negNeg += gd;
      *here->posPrimePosPrime += gd + gspr;
      *here->posPosPrime -= gspr;
      *here->negPosPrime -= gd;
      *here->posPrimePos -= gspr;
      *here->posPrimeNeg -= gd;
    }
  }
  return OK;
}

int DIOconvTest(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<DIOinstance*>(ir);
      // An off diode is held at zero by the load of the fixing iteration,
      // whatever the iterate says.
      if ((here->flags & DIO_OFF_FLAG) && (circuit->mode & INIT_FIX)) continue;
      const double* s0 = circuit->states[0] + here->stateOffset;
      // The new iterate is still in the right-hand side vector here.
      const double vd = DEVvalue(circuit->rhs, here->internalNode) - DEVvalue(circuit->rhs, here->terminals[1]);
      const double delvd = vd - s0[DIO_STATE_VD];
      const double cdhat = s0[DIO_STATE_CD] + s0[DIO_STATE_GD] * delvd;
      const double cd = s0[DIO_STATE_CD];
      if (DEVcurrentUnconverged(cdhat, cd, circuit)) {
        ++circuit->nonConvergence;
        circuit->troubleInstance = here;
        return OK;
      }
    }
  }
  return OK;
}

namespace {

// Breakdown is a conduction as forward conduction is: entering and leaving
// it are located as turning on and off are (see DEVjunctionSwitched).

// The current the junction conducts at a solved point: the diode's current
// less the current of its charges, forward, or reversed beyond the
// breakdown voltage; 0 for a reverse current short of it (the leakage, up
// to nanoamperes for a large junction).
double junctionCurrent(const DIOinstance* here, const double* s) {
  const double i = s[DIO_STATE_CD] - s[DIO_STATE_CQCAP];
  if (i >= 0.0) return i;
  const double bv = here->tBreakdownVoltage;
  return bv > 0.0 && s[DIO_STATE_VD] <= -bv ? -i : 0.0;
}

}  // namespace

int DIOtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  const bool stepping = (circuit->mode & RUN_TRAN) && circuit->states[1] != nullptr;
  return DEVforEach<DIOinstance>(models, [&](DIOinstance* here) -> int {
    if (stepping) {
      const double before = junctionCurrent(here, circuit->states[1] + here->stateOffset);
      const double after = junctionCurrent(here, circuit->states[0] + here->stateOffset);
      if (DEVjunctionSwitched(&here->conduction, circuit, before, after)) {
        circuit->solverFlags |= SOLVER_JUNCTION_SWITCHED;
        return OK;
      }
      if (here->conduction.switchedAtLastPoint) return OK;
    }
    CKTtruncError(here->stateOffset + DIO_STATE_QCAP, circuit, timeStep);
    return OK;
  });
}

void DIOdestroy(ModelRecord** models) { DEVdestroyList(models); }
