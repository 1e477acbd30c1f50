// Device descriptor of the resistor ("Resistor"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"R+", "R-"};
const char* const kModelTypes[] = {"r", "res"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor RESinfo{
    .name = "Resistor",
    .description = "Simple linear resistor",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0x400,
    .cardLetter = 'r',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
