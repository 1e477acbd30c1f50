// The BSIM3 channel evaluation at one oriented bias: drain and substrate
// currents with their conductances and the intermediate values the load keeps.
#pragma once

#include "devices/bsim3/b3defs.h"

struct BSIM3channel {
  double Vbseff, dVbseff_dVb;
  double Vth, thetavth, ueff, Vdsat, Rds, Vgsteff, Vdseff, Abulk, AbovVgst2Vtm;
  double Ids, gm, gds, gmbs;     // dIds/dVgs, dIds/dVds, dIds/dVbs
  double isub, gbgs, gbds, gbbs; // substrate current and its partials
};

// Vds >= 0 (drain and source already exchanged for a reverse device); the
// voltages in the n-channel sense; temperature in kelvin.
void BSIM3evalChannel(const BSIM3model* model, const BSIM3sizeDependParam* p, double Vds, double Vgs, double Vbs,
                      double temperature, BSIM3channel* out);
