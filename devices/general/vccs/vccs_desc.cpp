// Device descriptor of the voltage-controlled current source ("VCCS"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"V+", "V-", "VC+", "VC-"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor VCCSinfo{
    .name = "VCCS",
    .description = "Voltage controlled current source",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'g',
    .unlabeledParam = &kUnlabeled,
};
