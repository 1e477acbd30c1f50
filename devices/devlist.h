// The built-in device list: the 33 device types in their fixed order (the
// index of each is its device-type index) and the routine that installs the
// list in the kernel at start-up.
//
// The order matters: the inductor stands before the mutual inductor, whose
// set-up reads the inductors' branches; of two types sharing a name ("Switch",
// "CSwitch", "BSIM4.2") a lookup by name finds the first.
#pragma once

#include "kernel/descriptors.h"

inline constexpr int kBuiltinDeviceCount = 33;

// Descriptors, in list order (defined in each device's descriptor file).
extern const DeviceDescriptor ASRCinfo;  // 0 "ASRC"
extern const DeviceDescriptor BJTinfo;  // 1 "BJT"
extern const DeviceDescriptor CAPinfo;  // 2 "Capacitor"
extern const DeviceDescriptor CCCSinfo;  // 3 "CCCS"
extern const DeviceDescriptor CCVSinfo;  // 4 "CCVS"
extern const DeviceDescriptor CSWinfo;  // 5 "CSwitch"
extern const DeviceDescriptor ISWinfo;  // 6 "CSwitch"
extern const DeviceDescriptor DIOinfo;  // 7 "Diode"
extern const DeviceDescriptor INDinfo;  // 8 "Inductor"
extern const DeviceDescriptor MUTinfo;  // 9 "mutual"
extern const DeviceDescriptor ISRCinfo;  // 10 "Isource"
extern const DeviceDescriptor JFETinfo;  // 11 "JFET"
extern const DeviceDescriptor MESinfo;  // 12 "MES"
extern const DeviceDescriptor MOS1info;  // 13 "Mos1"
extern const DeviceDescriptor MOS2info;  // 14 "Mos2"
extern const DeviceDescriptor MOS3info;  // 15 "Mos3"
extern const DeviceDescriptor BSIM1info;  // 16 "BSIM1"
extern const DeviceDescriptor BSIM2info;  // 17 "BSIM2"
extern const DeviceDescriptor BSIM3v324info;  // 18 "BSIM3v3.2.4"
extern const DeviceDescriptor BSIM3v322info;  // 19 "BSIM3v3.2.2"
extern const DeviceDescriptor BSIM4v421info;  // 20 "BSIM4.2"
extern const DeviceDescriptor BSIM4v42info;  // 21 "BSIM4.2"
extern const DeviceDescriptor EKVinfo;  // 22 "EKV"
extern const DeviceDescriptor MOS6info;  // 23 "Mos6"
extern const DeviceDescriptor RESinfo;  // 24 "Resistor"
extern const DeviceDescriptor SWinfo;  // 25 "Switch"
extern const DeviceDescriptor VSWinfo;  // 26 "Switch"
extern const DeviceDescriptor TRAinfo;  // 27 "Tranline"
extern const DeviceDescriptor LTRAinfo;  // 28 "LTRA"
extern const DeviceDescriptor VCCSinfo;  // 29 "VCCS"
extern const DeviceDescriptor VCVSinfo;  // 30 "VCVS"
extern const DeviceDescriptor VSRCinfo;  // 31 "Vsource"
extern const DeviceDescriptor FFinfo;  // 32 "Digital1.0"

// The ordered list of the built-in descriptors (kBuiltinDeviceCount entries).
const DeviceDescriptor* const* DEVbuiltinList();

// Installs the built-in list as the kernel's device list (CKTsetDeviceList).
[[nodiscard]] int DEVinstallBuiltins();
