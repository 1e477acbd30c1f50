// Device descriptor of the current-controlled linear switch ("CSwitch"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"W+", "W-"};
const char* const kModelTypes[] = {"iswitch"};
const int kControls[] = {1};  // ids receiving the controlling device names

}  // namespace

const DeviceDescriptor ISWinfo{
    .name = "CSwitch",
    .description = "Current controlled linear switch",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 'w',
    .controlCount = 1,
    .controlParams = kControls,
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
};
