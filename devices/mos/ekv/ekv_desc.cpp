// Device descriptor of the EKV 2.6 MOSFET (level 55) ("EKV"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor EKVinfo{
    .name = "EKV",
    .description = "EPLF-EKV v2.6 MOSFET model",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x237,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
