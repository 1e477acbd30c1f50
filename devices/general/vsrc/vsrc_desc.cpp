// Device descriptor of the independent voltage source ("Vsource"): card
// layout, parameter table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/vsrc/vsrcdefs.h"

#include <iterator>

namespace {

// Binds the voltage source to the simulator as constant data: a parameter table and a descriptor
// holding the routines. A keyword in the table gives an id, and VSRCparam or VSRCask switches on
// that id to reach the field in the instance's settings. The analysis slots point to routines that
// work on the same instance records, whose size the descriptor also states.
const char* const kTerminals[] = {"V+", "V-"};
// Equals VSRC_DC, so a card such as "v1 1 0 5" sets the same field as "dc 5"; renumbering that id
// means changing this too.
const int kUnlabeled = 1;  // id set by a bare value on the card

// "sin" and "sine" share one id and so behave alike. An id needs a case in VSRCparam to be set and
// one in VSRCask to be read, otherwise the routine returns ERR_BAD_PARAM: "i" can only be read,
// "distof1" only set.
const ParameterDescriptor kInstanceParams[] = {
    {"dc", VSRC_DC, 0x23004, "D.C. source value", UNITS_VOLT},
    {"acmag", VSRC_AC_MAG, 0xa3004, "A.C. Magnitude", UNITS_VOLT},
    {"acphase", VSRC_AC_PHASE, 0x2083004, "A.C. Phase", UNITS_DEGREE},
    {"i", VSRC_CURRENT, 0x1004, "Voltage source current", UNITS_AMP},
    {"p", VSRC_POWER, 0x1004, "Instantaneous power", UNITS_WATT},
    {"ac", VSRC_AC, 0xa004, "AC magnitude, phase vector", UNITS_NONE},
    {"pulse", VSRC_PULSE, 0x200a004, "Pulse description", UNITS_NONE},
    {"sine", VSRC_SINE, 0x200a004, "Sinusoidal source description", UNITS_NONE},
    {"sin", VSRC_SINE, 0x200a004, "Sinusoidal source description", UNITS_NONE},
    {"exp", VSRC_EXP, 0x200a004, "Exponential source description", UNITS_NONE},
    {"pwl", VSRC_PWL, 0x200a004, "Piecewise linear description", UNITS_NONE},
    {"sffm", VSRC_SFFM, 0x200a004, "Single freq. FM descripton", UNITS_NONE},
    {"acreal", VSRC_AC_REAL, 0x2001004, "AC real part", UNITS_VOLT},
    {"acimag", VSRC_AC_IMAG, 0x2001004, "AC imaginary part", UNITS_VOLT},
    {"pos_node", VSRC_POS_NODE, 0x2001010, "Positive node of source", UNITS_NONE},
    {"neg_node", VSRC_NEG_NODE, 0x2001010, "Negative node of source", UNITS_NONE},
    {"function", VSRC_FCN_TYPE, 0x2001002, "Function of the source", UNITS_NONE},
    {"order", VSRC_FCN_ORDER, 0x2001002, "Order of the source function", UNITS_NONE},
    {"coeffs", VSRC_FCN_COEFFS, 0x2009004, "Coefficients for the function", UNITS_NONE},
    {"distof1", VSRC_D_F1, 0x200a004, "f1 input for distortion", UNITS_NONE},
    {"distof2", VSRC_D_F2, 0x200a004, "f2 input for distortion", UNITS_NONE},
};

}  // namespace

// Designated initializers must follow the order in which DeviceDescriptor declares its members.
const DeviceDescriptor VSRCinfo{
    .name = "Vsource",
    .description = "Independent voltage source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'v',
    .unlabeledParam = &kUnlabeled,
    .param = VSRCparam,
    .load = VSRCload,
    .setup = VSRCsetup,
    .unsetup = VSRCunsetup,
    .pzSetup = VSRCpzSetup,
    .temp = VSRCtemp,
    .trunc = VSRCtrunc,
    .findBranch = VSRCfindBranch,
    .acLoad = VSRCacLoad,
    .accept = VSRCaccept,
    .destroy = VSRCdestroy,
    .ask = VSRCask,
    .pzLoad = VSRCpzLoad,
    .instanceSize = sizeof(VSRCinstance),
    .modelSize = sizeof(VSRCmodel),
};
