// Device descriptor of the bipolar junction transistor ("BJT"): card layout and routine slots.
#include "devices/devlist.h"

namespace {

const char* const kTerminals[] = {"collector", "base", "emitter", "substrate"};
const char* const kModelTypes[] = {"npn", "pnp"};
const int kUnlabeled = 1;  // id set by a bare value on the card

}  // namespace

const DeviceDescriptor BJTinfo{
    .name = "BJT",
    .description = "Bipolar Junction Transistor",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .flags = 0x1200,
    .cardLetter = 'q',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
};
