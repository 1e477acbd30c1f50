// Device descriptor of the mutual inductor ("mutual"): card layout,
// parameter table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/mut/mutdefs.h"

#include <iterator>

namespace {

const int kUnlabeled = MUT_M;                // id set by a bare value on the card
const int kControls[] = {MUT_IND1, MUT_IND2};  // ids receiving the controlling device names

const ParameterDescriptor kInstanceParams[] = {
    {"k", MUT_COEFF, 0x63004, "Coupling Coefficient", UNITS_NONE},
    {"coefficient", MUT_COEFF, 0x13004, "", UNITS_NONE},
    {"m", MUT_M, 0x13004, "Mutual inductance", UNITS_HENRY},
    {"inductor1", MUT_IND1, 0x3040, "First coupled inductor", UNITS_NONE},
    {"inductor2", MUT_IND2, 0x3040, "Second coupled inductor", UNITS_NONE},
};

}  // namespace

const DeviceDescriptor MUTinfo{
    .name = "mutual",
    .description = "Mutual inductors",
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'k',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 2,
    .controlParams = kControls,
    .param = MUTparam,
    .setup = MUTsetup,
    .pzSetup = MUTsetup,
    .acLoad = MUTacLoad,
    .destroy = MUTdestroy,
    .ask = MUTask,
    .pzLoad = MUTpzLoad,
    .instanceSize = sizeof(MUTinstance),
    .modelSize = sizeof(MUTmodel),
};
