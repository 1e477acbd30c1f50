// EKV small-signal routines: the AC stamp from the operating point the load
// left, the noise sources (series resistances, channel thermal noise,
// flicker noise) and the device convergence test.
#include <algorithm>
#include <cmath>

#include "devices/mos/ekv/ekvdefs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Names pair by position with the per-source slots: they are registered with kMosNoiseCount
// entries, the same count used later to append noiseOut and noiseIn, so reordering one side alone
// would mislabel the results.
const char* const kNoiseSuffixes[kMosNoiseCount] = {"_rd", "_rs", "_id", "_1overf", ""};

}  // namespace

// Adds each instance's linearised admittances to the complex matrix, where index 0 of an element
// is the real part and index 1 the imaginary part. Nothing is re-evaluated, so the load must
// already have left capacitances, junction conductances and channel derivatives at the operating
// point.
int EKVacLoad(ModelRecord* models, EngineCircuit* circuit) {
  return DEVforEach<EKVinstance>(models, [circuit](EKVinstance* here) -> int {
    const auto* model = static_cast<const EKVmodel*>(here->model);
    const double* s0 = circuit->states[0] + here->stateOffset;
    const double leff = here->l + model->dl;
    const double weff = here->w + model->dw;
    const double omega = circuit->omega;
    // Overlap capacitances are per metre: the source and drain ones scale with effective width,
    // the bulk one with effective length. Multiplying by omega gives a susceptance, so 1 fF at
    // omega 1e9 becomes 1e-6 S.
    const double xgs = (s0[MOS_CAPGS] + model->cgso * weff) * omega;
    const double xgd = (s0[MOS_CAPGD] + model->cgdo * weff) * omega;
    const double xgb = (s0[MOS_CAPGB] + model->cgbo * leff) * omega;
    const double xbd = here->capbd * omega;
    const double xbs = here->capbs * omega;
    double* const* e = here->el;
    // Every capacitance adds to two diagonals and subtracts from two off-diagonals, so each row
    // sums to zero; the gate row, for instance, cancels xgd, xgs and xgb. A new capacitance must
    // touch all four elements.
    e[MOS_GG][1] += xgd + xgs + xgb;
    e[MOS_BB][1] += xgb + xbd + xbs;
    e[MOS_DPDP][1] += xgd + xbd;
    e[MOS_SPSP][1] += xgs + xbs;
    e[MOS_GB][1] -= xgb;
    e[MOS_GDP][1] -= xgd;
    e[MOS_GSP][1] -= xgs;
    e[MOS_BG][1] -= xgb;
    e[MOS_BDP][1] -= xbd;
    e[MOS_BSP][1] -= xbs;
    e[MOS_DPG][1] -= xgd;
    e[MOS_DPB][1] -= xbd;
    e[MOS_SPG][1] -= xgs;
    e[MOS_SPB][1] -= xbs;

    const double gd = here->drainConductance;
    const double gs = here->sourceConductance;
    e[MOS_DD][0] += gd;
    e[MOS_SS][0] += gs;
    e[MOS_BB][0] += here->gbd + here->gbs;
    e[MOS_DPDP][0] += gd + here->gbd;
    e[MOS_SPSP][0] += gs + here->gbs;
    e[MOS_DDP][0] -= gd;
    e[MOS_SSP][0] -= gs;
    e[MOS_BDP][0] -= here->gbd;
    e[MOS_BSP][0] -= here->gbs;
    e[MOS_DPD][0] -= gd;
    e[MOS_DPB][0] -= here->gbd;
    e[MOS_SPS][0] -= gs;
    e[MOS_SPB][0] -= here->gbs;
    // With a null right-hand side only the matrix is stamped, so the zero current and bias
    // arguments have no effect.
    EKVstampChannel(here, nullptr, model->type, 0.0, 0.0, 0.0, 0.0);
    return OK;
  });
}

