// Device descriptor of the independent current source ("Isource"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"I+", "I-"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor ISRCinfo{
    .name = "Isource",
    .description = "Independent current source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'i',
    .unlabeledParam = &kUnlabeled,
};
