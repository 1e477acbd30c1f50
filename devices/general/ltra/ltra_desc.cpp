// Device descriptor of the lossy transmission line ("LTRA"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"P1+", "P1-", "P2+", "P2-"};
const char* const kModelTypes[] = {"ltra", "trn"};

}  // namespace

const DeviceDescriptor LTRAinfo{
    .name = "LTRA",
    .description = "Lossy transmission line",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 't',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
