// The BSIM3 channel evaluation at one oriented bias: drain and substrate
// currents with their conductances and the intermediate values the load keeps.
#pragma once

#include "devices/bsim3/b3defs.h"
#include "devices/bsim_shared/dual.h"

struct BSIM3channel {
  double Vbseff, dVbseff_dVb;
  double thetavth, ueff, Vdsat, Rds, Vgsteff, Vdseff, Abulk, AbovVgst2Vtm;
  double Ids, gm, gds, gmbs;     // dIds/dVgs, dIds/dVds, dIds/dVbs
  double isub, gbgs, gbds, gbbs; // substrate current and its partials
  // Intermediate values the charge models start from, with their partials
  // with respect to Vgs, Vds and Vbseff.
  BSIMdual Phis, sqrtPhis, Vth, n, Vgs_eff, Abulk0;
};

// Vds >= 0 (drain and source already exchanged for a reverse device); the
// voltages in the n-channel sense; temperature in kelvin.
void BSIM3evalChannel(const BSIM3model* model, const BSIM3sizeDependParam* p, double Vds, double Vgs, double Vbs,
                      double temperature, BSIM3channel* out);

// The intrinsic charges of one oriented bias (the charge model the model's
// capmod selects, the partition its xpart selects) and their capacitances,
// each cXYb the derivative of charge X with respect to terminal Y's voltage
// with the bulk as reference. `c` is the channel evaluation at the same bias.
// false (nothing written) for a capmod other than 0 to 3.
struct BSIM3charges {
  double qgate, qbulk, qdrn, qinv;
  double cggb, cgdb, cgsb, cbgb, cbdb, cbsb, cdgb, cddb, cdsb;
};
bool BSIM3evalCharges(const BSIM3model* model, const BSIM3sizeDependParam* p, double Vds, double Vbs,
                      const BSIM3channel& c, BSIM3charges* out);
