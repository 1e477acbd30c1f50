// Device descriptor of the voltage-controlled linear switch ("Switch"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"S+", "S-", "SC+", "SC-"};
const char* const kModelTypes[] = {"vswitch"};

}  // namespace

const DeviceDescriptor VSWinfo{
    .name = "Switch",
    .description = "Linear voltage controlled switch",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 's',
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
};
