// Device descriptor of the voltage-controlled current source ("VCCS"): card
// layout, parameter table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/vccs/vccsdefs.h"

#include <iterator>

namespace {

// Describes the voltage-controlled current source to the simulator as constant tables: terminal
// names, parameters and the routines to call. The descriptor at the end ties them together, and
// the terminal names stand in the order in which the routines index `terminals`.
const char* const kTerminals[] = {"V+", "V-", "VC+", "VC-"};
// Must stay equal to VCCS_GAIN, so that a bare value on the card sets the gain.
const int kUnlabeled = 1;  // id set by a bare value on the card

// "ic" is listed, yet VCCSparam answers it with ERR_BAD_PARAM.
const ParameterDescriptor kInstanceParams[] = {
    {"gain", VCCS_GAIN, 0x3004, "Transconductance of source (gain)", UNITS_MHO},
    {"i", VCCS_CURRENT, 0x1004, "Output current", UNITS_AMP},
    {"v", VCCS_VOLTS, 0x1004, "Voltage across output", UNITS_VOLT},
    {"p", VCCS_POWER, 0x1004, "Power", UNITS_WATT},
    {"ic", VCCS_IC, 0x2004, "Initial condition of controlling source", UNITS_NONE},
    {"pos_node", VCCS_POS_NODE, 0x1010, "Positive node of source", UNITS_NONE},
    {"neg_node", VCCS_NEG_NODE, 0x1010, "Negative node of source", UNITS_NONE},
    {"cont_p_node", VCCS_CONT_P_NODE, 0x1010, "Positive control node", UNITS_NONE},
    {"cont_n_node", VCCS_CONT_N_NODE, 0x1010, "Negative control node", UNITS_NONE},
};

}  // namespace

// One load routine serves both `load` and `acLoad` because the stamp is real and the same in each.
// No `unsetup` is named, since VCCSsetup makes no equation that would have to be removed.
const DeviceDescriptor VCCSinfo{
    .name = "VCCS",
    .description = "Voltage controlled current source",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'g',
    .unlabeledParam = &kUnlabeled,
    .param = VCCSparam,
    .load = VCCSload,
    .setup = VCCSsetup,
    .pzSetup = VCCSsetup,
    .acLoad = VCCSload,
    .destroy = VCCSdestroy,
    .ask = VCCSask,
    .pzLoad = VCCSpzLoad,
    .instanceSize = sizeof(VCCSinstance),
    .modelSize = sizeof(VCCSmodel),
};
