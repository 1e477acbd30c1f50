// Device descriptor of the capacitor ("Capacitor"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"C+", "C-"};
const char* const kModelTypes[] = {"c", "cap"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor CAPinfo{
    .name = "Capacitor",
    .description = "Fixed capacitor",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0x400,
    .cardLetter = 'c',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
