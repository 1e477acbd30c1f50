// Device descriptors of the BSIM4 model: two entries of the device list (model
// levels 14 and 54) that share every routine and both parameter tables.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

}  // namespace

const DeviceDescriptor BSIM4v421info{
    .name = "BSIM4.2",
    .description = "Berkeley Short Channel IGFET Model-4.2.1",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x20e,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};

const DeviceDescriptor BSIM4v42info{
    .name = "BSIM4.2",
    .description = "Berkeley Short Channel IGFET Model-4.2",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x236,
    .cardLetter = 'm',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
