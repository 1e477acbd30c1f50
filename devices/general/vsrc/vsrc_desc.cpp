// Device descriptor of the independent voltage source ("Vsource"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"V+", "V-"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor VSRCinfo{
    .name = "Vsource",
    .description = "Independent voltage source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'v',
    .unlabeledParam = &kUnlabeled,
};
