// Device descriptor of the lossless transmission line ("Tranline"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"P1+", "P1-", "P2+", "P2-"};

}  // namespace

const DeviceDescriptor TRAinfo{
    .name = "Tranline",
    .description = "Lossless transmission line",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x400,
    .cardLetter = 't',
};