// Failure is reported through nonConvergence and troubleInstance, not the return value, which is
// OK either way. The scan stops at the first failing device, so the counter rises by at most one
// per call.
int EKVconvTest(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const double type = static_cast<EKVmodel*>(mr)->type;
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<EKVinstance*>(ir);
      // A device flagged off is not tested during INIT_FIX, so it cannot hold up that phase.
      if ((here->flags & (MOS_OFF)) && (circuit->mode & INIT_FIX)) continue;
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

// Registers names on NOISE_OPEN; on NOISE_CALCULATE it either computes densities at one frequency
// or appends integrated values. Densities are added to *total without clearing it, so
// contributions accumulate over instances.
int EKVnoise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
             double* total) {
  const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<EKVmodel*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* here = static_cast<EKVinstance*>(ir);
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
        // Guarded by the same condition as the name registration, so values are appended only when
        // names were registered for them.
        if (summaries) NOISEappendIntegrated(data, kMosNoiseCount, here->noiseOut, here->noiseIn);
        continue;
      }
      if (mode != NOISE_DENSITY) continue;

      const double t = here->temp;
      const int nd = here->terminals[0];
      const int ns = here->terminals[2];
      const int ndp = here->dNodePrime;
      const int nsp = here->sNodePrime;
      double density[kMosNoiseCount] = {};
      double logDensity[kMosNoiseCount] = {};
      // The series resistances are resistors: 4kT/R whatever the channel's
      // noise form.
      const auto resistor = [&](int i, int a, int b, double g) {
        double gain = 0.0;
        // The bare gain is requested because the thermal kind would apply the channel formula
        // whenever nlevel is not 1. If both nodes coincide, the gain and hence the density are
        // zero.
        EKVnoiseSource(t, model, here, &gain, nullptr, circuit, EKV_NOISE_GAIN, a, b, 0.0);
        density[i] = 4 * kMosBoltzmann * t * g * gain;
        // The floor keeps the logarithm finite for a silent source: zero density gives about
        // -87.5.
        logDensity[i] = std::log(std::max(density[i], 1e-38));
      };
      resistor(MOS_NOISE_RD, ndp, nd, here->drainConductance);
      resistor(MOS_NOISE_RS, nsp, ns, here->sourceConductance);
      // The 2/3 gm value counts only when nlevel is 1. Otherwise EKVnoiseSource ignores it and
      // scales |gms| by a factor of ifwd and irev; with both equal to 1 that factor is 3/4.
      EKVnoiseSource(t, model, here, &density[MOS_NOISE_ID], &logDensity[MOS_NOISE_ID], circuit, EKV_NOISE_THERMAL,
                     ndp, nsp, 0.6666666666666666 * std::fabs(here->gm));
      double gain = 0.0;
      EKVnoiseSource(t, model, here, &gain, nullptr, circuit, EKV_NOISE_GAIN, ndp, nsp, 0.0);
      const double leff = here->l + model->dl;
      const double weff = here->w + model->dw;
      double flicker = 0.0;
      if (model->nlevel == 1.0) {
        // The magnitude is needed because cd can be negative, and a negative base with a
        // fractional exponent gives NaN.
        flicker = model->kf * std::pow(std::max(std::fabs(here->cd), 1e-38), model->af) /
                  (data->frequency * leff * leff * model->cox);
      } else {
        flicker = model->kf * model->af * here->gm * here->gm /
                  (std::pow(data->frequency, model->af) * leff * weff * model->cox);
      }
      density[MOS_NOISE_FLICKER] = gain * flicker;
      logDensity[MOS_NOISE_FLICKER] = std::log(std::max(density[MOS_NOISE_FLICKER], 1e-38));
      double sum = 0.0;
      // Stops before MOS_NOISE_TOTAL, so the sum never includes its own slot; individual sources
      // must keep lower indices.
      for (int i = 0; i < MOS_NOISE_TOTAL; ++i) sum += density[i];
      density[MOS_NOISE_TOTAL] = sum;
      logDensity[MOS_NOISE_TOTAL] = std::log(std::max(sum, 1e-38));
      *total += sum;
      // The start-frequency comparison is exact, and without a job no point counts as the first.
      // The instance's noiseOut and noiseIn arrays passed here are the ones the integrated mode
      // later appends.
      NOISEinstanceStep(data, job != nullptr && data->frequency == job->startFreq, summaries, kMosNoiseCount,
                        density, logDensity, here->noiseLnLast, here->noiseOut, here->noiseIn);
    }
  }
  return OK;
}
