// Device descriptors of the BSIM3 model: two entries of the device list (model
// levels 8 and 49) that share every routine and both parameter tables.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor BSIM3v324info{
    .name = "BSIM3v3.2.4",
    .description = "Berkeley Short Channel IGFET Model Version-3.2.4",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x208,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};

const DeviceDescriptor BSIM3v322info{
    .name = "BSIM3v3.2.2",
    .description = "Berkeley Short Channel IGFET Model Version-3.2.2",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x231,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
