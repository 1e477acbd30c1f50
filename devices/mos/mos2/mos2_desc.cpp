// Device descriptor of the level 2 MOSFET ("Mos2"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor MOS2info{
    .name = "Mos2",
    .description = "Level 2 MOSfet model with Meyer capacitance model",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x202,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
