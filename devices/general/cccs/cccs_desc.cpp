// Device descriptor of the current-controlled current source ("CCCS"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"F+", "F-"};
const int kUnlabeled = 1;  // id set by a bare value on the card
const int kControls[] = {2};  // ids receiving the controlling device names

}  // namespace

const DeviceDescriptor CCCSinfo{
    .name = "CCCS",
    .description = "Current controlled current source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'f',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 1,
    .controlParams = kControls,
};
