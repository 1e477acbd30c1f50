// Device descriptor of the voltage-controlled voltage source ("VCVS"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"V+", "V-", "VC+", "VC-"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor VCVSinfo{
    .name = "VCVS",
    .description = "Voltage controlled voltage source",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0,
    .cardLetter = 'e',
    .unlabeledParam = &kUnlabeled,
};
