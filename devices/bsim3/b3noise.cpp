// BSIM3 noise: the drain and source series resistances, the channel thermal
// noise and the flicker noise of each instance (noise models 1 to 4), with
// their integration over the frequency sweep.
#include <algorithm>
#include <cmath>
#include <string>

#include "devices/bsim3/b3defs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/noise.h"
#include "kernel/stamp.h"

namespace {

// Turns a charge per area into a number of carriers per area in the flicker formulas.
constexpr double kCharge = 1.6021918e-19;
constexpr double kBoltzOverQ = 8.62e-5;
// Four physical sources and, at index 4, their sum. The suffix table and the density arrays share
// this order.
constexpr int kSources = 5;
const char* const kSuffixes[kSources] = {".rd", ".rs", ".id", ".1overf", ""};

// Logarithm with a floor, so that a zero or negative argument gives a large negative number and
// not an infinity or a NaN.
double lnFloor(double x) { return std::log(std::max(x, 1e-38)); }

}  // namespace

// Flicker density of the channel in strong inversion, before the gain to the output is applied.
// The first term covers the channel up to saturation and the second the pinched-off part near the
// drain. It relies on the values that the last load stored in the instance.
double BSIM3flickerNoise(double Vds, const BSIM3model* model, const BSIM3instance* here, double freq,
                         double temp) {
  const BSIM3sizeDependParam* p = here->pParam;
  const double m = here->m;
  const double cd = std::fabs(m * here->cd);
  const double esat = 2.0 * p->vsattemp / here->ueff;
  double DelClm = 0.0;
  // With em at zero or below, DelClm stays zero and the whole second term drops out.
  if (model->em > 0.0) {
    const double T0 = ((Vds - here->Vdseff) / p->litl + model->em) / esat;
    DelClm = p->litl * lnFloor(T0);
  }
  const double EffFreq = std::pow(freq, model->ef);
  const double T1 = 2.212770002157001e-42 * cd * temp * here->ueff;
  const double T2 = 1.0e8 * EffFreq * here->Abulk * model->cox * p->leff * p->leff;
  // N0 and Nl are the carrier densities at the two ends of the channel. With Vdseff = 0 they are
  // equal, so the logarithm and both differences below vanish; with AbovVgst2Vtm * Vdseff = 0.5,
  // Nl is half of N0.
  const double N0 = model->cox * here->Vgsteff / kCharge;
  const double Nl = model->cox * here->Vgsteff * (1.0 - here->AbovVgst2Vtm * here->Vdseff) / kCharge;
  // The added constant keeps the ratio finite and positive when both densities are close to zero.
  const double T3 = model->noia * lnFloor((N0 + 2.0e14) / (Nl + 2.0e14));
  const double T4 = model->noib * (N0 - Nl);
  const double T5 = model->noic * 0.5 * (N0 * N0 - Nl * Nl);
  const double T6 = kBoltzOverQ * temp * cd * cd;
  const double T7 = 1.0e8 * EffFreq * p->leff * p->leff * p->weff * m;
  const double T8 = model->noia + model->noib * Nl + model->noic * Nl * Nl;
  const double T9 = (Nl + 2.0e14) * (Nl + 2.0e14);
  return T1 / T2 * (T3 + T4 + T5) + T6 / T7 * DelClm * T8 / T9;
}

