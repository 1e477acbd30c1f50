// Bipolar transistor load: Gummel-Poon junction currents with limiting, base
// charge (Early effect, high-level injection), bias-dependent base
// resistance, excess phase, depletion and diffusion charges, and the
// linearised stamps; also the convergence test, the truncation-error step
// limit and destroy.
//
// Linearised model between the internal nodes (npn orientation):
//
//        B --gx-- B' --+-- gpi, capbe --+-- E' --gepr-- E
//                      |                |
//                      +-- gmu, capbc --+-- C' --gcpr-- C
//        gm (vbe) and go (vce) from C' to E'; capbx from B to C'; capcs
//        from S to C'.
#include "devices/general/bjt/bjtdefs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/stamp.h"

namespace {

// Depletion charge and capacitance of a junction with zero-bias capacitance
// cz, potential p, grading m, depletion limit fcp and coefficients f1, f2, f3.
// A potential that is not positive describes no depletion layer: no charge
// (the formulas would divide by zero).
void junctionCharge(double v, double cz, double p, double m, double fcp, double f1, double f2, double f3,
                    double* q, double* cap) {
  *q = 0.0;
  *cap = 0.0;
  if (cz == 0.0 || !(p > 0.0)) return;
  if (v < fcp) {
    const double arg = 1 - v / p;
    const double sarg = std::exp(-m * std::log(arg));
    *q = p * cz * (1 - arg * sarg) / (1 - m);
    *cap = cz * sarg;
    return;
  }
  const double czf2 = cz / f2;
  *q = cz * f1 + czf2 * (f3 * (v - fcp) + (m / (p + p)) * (v * v - fcp * fcp));
  *cap = czf2 * (f3 + m * v / p);
}

// Junction current and conductance with ideal emission voltage vtn and
// leakage (non-ideal) current c2 at emission voltage vte.
void junctionCurrent(double v, double csat, double vtn, double c2, double vte, double gmin, double* c, double* g,
                     double* cn, double* gn) {
  if (v > -5 * vtn) {
    const double ev = std::exp(v / vtn);
    *c = csat * (ev - 1) + gmin * v;
    *g = csat * ev / vtn + gmin;
    if (c2 == 0.0) {
      *cn = 0.0;
      *gn = 0.0;
    } else {
      const double evn = std::exp(v / vte);
      *cn = c2 * (evn - 1);
      *gn = c2 * evn / vte;
    }
    return;
  }
  *g = -csat / v + gmin;
  *c = *g * v;
  *gn = -c2 / v;
  *cn = *gn * v;
}

}  // namespace

