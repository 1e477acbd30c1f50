// The MOSFET types of the shared MOS frame (levels 1, 2, 3 and 6, BSIM1,
// BSIM2, EKV), each
// defined in its device's descriptor file. devices/devlist.cpp puts them in
// the list's order; the comment gives each one's index and name there.
#pragma once

#include "kernel/descriptors.h"

extern const DeviceDescriptor MOS1info;  // 13 "Mos1"
extern const DeviceDescriptor MOS2info;  // 14 "Mos2"
extern const DeviceDescriptor MOS3info;  // 15 "Mos3"
extern const DeviceDescriptor BSIM1info;  // 16 "BSIM1"
extern const DeviceDescriptor BSIM2info;  // 17 "BSIM2"
extern const DeviceDescriptor EKVinfo;  // 22 "EKV"
extern const DeviceDescriptor MOS6info;  // 23 "Mos6"
