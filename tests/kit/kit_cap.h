// Kit capacitor for driver tests: a linear capacitance c (farads) between
// terminals 0 and 1, integrated with the kernel's NIintegrateState, with an
// initial voltage used under "uic" and a truncation-error trunc routine.
// It is not in the kit's own list: a test builds a list that holds it
// (kitCapacitor()) and adds instances with addKitCapacitor.
#pragma once

#include "kernel/circuit.h"
#include "kernel/descriptors.h"

namespace kit {

struct KitC : InstanceRecord {
  double c;
  double ic;    // initial voltage (terminal 0 minus terminal 1) under RUN_UIC
  double *pp, *pn, *np, *nn;
};

// The descriptor ("KitC"): setup, load, acLoad, trunc, destroy.
const DeviceDescriptor& kitCapacitor();

// Appends a capacitor instance to the circuit's model list of `typeIndex`
// (where the test placed kitCapacitor() in its device list).
KitC* addKitCapacitor(EngineCircuit* circuit, int typeIndex, const char* name, int a, int b, double c);

}  // namespace kit
