// Device descriptor of the voltage-controlled switch with hysteresis ("Switch"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"S+", "S-", "SC+", "SC-"};
const char* const kModelTypes[] = {"sw"};

}  // namespace

const DeviceDescriptor SWinfo{
    .name = "Switch",
    .description = "Voltage controlled switch with Hysteresis",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 's',
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
};