// Called repeatedly over a noise run: once to register names, then for densities at each
// frequency, and for the integrated results. The instance arrays noiseLnLast, noiseOut and noiseIn
// carry values between those calls.
int BSIM3noise(int mode, int operation, ModelRecord* models, EngineCircuit* ckt, NoiseRecord* data,
               double* total) {
  const auto* job = static_cast<const NOISEjob*>(ckt->currentJob);
  // Names and integrated values are produced only if the job asks for a summary; a missing job
  // counts as no summary.
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    const auto* model = static_cast<const BSIM3model*>(mr);
    for (InstanceRecord* ir = mr->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM3instance*>(ir);
      if (operation == NOISE_OPEN) {
        if (!summaries) continue;
        if (const int rc = NOISEregisterInstanceNames(ckt, data, mode, h->name, kSuffixes, kSources, '.')) return rc;
        continue;
      }
      if (operation != NOISE_CALCULATE) continue;
      if (mode == NOISE_INTEGRATED) {
        if (summaries) NOISEappendIntegrated(data, kSources, h->noiseOut, h->noiseIn);
        continue;
      }
      // An instance without a parameter set was also skipped by the load, so it has no operating
      // point to compute noise from.
      if (mode != NOISE_DENSITY || h->pParam == nullptr) continue;

      const BSIM3sizeDependParam* p = h->pParam;
      const double m = h->m;
      const int nd = h->terminals[0], ns = h->terminals[2], ndp = h->dNodePrime, nsp = h->sNodePrime;
      double density[kSources] = {};
      double logDensity[kSources] = {};
      (void)NOISEsourceDensity(&density[0], &logDensity[0], ckt, NOISE_THERMAL, ndp, nd, m * h->drainConductance);
      (void)NOISEsourceDensity(&density[1], &logDensity[1], ckt, NOISE_THERMAL, nsp, ns, m * h->sourceConductance);

      // Channel thermal noise; a noise model outside 1 to 4 has none.
      const int noimod = model->noimod;
      double channel = 0.0;
      // Models 1 and 3 take the channel noise as two thirds of the summed conductances gm, gds and
      // gmbs.
      if (noimod == 1 || noimod == 3) {
        channel = m * 0.6666666666666666 * std::fabs(h->gm + h->gds + h->gmbs);
      } else if (noimod == 2 || noimod == 4) {
        // Models 2 and 4 take it from the inversion charge. The series resistance caps the result
        // at 1 / rds: with leff squared = 1, T0 = 4 and rds = 0.5, the conductance is 4 / 3, below
        // the cap of 2.
        const double T0 = m * h->ueff * std::fabs(h->qinv);
        channel = T0 / (p->leff * p->leff + T0 * h->rds);
      }
      (void)NOISEsourceDensity(&density[2], &logDensity[2], ckt, NOISE_THERMAL, ndp, nsp, channel);

      // Flicker noise; none outside 1 to 4 either.
      double gain = 0.0;
      (void)NOISEsourceDensity(&gain, nullptr, ckt, NOISE_GAIN_ONLY, ndp, nsp, 0.0);
      const double freq = data->frequency;
      double flicker = 0.0;
      // Models 1 and 4 use the kf and af form. The power of the current is written as the
      // exponential of a floored logarithm, so zero current causes no error.
      if (noimod == 1 || noimod == 4) {
        flicker = gain * model->kf * std::exp(model->af * lnFloor(std::fabs(m * h->cd))) /
                  (std::pow(freq, model->ef) * p->leff * p->leff * model->cox);
      } else if (noimod == 2 || noimod == 3) {
        const double temp = ckt->temperature;
        // The stored vds is negative in reverse mode, while Vdseff was found for a positive drain
        // voltage, hence the absolute value.
        const double Vds = std::fabs(ckt->states[0][h->stateOffset + B3vds]);
        const double Ssi = BSIM3flickerNoise(Vds, model, h, freq, temp);
        const double T10 = model->noia * kBoltzOverQ * temp;
        const double T11 = p->weff * m * p->leff * std::pow(freq, model->ef) * 4.0e36;
        // Weak-inversion density, which grows with the square of the drain current.
        const double Swi = T10 / T11 * h->cd * h->cd * m * m;
        const double T1 = Swi + Ssi;
        // The two densities are joined as a product over a sum, so the smaller one dominates: 3
        // and 6 give 2. The test avoids dividing zero by zero when the device carries no current.
        flicker = T1 > 0.0 ? gain * Ssi * Swi / T1 : 0.0;
      }
      density[3] = flicker;
      logDensity[3] = lnFloor(flicker);

      // The total must be formed after all four sources are set, because both the running sum and
      // the summary use it.
      density[4] = density[0] + density[1] + density[2] + density[3];
      logDensity[4] = lnFloor(density[4]);
      *total += density[4];
      // Passes this point's densities on for integration and tells the helper whether this is the
      // first frequency of the sweep, where no earlier point exists to integrate from.
      NOISEinstanceStep(data, job != nullptr && freq == job->startFreq, summaries, kSources, density, logDensity,
                        h->noiseLnLast, h->noiseOut, h->noiseIn);
    }
  }
  return OK;
}
