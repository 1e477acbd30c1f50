// BSIM4 temperature pass: the model's values at the circuit temperature
// (oxide capacitances, junction densities, capacitances and potentials,
// diode limits), then per instance its size-dependent set, overlap and body
// values, effective junction geometry, series conductances, the diode
// limiting values and the parameter check.
#include <cmath>

#include "devices/bsim4/b4defs.h"
#include "devices/bsim_shared/messages.h"
#include "kernel/circuit.h"
#include "kernel/errors.h"
#include "kernel/frontend_iface.h"

namespace {


// The floor is written back into the model, so a later pass finds 0.1 and does not warn again.
void floorPotential(double& pb, const char* message) {
  if (pb < 0.1) {
    pb = 0.1;
    BSIMeprintf("%s", message);
  }
}

// Zero is replaced as well as negative values. The format must hold one floating-point conversion
// for the new value.
void resetIfNotPositive(double& v, double value, const char* format) {
  if (v <= 0.0) {
    v = value;
    BSIMeprintf(format, value);
  }
}

// A pair of junction capacitances at the temperature: both scaled when the
// coefficient keeps them positive, else each positive one clamped to 0.
void capacitancePair(double coefficient, double delTemp, double cs, double cd, double& ts, double& td,
                     const char* sourceMessage, const char* drainMessage) {
  // A coefficient of -0.005 over 100 degrees gives t0 = -0.5 and halves both capacitances; t0 = -1
  // still takes this branch and gives exactly 0.
  const double t0 = coefficient * delTemp;
  if (t0 >= -1.0) {
    ts = cs * (1.0 + t0);
    td = cd * (1.0 + t0);
    return;
  }
  if (cs > 0.0) {
    ts = 0.0;
    BSIMeprintf("%s", sourceMessage);
  }
  if (cd > 0.0) {
    td = 0.0;
    BSIMeprintf("%s", drainMessage);
  }
}

// Built-in potential at the temperature with its floor at 0.01 (the bottom
// potentials below it only, the sidewall ones at it too).
double potential(double pb, double coefficient, double delTemp, bool sidewall, const char* message) {
  // pb = 1.0 with a coefficient of 0.002 and a rise of 100 degrees gives 0.8.
  double phi = pb - coefficient * delTemp;
  if (phi < 0.01 || (sidewall && phi == 0.01)) {
    phi = 0.01;
    BSIMeprintf("%s", message);
  }
  return phi;
}

// Series conductance of one side: 1/R, or 1e3 with the warning when R is not
// positive (or NaN).
double seriesConductance(const BSIM4model* model, const BSIM4instance* here, bool source) {
  // A separate prime node exists only when a series resistance is modelled on that side; if both
  // names refer to one node, the conductance is 0.
  const bool internal = source ? here->sourceNodePrime != here->sourceNode()
                               : here->drainNodePrime != here->drainNode();
  if (!internal) return 0.0;
  const BSIM4SizeDependParam* p = here->pParam;
  double r;
  // A given count of squares wins over the geometry: rsh = 10 and nrs = 0.5 make 5 ohm, hence 0.2
  // mho. Without it, rgeomod below 1 sets r to 0, which ends in the 1e3 mho fallback and its
  // warning.
  if (here->given & (source ? B4I_NRS : B4I_NRD)) {
    r = model->rsh * (source ? here->nrs : here->nrd);
  } else if (here->rgeomod < 1) {
    r = 0.0;
  } else {
    r = RdseffGeo(here->nf, here->geomod, here->rgeomod, here->min, p->weffCJ, model->rsh, model->DMCGeff,
                  model->DMCIeff, model->DMDGeff, source ? 1 : 0);
  }
  if (r > 0.0) return 1.0 / r;
  BSIMprintf(source ? "Warning: Source conductance reset to 1.0e3 mho.\n"
                     : "Warning: Drain conductance reset to 1.0e3 mho.\n");
  return 1.0e3;
}

// Prepares everything the instances share and hands back tRatio, vtm0 and ni for the
// size-dependent sets. Several model parameters are corrected in place, and the steps build on one
// another: oxide thicknesses before coxe, coxe before the default overlaps. vtm0 and ni are taken
// at tnom, while m.vtm is at the circuit temperature.
int modelTemperature(BSIM4model* model, double temp, double* tRatio, double* vtm0, double* ni) {
  BSIM4model& m = *model;
  floorPotential(m.pbs, "Given pbs is less than 0.1. Pbs is set to 0.1.\n");
  floorPotential(m.pbsws, "Given pbsws is less than 0.1. Pbsws is set to 0.1.\n");
  floorPotential(m.pbswgs, "Given pbswgs is less than 0.1. Pbswgs is set to 0.1.\n");
  floorPotential(m.pbd, "Given pbd is less than 0.1. Pbd is set to 0.1.\n");
  floorPotential(m.pbswd, "Given pbswd is less than 0.1. Pbswd is set to 0.1.\n");
  floorPotential(m.pbswgd, "Given pbswgd is less than 0.1. Pbswgd is set to 0.1.\n");

  const bool toxeGiven = m.toxeGiven, toxpGiven = m.toxpGiven;
  // One missing thickness is derived from the other: toxe = 3 nm and dtox = 0.4 nm give toxp = 2.6
  // nm. When both are given they stand, and dtox is not used here.
  if (toxeGiven && toxpGiven && m.dtoxGiven && m.toxe != m.toxp + m.dtox) {
    BSIMprintf("Warning: toxe, toxp and dtox all given and toxe != toxp + dtox; dtox ignored.\n");
  } else if (toxeGiven && !toxpGiven) {
    m.toxp = m.toxe - m.dtox;
  } else if (toxpGiven && !toxeGiven) {
    m.toxe = m.toxp + m.dtox;
  }
  m.coxe = m.epsrox * kB4Eps0 / m.toxe;
  m.coxp = m.epsrox * kB4Eps0 / m.toxp;

  // The default overlap needs the coxe just computed. A given positive dlc yields the overlap
  // charge less cgdl; otherwise a fraction of the junction depth xj is used.
  if (!m.cgdoGiven) {
    m.cgdo = (m.dlcGiven && m.dlc > 0.0) ? m.dlc * m.coxe - m.cgdl : 0.6 * m.xj * m.coxe;
  }
  if (!m.cgsoGiven) {
    m.cgso = (m.dlcGiven && m.dlc > 0.0) ? m.dlc * m.coxe - m.cgsl : 0.6 * m.xj * m.coxe;
  }
  if (!m.cgboGiven) m.cgbo = 2.0 * m.dwc * m.coxe;

  // Sets of an earlier pass are not reused; no instance keeps a reference
  // to them should this pass end early.
  BSIM4freeSets(model);
  for (InstanceRecord* i = model->instances; i; i = i->nextInstance) static_cast<BSIM4instance*>(i)->pParam = nullptr;

  const double tnom = m.tnom;
  *tRatio = temp / tnom;
  m.vcrit = 0.02586418638455146 * std::log(0.02586418638455146 / (1.141213562373095 * 1.0e-14));
  // Read by BSIM4sizeDependSet, so it has to be set before any instance is processed.
  m.factor1 = std::sqrt(kB4EpsSi / (m.epsrox * kB4Eps0) * m.toxe);

  *vtm0 = kB4KoverQ * tnom;
  // The silicon band gap in eV at tnom in kelvin: 300.15 gives 1.16 - 0.0449, about 1.115.
  const double eg0 = 1.16 - 7.02e-4 * tnom * tnom / (tnom + 1108.0);
  *ni = 1.45e10 * (tnom / 300.15) * std::sqrt(tnom / 300.15) * std::exp(21.5565981 - eg0 / (2.0 * *vtm0));

  m.vtm = kB4KoverQ * temp;
  const double eg = 1.16 - 7.02e-4 * temp * temp / (temp + 1108.0);
  // At equal temperatures both exponents would be 0 and both factors 1, so the densities are
  // copied. Otherwise the three source densities share fs and the three drain densities share fd,
  // as each side has its own emission coefficient and temperature exponent.
  if (temp != tnom) {
    const double t0 = eg0 / *vtm0 - eg / m.vtm;
    const double t1 = std::log(*tRatio);
    const double fs = std::exp((t0 + m.xtis * t1) / m.njs);
    const double fd = std::exp((t0 + m.xtid * t1) / m.njd);
    m.SjctTempSatCurDensity = m.jss * fs;
    m.SjctSidewallTempSatCurDensity = m.jsws * fs;
    m.SjctGateSidewallTempSatCurDensity = m.jswgs * fs;
    m.DjctTempSatCurDensity = m.jsd * fd;
    m.DjctSidewallTempSatCurDensity = m.jswd * fd;
    m.DjctGateSidewallTempSatCurDensity = m.jswgd * fd;
  } else {
    m.SjctTempSatCurDensity = m.jss;
    m.SjctSidewallTempSatCurDensity = m.jsws;
    m.SjctGateSidewallTempSatCurDensity = m.jswgs;
    m.DjctTempSatCurDensity = m.jsd;
    m.DjctSidewallTempSatCurDensity = m.jswd;
    m.DjctGateSidewallTempSatCurDensity = m.jswgd;
  }
  // Negative densities are raised to 0 without a message, after scaling, so both branches above
  // are covered.
  for (double* d : {&m.SjctTempSatCurDensity, &m.SjctSidewallTempSatCurDensity,
                    &m.SjctGateSidewallTempSatCurDensity, &m.DjctTempSatCurDensity,
                    &m.DjctSidewallTempSatCurDensity, &m.DjctGateSidewallTempSatCurDensity}) {
    if (*d < 0.0) *d = 0.0;
  }

  const double delTemp = temp - tnom;
  capacitancePair(m.tcj, delTemp, m.cjs, m.cjd, m.SunitAreaTempJctCap, m.DunitAreaTempJctCap,
                  "Temperature effect has caused cjs to be negative. Cjs is clamped to zero.\n",
                  "Temperature effect has caused cjd to be negative. Cjd is clamped to zero.\n");
  capacitancePair(m.tcjsw, delTemp, m.cjsws, m.cjswd, m.SunitLengthSidewallTempJctCap,
                  m.DunitLengthSidewallTempJctCap,
                  "Temperature effect has caused cjsws to be negative. Cjsws is clamped to zero.\n",
                  "Temperature effect has caused cjswd to be negative. Cjswd is clamped to zero.\n");
  capacitancePair(m.tcjswg, delTemp, m.cjswgs, m.cjswgd, m.SunitLengthGateSidewallTempJctCap,
                  m.DunitLengthGateSidewallTempJctCap,
                  "Temperature effect has caused cjswgs to be negative. Cjswgs is clamped to zero.\n",
                  "Temperature effect has caused cjswgd to be negative. Cjswgd is clamped to zero.\n");

  m.PhiBS = potential(m.pbs, m.tpb, delTemp, false,
                      "Temperature effect has caused pbs to be less than 0.01. Pbs is clamped to 0.01.\n");
  m.PhiBD = potential(m.pbd, m.tpb, delTemp, false,
                      "Temperature effect has caused pbd to be less than 0.01. Pbd is clamped to 0.01.\n");
  m.PhiBSWS = potential(m.pbsws, m.tpbsw, delTemp, true,
                        "Temperature effect has caused pbsws to be less than 0.01. Pbsws is clamped to 0.01.\n");
  m.PhiBSWD = potential(m.pbswd, m.tpbsw, delTemp, true,
                        "Temperature effect has caused pbswd to be less than 0.01. Pbswd is clamped to 0.01.\n");
  m.PhiBSWGS = potential(m.pbswgs, m.tpbswg, delTemp, true,
                         "Temperature effect has caused pbswgs to be less than 0.01. Pbswgs is clamped to 0.01.\n");
  m.PhiBSWGD = potential(m.pbswgd, m.tpbswg, delTemp, true,
                         "Temperature effect has caused pbswgd to be less than 0.01. Pbswgd is clamped to 0.01.\n");

  // These currents are later divided by the saturation current and fed to a logarithm in
  // BSIM4diodeLimits; the replacements are stored in the model.
  resetIfNotPositive(m.ijthdfwd, 0.1, "Ijthdfwd reset to %g.\n");
  resetIfNotPositive(m.ijthsfwd, 0.1, "Ijthsfwd reset to %g.\n");
  resetIfNotPositive(m.ijthdrev, 0.1, "Ijthdrev reset to %g.\n");
  resetIfNotPositive(m.ijthsrev, 0.1, "Ijthsrev reset to %g.\n");

  // diomod 2 divides by xjbv inside a logarithm and so cannot take 0. diomod 0 only multiplies by
  // it, so 0 is allowed and just removes the breakdown term. diomod 1 does not use it, hence no
  // test.
  auto breakdownFit = [&m](double& xjbv, const char* format) {
    if ((xjbv <= 0.0 && m.diomod == 2) || (xjbv < 0.0 && m.diomod == 0)) {
      xjbv = 1.0;
      BSIMeprintf(format, xjbv);
    }
  };
  breakdownFit(m.xjbvd, "Xjbvd reset to %g.\n");
  resetIfNotPositive(m.bvd, 10.0, "BVD reset to %g.\n");
  breakdownFit(m.xjbvs, "Xjbvs reset to %g.\n");
  resetIfNotPositive(m.bvs, 10.0, "BVS reset to %g.\n");
  return OK;
}

// The size-dependent set must be obtained first, since the geometry, conductances and saturation
// currents below read it through here->pParam. The junction areas and perimeters then have to be
// final before the diode limits, and the parameter check runs last, on the finished values.
int instanceTemperature(BSIM4model* model, BSIM4instance* here, EngineCircuit* circuit, double tRatio,
                        double vtm0, double ni) {
  const BSIM4model& m = *model;
  if (const int rc = BSIM4sizeDependSet(model, here, tRatio, vtm0, ni)) return rc;
  const BSIM4SizeDependParam* p = here->pParam;
  const double lnew = here->l * m.lmlt + m.xl;
  here->cgso = p->cgso;
  here->cgdo = p->cgdo;

  if (here->rbodymod != 0) {
    // A resistance under 1 milliohm becomes 1e3 mho, which also avoids dividing by 0. Otherwise
    // gbmin is added: 50 ohm gives 0.02 mho plus gbmin.
    auto g = [&m](double r) { return r < 1.0e-3 ? 1.0e3 : 1.0 / r + m.gbmin; };
    here->grbdb = g(here->rbdb);
    here->grbpb = g(here->rbpb);
    here->grbps = g(here->rbps);
    here->grbsb = g(here->rbsb);
    here->grbpd = g(here->rbpd);
  }

  // With rshg = 0.1, xgw = 0, weffCJ = 3 um, ngcon = 1, lnew - xgl = 0.1 um and nf = 1 this is 0.1
  // * 1 um / 0.1 um = 1 ohm; two fingers halve it.
  const double rgate =
      m.rshg * (m.xgw + p->weffCJ / 3.0 / m.ngcon) / ((lnew - m.xgl) * m.ngcon * here->nf);
  if (rgate > 0.0) {
    here->grgeltd = 1.0 / rgate;
  } else {
    // The fallback is stored whatever rgatemod is, but the warning appears only when the gate
    // resistance is in use.
    here->grgeltd = 1.0e3;
    if (here->rgatemod != 0) BSIMprintf("Warning: The gate conductance reset to 1.0e3 mho.\n");
  }

  const double dmcg = m.dmcg - m.dmcgt, dmci = m.dmci, dmdg = m.dmdg - m.dmcgt;
  // One call per value not given, each keeping only its own output (an
  // unmatched GEO code leaves the value as it was).
  auto geometry = [&](double B4perimArea::*field, double& out) {
    B4perimArea pa{here->Pseff, here->Pdeff, here->Aseff, here->Adeff};
    if (BSIM4perimArea(here->nf, here->geomod, here->min, p->weffCJ, dmcg, dmci, dmdg, &pa)) out = pa.*field;
  };
  if (here->given & B4I_PS) {
    // With permod other than 0 the given perimeter includes the gate edge, which is removed
    // because the saturation current counts it separately: ps = 10 um, weffCJ = 1 um and nf = 2
    // leave 8 um.
    here->Pseff = m.permod == 0 ? here->ps : here->ps - p->weffCJ * here->nf;
  } else {
    geometry(&B4perimArea::Ps, here->Pseff);
  }
  if (here->given & B4I_PD) {
    here->Pdeff = m.permod == 0 ? here->pd : here->pd - p->weffCJ * here->nf;
  } else {
    geometry(&B4perimArea::Pd, here->Pdeff);
  }
  if (here->given & B4I_AS) {
    here->Aseff = here->as;
  } else {
    geometry(&B4perimArea::As, here->Aseff);
  }
  if (here->given & B4I_AD) {
    here->Adeff = here->ad;
  } else {
    geometry(&B4perimArea::Ad, here->Adeff);
  }

  here->sourceConductance = seriesConductance(model, here, true);
  here->drainConductance = seriesConductance(model, here, false);

  const double nvtms = m.vtm * m.njs;
  // A junction with neither area nor perimeter gets a fixed small current. Otherwise the bottom,
  // sidewall and gate-edge parts add up, the last over weffCJ for each of the nf fingers.
  double isat = (here->Aseff <= 0.0 && here->Pseff <= 0.0)
                    ? 1.0e-14
                    : here->Aseff * m.SjctTempSatCurDensity + here->Pseff * m.SjctSidewallTempSatCurDensity +
                          p->weffCJ * here->nf * m.SjctGateSidewallTempSatCurDensity;
  // isat is a divisor in the limit formulas, so at 0 the call is skipped and the instance's limit
  // fields are not written.
  if (isat > 0.0) {
    BSIM4diodeLimits(model, nvtms, isat, m.ijthsfwd, m.ijthsrev, m.xjbvs, m.bvs,
                     "Warning: ijthsrev too small and set to 10 times IsbSat.\n", &here->XExpBVS, &here->vjsmFwd,
                     &here->IVjsmFwd, &here->SslpFwd, &here->vjsmRev, &here->IVjsmRev, &here->SslpRev);
  }
  const double nvtmd = m.vtm * m.njd;
  isat = (here->Adeff <= 0.0 && here->Pdeff <= 0.0)
             ? 1.0e-14
             : here->Adeff * m.DjctTempSatCurDensity + here->Pdeff * m.DjctSidewallTempSatCurDensity +
                   p->weffCJ * here->nf * m.DjctGateSidewallTempSatCurDensity;
  if (isat > 0.0) {
    BSIM4diodeLimits(model, nvtmd, isat, m.ijthdfwd, m.ijthdrev, m.xjbvd, m.bvd,
                     "Warning: ijthdrev too small and set to 10 times IdbSat.\n", &here->XExpBVD, &here->vjdmFwd,
                     &here->IVjdmFwd, &here->DslpFwd, &here->vjdmRev, &here->IVjdmRev, &here->DslpRev);
  }

  // The verdict doubles as the message severity: 0 is silent, 2 reports and aborts the pass, and
  // another value reports and carries on.
  const int verdict = BSIM4checkModel(model, here, circuit);
  if (verdict != 0) {
    const char* names[] = {model->name, here->name};
    BSIMengineMessage(verdict, " during BSIM4.2.1 parameter checking for model: %s in device: %s", names);
    if (verdict == 2) return ERR_BAD_PARAM;
  }
  return OK;
}

}  // namespace

