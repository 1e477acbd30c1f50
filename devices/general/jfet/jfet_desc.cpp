// Device descriptor of the junction field-effect transistor ("JFET"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source"};
const char* const kModelTypes[] = {"njf", "pjf"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor JFETinfo{
    .name = "JFET",
    .description = "Junction Field effect transistor",
    .terminalCount = 3,
    .terminalNameCount = 3,
    .terminalNames = kTerminals,
    .flags = 0x201,
    .cardLetter = 'j',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
