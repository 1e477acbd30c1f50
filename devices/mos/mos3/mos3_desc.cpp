// Device descriptor of the level 3 MOSFET ("Mos3"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor MOS3info{
    .name = "Mos3",
    .description = "Level 3 MOSfet model with Meyer capacitance model",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x203,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
