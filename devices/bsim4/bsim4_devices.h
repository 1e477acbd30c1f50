// The BSIM4 types (the two "BSIM4.2" entries), each
// defined in its device's descriptor file. devices/devlist.cpp puts them in
// the list's order; the comment gives each one's index and name there.
#pragma once

#include "kernel/descriptors.h"

extern const DeviceDescriptor BSIM4v421info;  // 20 "BSIM4.2"
extern const DeviceDescriptor BSIM4v42info;  // 21 "BSIM4.2"
