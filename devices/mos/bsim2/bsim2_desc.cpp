// Device descriptor of the BSIM2 MOSFET (level 5) ("BSIM2"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor BSIM2info{
    .name = "BSIM2",
    .description = "Berkeley Short Channel IGFET Level 2",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x205,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
