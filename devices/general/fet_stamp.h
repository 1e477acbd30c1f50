// Small-signal stamp shared by the junction and Schottky-gate FETs (JFET and
// MESFET): drain and source series conductances, the channel's gm and gds,
// and the two gate admittances (conductance ggs/ggd on the real part,
// susceptance xgs/xgd on the imaginary part). The instance record supplies
// the complex element slots by the same names in both devices.
#pragma once

template <class Instance>
void FETstampSmallSignal(Instance* here, double gdpr, double gspr, double gm, double gds, double ggs, double ggd,
                         double xgs, double xgd) {
  here->drainDrain[0] += gdpr;
  here->gateGate[0] += ggd + ggs;
  here->sourceSource[0] += gspr;
  here->drainPrimeDrainPrime[0] += gdpr + gds + ggd;
  here->sourcePrimeSourcePrime[0] += gspr + gds + gm + ggs;
  here->drainDrainPrime[0] -= gdpr;
  here->gateDrainPrime[0] -= ggd;
  here->gateSourcePrime[0] -= ggs;
  here->sourceSourcePrime[0] -= gspr;
  here->drainPrimeDrain[0] -= gdpr;
  here->drainPrimeGate[0] += gm - ggd;
  here->drainPrimeSourcePrime[0] -= gds + gm;
  here->sourcePrimeGate[0] -= ggs + gm;
  here->sourcePrimeSource[0] -= gspr;
  here->sourcePrimeDrainPrime[0] -= gds;
  here->gateGate[1] += xgs + xgd;
  here->drainPrimeDrainPrime[1] += xgd;
  here->sourcePrimeSourcePrime[1] += xgs;
  here->gateDrainPrime[1] -= xgd;
  here->gateSourcePrime[1] -= xgs;
  here->drainPrimeGate[1] -= xgd;
  here->sourcePrimeGate[1] -= xgs;
}
