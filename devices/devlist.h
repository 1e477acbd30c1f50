// The built-in device list: the 33 device types in their fixed order (the
// index of each is its device-type index) and the routine that installs the
// list in the kernel at start-up.
//
// The order matters: the inductor stands before the mutual inductor, whose
// set-up reads the inductors' branches; of two types sharing a name ("Switch",
// "CSwitch", "BSIM4.2") a lookup by name finds the first.
#pragma once

// The descriptors are declared by each family's header (the comment beside
// each gives its index and name) and defined in each device's descriptor file.
#include "devices/bsim3/bsim3_devices.h"
#include "devices/bsim4/bsim4_devices.h"
#include "devices/general/general_devices.h"
#include "devices/mos/mos_devices.h"
#include "kernel/descriptors.h"

inline constexpr int kBuiltinDeviceCount = 33;

// The ordered list of the built-in descriptors (kBuiltinDeviceCount entries).
const DeviceDescriptor* const* DEVbuiltinList();

// Installs the built-in list as the kernel's device list (CKTsetDeviceList).
[[nodiscard]] int DEVinstallBuiltins();