int BJTload(ModelRecord* models, EngineCircuit* circuit) {
  const int mode = circuit->mode;
  const double* sol = circuit->solution;
  const auto V = [sol](int node) { return sol != nullptr ? sol[node] : 0.0; };
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BJTmodel*>(mr);
    const double type = model->type == -1 ? -1.0 : 1.0;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      double* s0 = circuit->states[0] + here->stateOffset;
      double* s1 = circuit->states[1] != nullptr ? circuit->states[1] + here->stateOffset : nullptr;
      double* s2 = circuit->states[2] != nullptr ? circuit->states[2] + here->stateOffset : nullptr;
      const int nodeB = here->terminals[1];
      const int nodeS = here->terminals[3];
      const int nodeCp = here->colPrimeNode;
      const int nodeBp = here->basePrimeNode;
      const int nodeEp = here->emitPrimeNode;
      const bool off = (here->flags & BJT_OFF_FLAG) != 0;

      const double area = here->area * here->multiplier;
      const double vt = here->temperature * kBoltzmannOverCharge;
      const double csat = here->tSatCur * area;
      const double rbpr = model->minBaseResist / area;
      const double rbpi = model->baseResist / area - rbpr;
      const double gcpr = model->collectorConduct * area;
      const double gepr = model->emitterConduct * area;
      const double oik = model->invRollOffF / area;
      const double oikr = model->invRollOffR / area;
      const double c2 = here->tBEleakCur * area;
      const double vte = model->leakBEemissionCoeff * vt;
      const double c4 = here->tBCleakCur * area;
      const double vtc = model->leakBCemissionCoeff * vt;
      const double td = model->excessPhaseFactor;
      const double xjrb = model->baseCurrentHalfResist * area;
      const double gmin = circuit->gmin;
      const double betaF = here->tBetaF;
      const double betaR = here->tBetaR;

      double vbe = 0.0;
      double vbc = 0.0;
      double vbx = 0.0;
      double vsub = 0.0;
      double cc = 0.0;
      double cb = 0.0;
      double gpi = 0.0;
      double gmu = 0.0;
      double gm = 0.0;
      double go = 0.0;
      double gx = 0.0;
      double geqcb = 0.0;
      double gccs = 0.0;
      double geqbx = 0.0;
      int limited = 1;
      bool bypassed = false;

      if (mode & INIT_SMALLSIG) {
        vbe = s0[BJT_VBE];
        vbc = s0[BJT_VBC];
        vbx = type * (V(nodeB) - V(nodeCp));
        vsub = type * (V(nodeS) - V(nodeCp));
      } else if ((mode & INIT_TRAN) && s1 != nullptr) {
        vbe = s1[BJT_VBE];
        vbc = s1[BJT_VBC];
        DEVjunctionReset(&here->emitterJunction);
        DEVjunctionReset(&here->collectorJunction);
        vbx = type * (V(nodeB) - V(nodeCp));
        vsub = type * (V(nodeS) - V(nodeCp));
        if ((mode & RUN_TRAN) && (mode & RUN_UIC)) {
          vbx = type * (here->icVBE - here->icVCE);
          vsub = 0.0;
        }
      } else if ((mode & INIT_JUNCTION) && (mode & RUN_TRANOP) && (mode & RUN_UIC)) {
        vbe = type * here->icVBE;
        vbc = vbe - type * here->icVCE;
        vbx = vbc;
        vsub = 0.0;
      } else if ((mode & INIT_JUNCTION) && !off) {
        vbe = here->tVcrit;
      } else if ((mode & INIT_JUNCTION) || ((mode & INIT_FIX) && off)) {
        // all four stay 0
      } else {
        if ((mode & INIT_PREDICT) && s1 != nullptr && s2 != nullptr) {
          const double xfact = circuit->stepHistory[1] != 0.0 ? circuit->step / circuit->stepHistory[1] : 0.0;
          s0[BJT_VBE] = s1[BJT_VBE];
          vbe = (1 + xfact) * s1[BJT_VBE] - xfact * s2[BJT_VBE];
          s0[BJT_VBC] = s1[BJT_VBC];
          vbc = (1 + xfact) * s1[BJT_VBC] - xfact * s2[BJT_VBC];
          for (int k = BJT_CC; k <= BJT_GO; ++k) s0[k] = s1[k];
          s0[BJT_GX] = s1[BJT_GX];
        } else {
          vbe = type * (V(nodeBp) - V(nodeEp));
          vbc = type * (V(nodeBp) - V(nodeCp));
        }
        const double delvbe = vbe - s0[BJT_VBE];
        const double delvbc = vbc - s0[BJT_VBC];
        vbx = type * (V(nodeB) - V(nodeCp));
        vsub = type * (V(nodeS) - V(nodeCp));
        const double cchat = s0[BJT_CC] + (s0[BJT_GM] + s0[BJT_GO]) * delvbe - (s0[BJT_GO] + s0[BJT_GMU]) * delvbc;
        const double cbhat = s0[BJT_CB] + s0[BJT_GPI] * delvbe + s0[BJT_GMU] * delvbc;
        if (circuit->bypass != 0 && !(mode & INIT_PREDICT)) {
          const double reltol = circuit->reltol;
          if (std::fabs(delvbe) < reltol * std::max(std::fabs(vbe), std::fabs(s0[BJT_VBE])) + circuit->vntol &&
              std::fabs(delvbc) < reltol * std::max(std::fabs(vbc), std::fabs(s0[BJT_VBC])) + circuit->vntol &&
              std::fabs(cchat - s0[BJT_CC]) <
                  reltol * std::max(std::fabs(cchat), std::fabs(s0[BJT_CC])) + circuit->abstol &&
              std::fabs(cbhat - s0[BJT_CB]) <
                  reltol * std::max(std::fabs(cbhat), std::fabs(s0[BJT_CB])) + circuit->abstol) {
            vbe = s0[BJT_VBE];
            vbc = s0[BJT_VBC];
            cc = s0[BJT_CC];
            cb = s0[BJT_CB];
            gpi = s0[BJT_GPI];
            gmu = s0[BJT_GMU];
            gm = s0[BJT_GM];
            go = s0[BJT_GO];
            gx = s0[BJT_GX];
            geqcb = s0[BJT_GEQCB];
            gccs = s0[BJT_GCCS];
            geqbx = s0[BJT_GEQBX];
            bypassed = true;
          }
        }
        if (!bypassed) {
          vbe = DEVlimitJunction(vbe, s0[BJT_VBE], vt, here->tVcrit, &limited);
          int limitedBc = 0;
          vbc = DEVlimitJunction(vbc, s0[BJT_VBC], vt, here->tVcrit, &limitedBc);
          if (limitedBc) limited = 1;
        }
      }

      if (!bypassed) {
        // Junction currents: ideal diodes plus the leakage (non-ideal) diodes.
        double cbe = 0.0, gbe = 0.0, cben = 0.0, gben = 0.0;
        double cbc = 0.0, gbc = 0.0, cbcn = 0.0, gbcn = 0.0;
        junctionCurrent(vbe, csat, model->emissionCoeffF * vt, c2, vte, gmin, &cbe, &gbe, &cben, &gben);
        junctionCurrent(vbc, csat, model->emissionCoeffR * vt, c4, vtc, gmin, &cbc, &gbc, &cbcn, &gbcn);

        // Normalised base charge: Early effect (q1) and high injection (q2).
        const double q1 = 1 / (1 - vbc * model->invEarlyVoltF - vbe * model->invEarlyVoltR);
        double qb = 0.0, dqbdve = 0.0, dqbdvc = 0.0;
        if (oik == 0.0 && oikr == 0.0) {
          qb = q1;
          dqbdve = q1 * qb * model->invEarlyVoltR;
          dqbdvc = q1 * qb * model->invEarlyVoltF;
        } else {
          const double q2 = oik * cbe + oikr * cbc;
          const double arg = std::max(0.0, 1 + 4 * q2);
          const double sqarg = arg == 0.0 ? 1.0 : std::sqrt(arg);
          qb = q1 * (1 + sqarg) / 2;
          dqbdve = q1 * (qb * model->invEarlyVoltR + oik * gbe / sqarg);
          dqbdvc = q1 * (qb * model->invEarlyVoltF + oikr * gbc / sqarg);
        }

        // Excess phase: a second-order delay of the forward current.
        double cex = cbe;
        double gex = gbe;
        if ((mode & (RUN_TRAN | RUN_AC)) && td != 0.0 && s1 != nullptr && s2 != nullptr) {
          const double delta = circuit->step;
          const double u = delta / td;
          const double w = 3 * u;
          const double u2 = w * u;
          const double denom = 1 + u2 + w;
          const double frac = u2 / denom;
          if (mode & INIT_TRAN) {
            s1[BJT_CEXBC] = cbe / qb;
            s2[BJT_CEXBC] = s1[BJT_CEXBC];
          }
          const double ratio = circuit->stepHistory[1] != 0.0 ? delta / circuit->stepHistory[1] : 1.0;
          cc = (s1[BJT_CEXBC] * (1 + ratio + w) - s2[BJT_CEXBC] * ratio) / denom;
          cex = cbe * frac;
          gex = gbe * frac;
          s0[BJT_CEXBC] = cc + cex / qb;
        }

        cc = cc + (cex - cbc) / qb - cbc / betaR - cbcn;
        cb = cbe / betaF + cben + cbc / betaR + cbcn;

        // Base resistance, lowered by current crowding when irb is given.
        gx = rbpr + rbpi / qb;
        if (xjrb != 0.0) {
          const double z = std::max(cb / xjrb, 1e-9);
          const double zr = (-1 + std::sqrt(1 + 14.59025 * z)) / 2.4317 / std::sqrt(z);
          const double tz = std::tan(zr);
          gx = rbpr + 3 * rbpi * (tz - zr) / (zr * tz * tz);
        }
        if (gx != 0.0) gx = 1 / gx;

        gpi = gbe / betaF + gben;
        gmu = gbc / betaR + gbcn;
        go = (gbc + (cex - cbc) * dqbdvc / qb) / qb;
        gm = (gex - (cex - cbc) * dqbdve / qb) / qb - go;

        const bool uicOp = (mode & RUN_TRANOP) && (mode & RUN_UIC);
        if ((mode & (RUN_TRAN | RUN_AC)) || uicOp || (mode & INIT_SMALLSIG)) {
          const double czbe = here->tBEcap * area;
          const double pe = here->tBEpot;
          const double fcpe = here->tDepCap;
          const double czbc = here->tBCcap * area * model->baseFractionBCcap;
          const double czbx = here->tBCcap * area - czbc;
          const double pc = here->tBCpot;
          const double fcpc = here->tDepCapBC;
          const double czcs = model->capCS * area;
          const double xjtf = model->transitTimeHighCurrentF * area;
          const double ovtf = model->transitTimeVBCFactor;
          const double tf = model->transitTimeF;
          const double tr = model->transitTimeR;
          const double mje = model->junctionExpBE;
          const double mjc = model->junctionExpBC;

          // Bias-dependent forward transit time.
          if (tf != 0.0 && vbe > 0.0) {
            double atf = 0.0, btf = 0.0, ctf = 0.0;
            if (model->transitTimeBiasCoeffF != 0.0) {
              atf = model->transitTimeBiasCoeffF;
              if (ovtf != 0.0) atf *= std::exp(vbc * ovtf);
              btf = atf;
              if (xjtf != 0.0) {
                const double temp = cbe / (cbe + xjtf);
                atf = atf * temp * temp;
                btf = atf * (3 - temp - temp);
              }
              ctf = cbe * atf * ovtf;
            }
            cbe = cbe * (1 + atf) / qb;
            gbe = (gbe * (1 + btf) - cbe * dqbdve) / qb;
            geqcb = tf * (ctf - cbe * dqbdvc) / qb;
          }

          double qbe = 0.0, capbe = 0.0, qbc = 0.0, capbc = 0.0, qbx = 0.0, capbx = 0.0;
          junctionCharge(vbe, czbe, pe, mje, fcpe, here->tf1, model->f2, model->f3, &qbe, &capbe);
          qbe += tf * cbe;
          capbe += tf * gbe;
          junctionCharge(vbc, czbc, pc, mjc, fcpc, here->tf5, model->f6, model->f7, &qbc, &capbc);
          qbc += tr * cbc;
          capbc += tr * gbc;
          junctionCharge(vbx, czbx, pc, mjc, fcpc, here->tf5, model->f6, model->f7, &qbx, &capbx);

          double qcs = 0.0, capcs = 0.0;
          const double vjs = model->potentialSubstrate;
          const double mjs = model->exponentialSubstrate;
          if (vsub < 0) {
            const double arg = 1 - vsub / vjs;
            const double sarg = std::exp(-mjs * std::log(arg));
            qcs = vjs * czcs * (1 - arg * sarg) / (1 - mjs);
            capcs = czcs * sarg;
          } else {
            qcs = vsub * czcs * (1 + mjs * vsub / (2 * vjs));
            capcs = czcs * (1 + mjs * vsub / vjs);
          }
          s0[BJT_QBE] = qbe;
          s0[BJT_QBC] = qbc;
          s0[BJT_QCS] = qcs;
          s0[BJT_QBX] = qbx;
          here->capbe = capbe;
          here->capbc = capbc;
          here->capcs = capcs;
          here->capbx = capbx;

          if (!uicOp) {
            if (mode & INIT_SMALLSIG) {
              s0[BJT_CQBE] = capbe;
              s0[BJT_CQBC] = capbc;
              s0[BJT_CQCS] = capcs;
              s0[BJT_CQBX] = capbx;
              s0[BJT_CEXBC] = geqcb;
              continue;  // small-signal values only: no state write, no stamps
            }
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[BJT_QBE] = s0[BJT_QBE];
              s1[BJT_QBC] = s0[BJT_QBC];
              s1[BJT_QBX] = s0[BJT_QBX];
              s1[BJT_QCS] = s0[BJT_QCS];
            }
            double geq = 0.0, ceq = 0.0;
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capbe, here->stateOffset + BJT_QBE)) return rc;
            geqcb *= circuit->ag[0];
            gpi += geq;
            cb += s0[BJT_CQBE];
            if (const int rc = NIintegrateState(circuit, &geq, &ceq, capbc, here->stateOffset + BJT_QBC)) return rc;
            gmu += geq;
            cb += s0[BJT_CQBC];
            cc -= s0[BJT_CQBC];
            if ((mode & INIT_TRAN) && s1 != nullptr) {
              s1[BJT_CQBE] = s0[BJT_CQBE];
              s1[BJT_CQBC] = s0[BJT_CQBC];
            }
          }
        }

        if (!((mode & INIT_FIX) && off) && limited == 1) {
          ++circuit->nonConvergence;
          circuit->troubleInstance = here;
        }
        if (mode & (RUN_TRAN | RUN_AC)) {
          double ceq = 0.0;
          if (const int rc = NIintegrateState(circuit, &gccs, &ceq, here->capcs, here->stateOffset + BJT_QCS)) {
            return rc;
          }
          if (const int rc = NIintegrateState(circuit, &geqbx, &ceq, here->capbx, here->stateOffset + BJT_QBX)) {
            return rc;
          }
          if ((mode & INIT_TRAN) && s1 != nullptr) {
            s1[BJT_CQBX] = s0[BJT_CQBX];
            s1[BJT_CQCS] = s0[BJT_CQCS];
          }
        }
        s0[BJT_VBE] = vbe;
        s0[BJT_VBC] = vbc;
        s0[BJT_CC] = cc;
        s0[BJT_CB] = cb;
        s0[BJT_GPI] = gpi;
        s0[BJT_GMU] = gmu;
        s0[BJT_GM] = gm;
        s0[BJT_GO] = go;
        s0[BJT_GX] = gx;
        s0[BJT_GEQCB] = geqcb;
        s0[BJT_GCCS] = gccs;
        s0[BJT_GEQBX] = geqbx;
      }

      // Equivalent currents of the linearised transistor.
      const double cqcs = s0[BJT_CQCS];
      const double cqbx = s0[BJT_CQBX];
      const double ceqcs = type * (cqcs - vsub * gccs);
      const double ceqbx = type * (cqbx - vbx * geqbx);
      const double ceqbe = type * (cc + cb - vbe * (gm + go + gpi) + vbc * (go - geqcb));
      const double ceqbc = type * (-cc + vbe * (gm + go) - vbc * (gmu + go));
      double* rhs = circuit->rhs;
      rhs[nodeB] -= ceqbx;
      rhs[nodeCp] += ceqcs + ceqbx + ceqbc;
      rhs[nodeBp] += -ceqbe - ceqbc;
      rhs[nodeEp] += ceqbe;
      rhs[nodeS] -= ceqcs;

      *here->colCol += gcpr;
      *here->baseBase += gx + geqbx;
      *here->emitEmit += gepr;
      *here->colPrimeColPrime += gmu + go + gcpr + gccs + geqbx;
      *here->basePrimeBasePrime += gx + gpi + gmu + geqcb;
      *here->emitPrimeEmitPrime += gpi + gepr + gm + go;
      *here->colColPrime -= gcpr;
      *here->baseBasePrime -= gx;
      *here->emitEmitPrime -= gepr;
      *here->colPrimeCol -= gcpr;
      *here->colPrimeBasePrime += gm - gmu;
      *here->colPrimeEmitPrime -= gm + go;
      *here->basePrimeBase -= gx;
      *here->basePrimeColPrime -= gmu + geqcb;
      *here->basePrimeEmitPrime -= gpi;
      *here->emitPrimeEmit -= gepr;
      *here->emitPrimeColPrime += geqcb - go;
      *here->emitPrimeBasePrime -= gpi + gm + geqcb;
      *here->substSubst += gccs;
      *here->colPrimeSubst -= gccs;
      *here->substColPrime -= gccs;
      *here->baseColPrime -= geqbx;
      *here->colPrimeBase -= geqbx;
    }
  }
  return OK;
}

