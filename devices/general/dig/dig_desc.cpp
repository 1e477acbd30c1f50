// Device descriptor of the digital primitive (flip-flops, latches, gates, multiplexer, comparator) ("Digital1.0"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"CLK or A", "D or B", "RST or C", "SET or D", "TRISTATE or K", "Q", "POS", "NEG"};
const char* const kModelTypes[] = {"dff", "dsync", "jkff", "jksync", "latch", "logic", "exor", "andor", "mux", "comp"};

}  // namespace

const DeviceDescriptor FFinfo{
    .name = "Digital1.0",
    .description = "Digital Model. Flip Flop or logic",
    .terminalCount = 8,
    .terminalNameCount = 8,
    .terminalNames = kTerminals,
    .flags = 0x200,
    .cardLetter = 'u',
    .modelTypeCount = 10,
    .modelTypes = kModelTypes,
};
