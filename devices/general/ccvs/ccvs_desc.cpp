// Device descriptor of the current-controlled voltage source ("CCVS"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"H+", "H-"};
const int kUnlabeled = 1;  // id set by a bare value on the card
const int kControls[] = {2};  // ids receiving the controlling device names

}  // namespace

const DeviceDescriptor CCVSinfo{
    .name = "CCVS",
    .description = "Linear current controlled voltage source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'h',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 1,
    .controlParams = kControls,
};