namespace {

// The convergence test reads a few fields of each record, too little work
// to hide a wait on memory for each of a large circuit's records: it
// fetches ahead. The instances of a model lie side by side in ascending
// order of the list (pooled_record_alloc), so the record this many places
// on is where the walk will be then (a hint, never read).
constexpr std::uintptr_t kConvRecordsAhead = 16;

inline void fetch_for_conv_test(const BJTinstance* at) {
  const auto here = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t ahead = here + kConvRecordsAhead * sizeof(BJTinstance);
  const auto fetch = [&](const void* field) {
    __builtin_prefetch(reinterpret_cast<const void*>(ahead + (reinterpret_cast<std::uintptr_t>(field) - here)), 0, 3);
  };
  fetch(&at->nextInstance);
  fetch(&at->stateOffset);
  fetch(&at->colPrimeNode);
  fetch(&at->emitPrimeNode);
}

}  // namespace

int BJTconvTest(ModelRecord* models, EngineCircuit* circuit) {
  const double* v = circuit->rhs;  // the new iterate, not yet swapped in
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const BJTmodel*>(mr);
    const double type = model->type == -1 ? -1.0 : 1.0;
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      fetch_for_conv_test(here);
      // An off transistor is held at zero by the load of the fixing
      // iteration, whatever the iterate says.
      if ((here->flags & BJT_OFF_FLAG) && (circuit->mode & INIT_FIX)) continue;
      const double* s0 = circuit->states[0] + here->stateOffset;
      const double vbe = type * (DEVvalue(v, here->basePrimeNode) - DEVvalue(v, here->emitPrimeNode));
      const double vbc = type * (DEVvalue(v, here->basePrimeNode) - DEVvalue(v, here->colPrimeNode));
      const double delvbe = vbe - s0[BJT_VBE];
      const double delvbc = vbc - s0[BJT_VBC];
      const double cchat = s0[BJT_CC] + (s0[BJT_GM] + s0[BJT_GO]) * delvbe - (s0[BJT_GO] + s0[BJT_GMU]) * delvbc;
      const double cbhat = s0[BJT_CB] + s0[BJT_GPI] * delvbe + s0[BJT_GMU] * delvbc;
      const double cc = s0[BJT_CC];
      const double cb = s0[BJT_CB];
      if (DEVcurrentUnconverged(cchat, cc, circuit) || DEVcurrentUnconverged(cbhat, cb, circuit)) {
        ++circuit->nonConvergence;
        circuit->troubleInstance = here;
        return OK;
      }
    }
  }
  return OK;
}

