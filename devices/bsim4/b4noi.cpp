// BSIM4 noise: thirteen sources per instance (eight resistors, the channel's
// thermal noise by tnoimod, the flicker noise by fnoimod and three gate-current
// shot noises) and their total, and the oxide-trap flicker density.
#include <algorithm>
#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "kernel/anparams.h"
#include "kernel/circuit.h"
#include "kernel/devsup.h"
#include "kernel/errors.h"
#include "kernel/noise.h"

namespace {

constexpr double kQ = 1.6021918e-19;          // electron charge
constexpr double kBoltz = 1.3806226e-23;      // Boltzmann constant
constexpr double kQ2K = 3.5440838440603305e-61;  // their product q^2 k as the model states it
constexpr int kSources = 14;

// Floors the argument at 1e-38, so a zero or negative density gives about -87.5 rather than minus
// infinity or NaN. A NaN argument still comes through as NaN.
double lnPlus(double x) { return std::log(std::max(x, 1e-38)); }

// The position of a suffix is the index that BSIM4noise passes to source() and none(), so
// reordering either one alone would attach results to the wrong names.
const char* const kSuffixes[kSources] = {".rd",    ".rs",    ".rg",  ".rbps",    ".rbpd", ".rbpb", ".rbsb",
                                         ".rbdb", ".id",    ".1overf", ".igs", ".igd",  ".igb",  ""};

}  // namespace

// Returns the oxide-trap flicker density as two terms: one integrated along the channel and one
// for the pinched-off part near the drain. The caller passes the magnitude of vds and combines the
// result with a weak-inversion density.
double BSIM4flickerNoise(double vds, const BSIM4model* model, const BSIM4instance* here, double freq, double temp) {
  const BSIM4SizeDependParam* p = here->pParam;
  const double cd = here->m * std::fabs(here->cd);
  const double esat = 2.0 * p->vsattemp / here->ueff;
  double DelClm = 0.0;
  if (model->em > 0.0) {
    const double T0 = ((vds - here->Vdseff) / p->litl + model->em) / esat;
    DelClm = p->litl * lnPlus(T0);
  }
  const double EffFreq = std::pow(freq, model->ef);
  const double T1 = kQ2K * cd * temp * here->ueff;
  const double T2 = 1.0e10 * EffFreq * here->Abulk * model->coxe * p->leff * p->leff;
  // Carrier densities at the two channel ends. With Vdseff at zero, Nl equals N0, so T3, T4 and T5
  // are all zero and the first term drops out.
  const double N0 = model->coxe * here->Vgsteff / kQ;
  const double Nl = model->coxe * here->Vgsteff * (1.0 - here->AbovVgst2Vtm * here->Vdseff) / kQ;
  const double nstar = here->nstar;
  const double T3 = model->noia * lnPlus((N0 + nstar) / (Nl + nstar));
  const double T4 = model->noib * (N0 - Nl);
  const double T5 = 0.5 * model->noic * (N0 * N0 - Nl * Nl);
  const double T6 = kBoltz * temp * cd * cd;
  // The current already carries m and T6 squares it, so one m is divided out here; both terms then
  // grow in proportion to m.
  const double T7 = 1.0e10 * EffFreq * p->leff * p->leff * p->weff * here->m;
  const double T8 = model->noia + model->noib * Nl + model->noic * Nl * Nl;
  const double T9 = (Nl + nstar) * (Nl + nstar);
  return T1 / T2 * (T3 + T4 + T5) + T6 / T7 * DelClm * T8 / T9;
}

