// The BSIM3 types (versions 3.2.4 and 3.2.2), each
// defined in its device's descriptor file. devices/devlist.cpp puts them in
// the list's order; the comment gives each one's index and name there.
#pragma once

#include "kernel/descriptors.h"

extern const DeviceDescriptor BSIM3v324info;  // 18 "BSIM3v3.2.4"
extern const DeviceDescriptor BSIM3v322info;  // 19 "BSIM3v3.2.2"