namespace {

// The forward current of an ideal junction at v (saturation current csat,
// nvt its emission coefficient times the thermal voltage); 0 reversed.
double forwardCurrent(double v, double csat, double nvt) {
  return v > 0.0 ? csat * std::expm1(std::min(v / nvt, 700.0)) : 0.0;
}

}  // namespace

// Each junction's turning on and off is located as a diode's is (see
// DEVjunctionSwitched), judged by its ideal forward current: a thyristor's transistors leaving
// saturation within one long step across the mains' zero left their shared
// node at 1.75 kV above a 100 V supply.
int BJTtrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  const bool stepping = (circuit->mode & RUN_TRAN) && circuit->states[1] != nullptr;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<BJTmodel*>(mr);
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<BJTinstance*>(ir);
      bool testEmitter = true, testCollector = true;
      if (stepping) {
        const double* s0 = circuit->states[0] + here->stateOffset;
        const double* s1 = circuit->states[1] + here->stateOffset;
        const double vt = here->temperature * kBoltzmannOverCharge;
        const double csat = here->tSatCur * here->area * here->multiplier;
        const double nvte = model->emissionCoeffF * vt, nvtc = model->emissionCoeffR * vt;
        const bool be = DEVjunctionSwitched(&here->emitterJunction, circuit, forwardCurrent(s1[BJT_VBE], csat, nvte),
                                            forwardCurrent(s0[BJT_VBE], csat, nvte));
        const bool bc = DEVjunctionSwitched(&here->collectorJunction, circuit,
                                            forwardCurrent(s1[BJT_VBC], csat, nvtc),
                                            forwardCurrent(s0[BJT_VBC], csat, nvtc));
        if (be || bc) circuit->solverFlags |= SOLVER_JUNCTION_SWITCHED;
        testEmitter = !be && !here->emitterJunction.switchedAtLastPoint;
        testCollector = !bc && !here->collectorJunction.switchedAtLastPoint;
      }
      if (testEmitter) CKTtruncError(here->stateOffset + BJT_QBE, circuit, timeStep);
      if (testCollector) CKTtruncError(here->stateOffset + BJT_QBC, circuit, timeStep);
      CKTtruncError(here->stateOffset + BJT_QCS, circuit, timeStep);
    }
  }
  return OK;
}

void BJTdestroy(ModelRecord** models) {
  DEVdestroyList(models, [](InstanceRecord* instance) { checked_free(static_cast<BJTinstance*>(instance)->noise); });
}
