// MOSFET small-signal routines shared by the classic levels: the AC and
// pole-zero stamps from the operating point the load left, the noise
// sources (series resistances, channel thermal noise, flicker noise), the
// gate-charge truncation limit and the device convergence test.
#include <algorithm>
#include <cmath>

#include "devices/mos/common/mosdefs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/integrate.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Gate and junction capacitances of the small-signal model (the stored
// half Meyer values doubled, plus the overlaps).
struct Caps {
  double gs, gd, gb, bd, bs;
};

Caps smallSignalCaps(const EngineCircuit* circuit, const MOSinstance* here) {
  const auto* model = static_cast<const MOSmodel*>(here->model);
  const double* s0 = circuit->states[0] + here->stateOffset;
  const double leff = here->l - 2 * model->ld;
  return {2 * s0[MOS_CAPGS] + model->cgso * here->w, 2 * s0[MOS_CAPGD] + model->cgdo * here->w,
          2 * s0[MOS_CAPGB] + model->cgbo * leff, here->capbd, here->capbs};
}

// The conductance parts of the small-signal stamp.
void stampReal(MOSinstance* here) {
  const double xnrm = here->mode >= 0 ? 1 : 0;
  const double xrev = 1 - xnrm;
  const double gd = here->drainConductance;
  const double gs = here->sourceConductance;
  const double gm = here->gm, gds = here->gds, gmbs = here->gmbs, gbd = here->gbd, gbs = here->gbs;
  double* const* e = here->el;
  e[MOS_DD][0] += gd;
  e[MOS_SS][0] += gs;
  e[MOS_BB][0] += gbd + gbs;
  e[MOS_DPDP][0] += gd + gds + gbd + xrev * (gm + gmbs);
  e[MOS_SPSP][0] += gs + gds + gbs + xnrm * (gm + gmbs);
  e[MOS_DDP][0] -= gd;
  e[MOS_SSP][0] -= gs;
  e[MOS_BDP][0] -= gbd;
  e[MOS_BSP][0] -= gbs;
  e[MOS_DPD][0] -= gd;
  e[MOS_DPG][0] += (xnrm - xrev) * gm;
  e[MOS_DPB][0] += -gbd + (xnrm - xrev) * gmbs;
  e[MOS_DPSP][0] -= gds + xnrm * (gm + gmbs);
  e[MOS_SPG][0] -= (xnrm - xrev) * gm;
  e[MOS_SPS][0] -= gs;
  e[MOS_SPB][0] -= gbs + (xnrm - xrev) * gmbs;
  e[MOS_SPDP][0] -= gds + xrev * (gm + gmbs);
}

// The capacitive parts, each capacitance times s (j omega in the AC stamp).
void stampReactive(MOSinstance* here, const Caps& c, std::complex<double> s) {
  const auto add = [s](double* slot, double cap) {
    slot[0] += cap * s.real();
    slot[1] += cap * s.imag();
  };
  double* const* e = here->el;
  add(e[MOS_GG], c.gd + c.gs + c.gb);
  add(e[MOS_BB], c.gb + c.bd + c.bs);
  add(e[MOS_DPDP], c.gd + c.bd);
  add(e[MOS_SPSP], c.gs + c.bs);
  add(e[MOS_GB], -c.gb);
  add(e[MOS_GDP], -c.gd);
  add(e[MOS_GSP], -c.gs);
  add(e[MOS_BG], -c.gb);
  add(e[MOS_BDP], -c.bd);
  add(e[MOS_BSP], -c.bs);
  add(e[MOS_DPG], -c.gd);
  add(e[MOS_DPB], -c.bd);
  add(e[MOS_SPG], -c.gs);
  add(e[MOS_SPB], -c.bs);
}

const char* const kNoiseSuffixes[kMosNoiseCount] = {"_rd", "_rs", "_id", "_1overf", ""};

}  // namespace

int MOSacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<MOSinstance>(models, [circuit](MOSinstance* here) -> int {
    stampReal(here);
    stampReactive(here, smallSignalCaps(circuit, here), {0.0, circuit->omega});
    return OK;
  });
}

int MOSseriesLoad(ModelRecord* models, EngineCircuit* /*circuit*/) {
  return DEVforEach<MOSinstance>(models, [](MOSinstance* here) -> int {
    double* const* e = here->el;
    const double gd = here->drainConductance;
    const double gs = here->sourceConductance;
    e[MOS_DD][0] += gd;
    e[MOS_DPDP][0] += gd;
    e[MOS_DDP][0] -= gd;
    e[MOS_DPD][0] -= gd;
    e[MOS_SS][0] += gs;
    e[MOS_SPSP][0] += gs;
    e[MOS_SSP][0] -= gs;
    e[MOS_SPS][0] -= gs;
    return OK;
  });
}

int MOSseriesPzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* /*s*/) {
  return MOSseriesLoad(models, circuit);
}

int MOSpzLoad(ModelRecord* models, EngineCircuit* circuit, const std::complex<double>* s) {
  return DEVforEach<MOSinstance>(models, [circuit, s](MOSinstance* here) -> int {
    stampReal(here);
    stampReactive(here, smallSignalCaps(circuit, here), *s);
    return OK;
  });
}

int MOSnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<MOSmodel*>(mr);
    // Without an oxide the flicker noise takes the oxide capacitance of a
    // 0.1 um oxide.
    const double cox = model->cox != 0.0 ? model->cox : 0.000345314379969;
    const double coxsq = cox * cox;
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      if (operation == NOISE_OPEN) {
        if (!summaries) continue;
        if (const int rc = NOISEregisterInstanceNames(circuit, data, mode, here->name, kNoiseSuffixes,
                                                      kMosNoiseCount)) {
          return rc;
        }
        continue;
      }
      if (operation != NOISE_CALCULATE) continue;
      if (mode == NOISE_INTEGRATED) {
        if (summaries) NOISEappendIntegrated(data, kMosNoiseCount, here->noiseOut, here->noiseIn);
        continue;
      }
      if (mode != NOISE_DENSITY) continue;

      const int nd = here->terminals[0];
      const int ns = here->terminals[2];
      const int ndp = here->dNodePrime;
      const int nsp = here->sNodePrime;
      double density[kMosNoiseCount] = {};
      double logDensity[kMosNoiseCount] = {};
      (void)NOISEsourceDensity(&density[MOS_NOISE_RD], &logDensity[MOS_NOISE_RD], circuit, NOISE_THERMAL, ndp, nd,
                               here->drainConductance);
      (void)NOISEsourceDensity(&density[MOS_NOISE_RS], &logDensity[MOS_NOISE_RS], circuit, NOISE_THERMAL, nsp, ns,
                               here->sourceConductance);
      (void)NOISEsourceDensity(&density[MOS_NOISE_ID], &logDensity[MOS_NOISE_ID], circuit, NOISE_THERMAL, ndp, nsp,
                               (2.0 / 3.0) * std::fabs(here->gm));
      double gain = 0.0;
      (void)NOISEsourceDensity(&gain, nullptr, circuit, NOISE_GAIN_ONLY, ndp, nsp, 0.0);
      const double leff = here->l - 2 * model->ld;
      density[MOS_NOISE_FLICKER] = gain * model->kf *
                                   std::exp(model->af * std::log(std::max(std::fabs(here->cd), 1e-38))) /
                                   (data->frequency * here->w * leff * coxsq);
      logDensity[MOS_NOISE_FLICKER] = std::log(std::max(density[MOS_NOISE_FLICKER], 1e-38));
      double sum = 0.0;
      for (int i = 0; i < MOS_NOISE_TOTAL; ++i) sum += density[i];
      density[MOS_NOISE_TOTAL] = sum;
      logDensity[MOS_NOISE_TOTAL] = std::log(std::max(sum, 1e-38));
      *total += sum;
      NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kMosNoiseCount,
                        density, logDensity, here->noiseLnLast, here->noiseOut, here->noiseIn);
    }
  }
  return OK;
}

// The gate charges are running sums of the Meyer capacitances times the
// voltage steps, which do not return to their value over a cycle: their
// tolerance is taken relative to the charge of the present capacitance at the
// larger of the last two voltages, not to the sum, which drifts further from
// zero cycle after cycle and would let the steps grow with time. The junction
// charges, functions of their voltages, are controlled as well, as every
// other device type's charges are.
int MOStrunc(ModelRecord* models, EngineCircuit* circuit, double* timeStep) {
  return DEVforEach<MOSinstance>(models, [circuit, timeStep](MOSinstance* here) -> int {
    const auto* model = static_cast<const MOSmodel*>(here->model);
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double* s1 = circuit->states[1] + here->stateOffset;
    const double leff = here->l - 2 * model->ld;
    const double capgs = s0[MOS_CAPGS] + s1[MOS_CAPGS] + model->cgso * here->w;
    const double capgd = s0[MOS_CAPGD] + s1[MOS_CAPGD] + model->cgdo * here->w;
    const double capgb = s0[MOS_CAPGB] + s1[MOS_CAPGB] + model->cgbo * leff;
    auto larger = [](double a, double b) { return std::max(std::fabs(a), std::fabs(b)); };
    const double vgs = larger(s0[MOS_VGS], s1[MOS_VGS]);
    const double vgd = larger(s0[MOS_VGS] - s0[MOS_VDS], s1[MOS_VGS] - s1[MOS_VDS]);
    const double vgb = larger(s0[MOS_VGS] - s0[MOS_VBS], s1[MOS_VGS] - s1[MOS_VBS]);
    CKTtruncErrorRelativeTo(here->stateOffset + MOS_QGS, circuit, timeStep, capgs * vgs);
    CKTtruncErrorRelativeTo(here->stateOffset + MOS_QGD, circuit, timeStep, capgd * vgd);
    CKTtruncErrorRelativeTo(here->stateOffset + MOS_QGB, circuit, timeStep, capgb * vgb);
    CKTtruncErrorWithoutEcho(here->stateOffset + MOS_QBD, circuit, timeStep);
    CKTtruncErrorWithoutEcho(here->stateOffset + MOS_QBS, circuit, timeStep);
    return OK;
  });
}

int MOSconvTest(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const double type = static_cast<MOSmodel*>(mr)->type;
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<MOSinstance*>(ir);
      // An off transistor is held at zero by the load of the fixing
      // iteration, whatever the iterate says.
      if ((here->flags & MOS_OFF) && (circuit->mode & INIT_FIX)) continue;
      if (here->flags & MOS_BYPASSED) continue;
      if (!MOSconverged(circuit, here, type)) {
        circuit->nonConvergence++;
        circuit->troubleInstance = here;
        return OK;
      }
    }
  }
  return OK;
}
