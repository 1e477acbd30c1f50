// Device descriptor of the behavioural (arbitrary) source ("ASRC"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"src+", "src-"};
const int kUnlabeled = 0;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor ASRCinfo{
    .name = "ASRC",
    .description = "Arbitrary Source ",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'a',
    .unlabeledParam = &kUnlabeled,
};
