// Device descriptor of the junction diode ("Diode"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"D+", "D-"};
const char* const kModelTypes[] = {"d"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor DIOinfo{
    .name = "Diode",
    .description = "Junction Diode model",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 'd',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
};
