// Device descriptor of the voltage-controlled voltage source ("VCVS"): card
// layout, parameter table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/vcvs/vcvsdefs.h"

#include <iterator>

namespace {

// Describes the voltage-controlled voltage source to the simulator as constant tables: terminal
// names, parameters and the routines to call. The names follow the order in which the routines
// index `terminals`, output pair first and controlling pair second.
const char* const kTerminals[] = {"V+", "V-", "VC+", "VC-"};
// Must stay equal to VCVS_GAIN, so that a bare value on the card sets the gain.
const int kUnlabeled = 1;  // id set by a bare value on the card

const ParameterDescriptor kInstanceParams[] = {
    {"gain", VCVS_GAIN, 0x3004, "Voltage gain", UNITS_NONE},
    {"i", VCVS_CURRENT, 0x1004, "Output current", UNITS_AMP},
    {"v", VCVS_VOLTS, 0x1004, "Output voltage", UNITS_VOLT},
    {"p", VCVS_POWER, 0x1004, "Power", UNITS_WATT},
    {"ic", VCVS_IC, 0x2004, "Initial condition of source", UNITS_NONE},
    {"pos_node", VCVS_POS_NODE, 0x1010, "Positive node of source", UNITS_NONE},
    {"neg_node", VCVS_NEG_NODE, 0x1010, "Negative node of source", UNITS_NONE},
    {"cont_p_node", VCVS_CONT_P_NODE, 0x1010, "Positive control node", UNITS_NONE},
    {"cont_n_node", VCVS_CONT_N_NODE, 0x1010, "Negative control node", UNITS_NONE},
};

}  // namespace

// `findBranch` lets another device ask for this source's branch equation by name, and `unsetup`
// removes that equation again. The load routine is shared by `load` and `acLoad` because the stamp
// is real and does not depend on frequency.
const DeviceDescriptor VCVSinfo{
    .name = "VCVS",
    .description = "Voltage controlled voltage source",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'e',
    .unlabeledParam = &kUnlabeled,
    .param = VCVSparam,
    .load = VCVSload,
    .setup = VCVSsetup,
    .unsetup = VCVSunsetup,
    .pzSetup = VCVSsetup,
    .findBranch = VCVSfindBranch,
    .acLoad = VCVSload,
    .destroy = VCVSdestroy,
    .ask = VCVSask,
    .pzLoad = VCVSpzLoad,
    .instanceSize = sizeof(VCVSinstance),
    .modelSize = sizeof(VCVSmodel),
};