// Walks the instances of every model for one operation. Opening registers output names, an
// integrated calculation appends the stored noiseOut and noiseIn values, and a density calculation
// fills one density and one logarithm per source, then adds the instance's sum to *total. Other
// combinations do nothing and return OK.
int BSIM4noise(int mode, int operation, ModelRecord* models, EngineCircuit* circuit, NoiseRecord* data,
               double* total) {
  const auto* job = static_cast<const NOISEjob*>(circuit->currentJob);
  const bool summaries = job != nullptr && job->pointsPerSummary != 0;
  const double temp = circuit->temperature;
  for (ModelRecord* mr = models; mr != nullptr; mr = mr->nextModel) {
    auto* model = static_cast<BSIM4model*>(mr);
    for (InstanceRecord* ir = model->instances; ir != nullptr; ir = ir->nextInstance) {
      auto* h = static_cast<BSIM4instance*>(ir);
      if (operation == NOISE_OPEN) {
        if (!summaries) continue;
        if (const int rc = NOISEregisterInstanceNames(circuit, data, mode, h->name, kSuffixes, kSources, '.'))
          return rc;
        continue;
      }
      if (operation != NOISE_CALCULATE) continue;
      if (mode == NOISE_INTEGRATED) {
        if (summaries) NOISEappendIntegrated(data, kSources, h->noiseOut, h->noiseIn);
        continue;
      }
      // An instance with no size-dependent parameters is skipped and adds nothing to the total.
      if (mode != NOISE_DENSITY || h->pParam == nullptr) continue;

      const BSIM4SizeDependParam* p = h->pParam;
      const double m = h->m;
      const double vds = circuit->states[0][h->stateOffset + B4_S_VDS];
      double gdpr, gspr, tmp = 0.0;
      if (model->rdsmod == 0) {
        gdpr = m * h->drainConductance, gspr = m * h->sourceConductance;
        if (model->tnoimod == 0 && h->grdsw > 0.0) tmp = 1.0 / (m * h->grdsw);
      } else {
        gdpr = m * h->gdtot, gspr = m * h->gstot;
      }
      double npart_beta = 0.0, npart_theta = 0.0;
      if (model->tnoimod != 0) {
        const double T5 = (h->Vgsteff / h->EsatL) * (h->Vgsteff / h->EsatL);
        npart_beta = 0.577 * (1.0 + T5 * model->tnoia * p->leff);
        npart_theta = 0.37 * (1.0 + T5 * model->tnoib * p->leff);
        const double th2 = npart_theta * npart_theta;
        // With tnoimod set, part of the channel noise moves into the resistor on the side acting
        // as source, chosen by the sign of vds; npart_theta sets the share. As gspr and gdpr
        // already contain m, the division by m keeps the correction factor per device.
        if (vds >= 0.0) gspr = gspr * (1.0 + th2 * gspr / (h->IdovVds * m));
        else gdpr = gdpr * (1.0 + th2 * gdpr / (h->IdovVds * m));
      }

      double density[kSources] = {};
      double logDensity[kSources] = {};
      const auto source = [&](int i, int kind, int n1, int n2, double value) {
        (void)NOISEsourceDensity(&density[i], &logDensity[i], circuit, kind, n1, n2, value);
      };
      // An absent source needs its logarithm set as well: the zero-initialised entry would read as
      // the logarithm of a density of one.
      const auto none = [&](int i) { density[i] = 0.0, logDensity[i] = lnPlus(0.0); };
      const int DP = h->drainNodePrime, SP = h->sourceNodePrime, GP = h->gateNodePrime, BP = h->bulkNodePrime;
      source(0, NOISE_THERMAL, DP, h->drainNode(), gdpr);
      source(1, NOISE_THERMAL, SP, h->sourceNode(), gspr);
      if (h->rgatemod == 1 || h->rgatemod == 2) source(2, NOISE_THERMAL, GP, h->gateNode(), m * h->grgeltd);
      else if (h->rgatemod == 3) source(2, NOISE_THERMAL, h->gateNodeMid, h->gateNode(), m * h->grgeltd);
      else none(2);
      if (h->rbodymod != 0) {
        source(3, NOISE_THERMAL, BP, h->sourceBodyNode, m * h->grbps);
        source(4, NOISE_THERMAL, BP, h->drainBodyNode, m * h->grbpd);
        source(5, NOISE_THERMAL, BP, h->bulkNode(), m * h->grbpb);
        source(6, NOISE_THERMAL, h->bulkNode(), h->sourceBodyNode, m * h->grbsb);
        source(7, NOISE_THERMAL, h->bulkNode(), h->drainBodyNode, m * h->grbdb);
      } else {
        for (int i = 3; i <= 7; ++i) none(i);
      }
      double channel;
      if (model->tnoimod == 0) {
        const double T0 = m * h->ueff * std::fabs(h->qinv);
        const double T1 = T0 * tmp + p->leff * p->leff;
        channel = model->ntnoi * T0 / T1;
      } else {
        const double T0 = h->gm + h->gmbs + h->gds;
        const double igsquare = npart_theta * npart_theta * T0 * T0 / h->IdovVds;
        const double T1 = npart_beta * (h->gm + h->gmbs) + h->gds;
        // Subtracts the share handed to the source-side resistor above, so that it is not counted
        // twice.
        channel = m * (T1 * T1 / h->IdovVds - igsquare);
      }
      source(8, NOISE_THERMAL, DP, SP, channel);

      (void)NOISEsourceDensity(&density[9], nullptr, circuit, NOISE_GAIN_ONLY, DP, SP, 0.0);
      // At this point density[9] holds just the gain between the drain and source prime nodes;
      // both flicker models multiply it by their own spectral density.
      const double freq = data->frequency;
      if (model->fnoimod == 0) {
        density[9] *= model->kf * std::exp(model->af * lnPlus(std::fabs(m * h->cd))) /
                      (std::pow(freq, model->ef) * p->leff * p->leff * model->coxe);
      } else {
        const double Ssi = BSIM4flickerNoise(std::fabs(vds), model, h, freq, temp);
        const double T10 = model->noia * kBoltz * temp;
        const double T11 = p->weff * p->leff * std::pow(freq, model->ef) * 1.0e10 * h->nstar * h->nstar * m;
        const double Swi = T10 / T11 * (m * h->cd) * (m * h->cd);
        const double T1 = Swi + Ssi;
        // The reciprocal sum lets the smaller density dominate: Ssi of 4 and Swi of 1 give 4 / 5 =
        // 0.8. The test avoids 0 / 0 when both vanish.
        density[9] *= T1 > 0.0 ? Ssi * Swi / T1 : 0.0;
      }
      logDensity[9] = lnPlus(density[9]);

      source(10, NOISE_SHOT, GP, SP, m * (h->Igs + h->Igcs));
      source(11, NOISE_SHOT, GP, DP, m * (h->Igd + h->Igcd));
      source(12, NOISE_SHOT, GP, BP, m * h->Igb);

      double sum = 0.0;
      // Stops before the last slot, which receives the sum itself.
      for (int i = 0; i < kSources - 1; ++i) sum += density[i];
      density[kSources - 1] = sum;
      logDensity[kSources - 1] = lnPlus(sum);
      *total += sum;
      NOISEinstanceStep(data, job != nullptr && freq == job->startFreq, summaries, kSources, density, logDensity,
                        h->noiseLnLast, h->noiseOut, h->noiseIn);
    }
  }
  return OK;
}