// Solves isat * (e - xExpBV/e + xExpBV - 1) = ijth for e = exp(V/nvtm). This is the quadratic e^2
// - tb * e - xExpBV = 0, whose positive root is taken. With xExpBV = 0 it reduces to e = 1 +
// ijth/isat: ijth = 0.1, isat = 1e-14 and nvtm = 0.02585 give about 0.774 V.
double BSIM4junctionLimit(double nvtm, double ijth, double isat, double xExpBV) {
  const double tb = 1.0 + ijth / isat - xExpBV;
  return nvtm * std::log(0.5 * (tb + std::sqrt(tb * tb + 4.0 * xExpBV)));
}

// Which outputs are written depends on diomod: 0 sets just the breakdown factor, 1 the forward
// voltage and current, 2 all seven. An unknown diomod prints a message and writes none of them.
void BSIM4diodeLimits(const BSIM4model* model, double nvtm, double isat, double ijthFwd, double ijthRev,
                      double xjbv, double bv, const char* revWarning, double* xExpBV, double* vjmFwd,
                      double* ivjmFwd, double* slpFwd, double* vjmRev, double* ivjmRev, double* slpRev) {
  // Past the threshold the exponential is replaced by its fixed minimum, so a large bv/nvtm cannot
  // underflow to 0.
  auto breakdown = [&] { *xExpBV = bv / nvtm > kB4ExpThreshold ? xjbv * kB4MinExp : xjbv * std::exp(-bv / nvtm); };
  switch (model->diomod) {
    case 0: breakdown(); break;
    // Breakdown is left out by passing 0. The exponential at the limit is 1 + ijthFwd/isat, so the
    // stored current is isat + ijthFwd.
    case 1:
      *vjmFwd = BSIM4junctionLimit(nvtm, ijthFwd, isat, 0.0);
      *ivjmFwd = isat * std::exp(*vjmFwd / nvtm);
      break;
    case 2: {
      breakdown();
      *vjmFwd = BSIM4junctionLimit(nvtm, ijthFwd, isat, *xExpBV);
      // By the choice of vjmFwd the current here equals ijthFwd up to rounding, and slpFwd is its
      // derivative with respect to voltage, for a linear continuation beyond the limit.
      const double e = std::exp(*vjmFwd / nvtm);
      *ivjmFwd = isat * (e - *xExpBV / e + *xExpBV - 1.0);
      *slpFwd = isat * (e + *xExpBV / e) / nvtm;
      // The reset to 10 affects this local ratio and leaves the model's ijthRev unchanged, so it
      // can warn again for the next instance.
      double t2 = ijthRev / isat;
      if (t2 < 1.0) {
        t2 = 10.0;
        BSIMeprintf("%s", revWarning);
      }
      *vjmRev = -bv - nvtm * std::log((t2 - 1.0) / xjbv);
      // Inserting vjmRev makes t1 equal t2 - 1, so ivjmRev comes back as isat * t2. With bv = 10,
      // xjbv = 1, nvtm = 0.02585 and t2 = 1e13, vjmRev is about -10.774 V.
      const double t1 = xjbv * std::exp(-(bv + *vjmRev) / nvtm);
      *ivjmRev = isat * (1.0 + t1);
      *slpRev = -isat * t1 / nvtm;
      break;
    }
    default: BSIMprintf("Specified dioMod = %d not matched\n", model->diomod); break;
  }
}

// Each model is finished before its instances, which depend on its corrected parameters and on the
// three values returned. The first error ends the whole pass, leaving the remaining instances and
// models unprocessed.
int BSIM4temp(ModelRecord* models, EngineCircuit* circuit) {
  for (ModelRecord* m = models; m; m = m->nextModel) {
    auto* model = static_cast<BSIM4model*>(m);
    double tRatio = 0.0, vtm0 = 0.0, ni = 0.0;
    if (const int rc = modelTemperature(model, circuit->temperature, &tRatio, &vtm0, &ni)) return rc;
    for (InstanceRecord* i = m->instances; i; i = i->nextInstance) {
      if (const int rc = instanceTemperature(model, static_cast<BSIM4instance*>(i), circuit, tRatio, vtm0, ni))
        return rc;
    }
  }
  return OK;
}
