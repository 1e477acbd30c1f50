// Device descriptor of the BSIM1 MOSFET (level 4) ("BSIM1"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor BSIM1info{
    .name = "BSIM1",
    .description = "Berkeley Short Channel IGFET Model",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x204,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
