// Device descriptor of the inductor ("Inductor"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"L+", "L-"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor INDinfo{
    .name = "Inductor",
    .description = "Inductors",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'l',
    .unlabeledParam = &kUnlabeled,
};
