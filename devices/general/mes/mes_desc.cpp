// Device descriptor of the GaAs MESFET ("MES"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source"};
const char* const kModelTypes[] = {"pmf", "nmf"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor MESinfo{
    .name = "MES",
    .description = "GaAs MESFET model",
    .terminalCount = 3,
    .terminalNameCount = 3,
    .terminalNames = kTerminals,
    .flags = 0x201,
    .cardLetter = 'b',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
