// Device descriptor of the independent current source ("Isource"): card
// layout, parameter table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/isrc/isrcdefs.h"

#include <iterator>

namespace {

// The order fixes the sign: positive current enters at I+ and leaves the source at I-.
const char* const kTerminals[] = {"I+", "I-"};
// Must match ISRC_DC, so that a bare 5 on the card means a DC value of 5 A.
const int kUnlabeled = 1;  // id set by a bare value on the card

// The 22 rows cover 20 ids, since "dc" and "c" share ISRC_DC and "sine" and "sin" share ISRC_SINE.
// Aliases carry their own flag word, which differs between "dc" and "c". Rows need not follow id
// order, but the ids must be this device's own: the voltage source numbers its parameters
// differently.
const ParameterDescriptor kInstanceParams[] = {
    {"dc", ISRC_DC, 0x23004, "DC value of source", UNITS_AMP},
    {"acmag", ISRC_AC_MAG, 0xa3004, "AC magnitude", UNITS_AMP},
    {"acphase", ISRC_AC_PHASE, 0x2083004, "AC phase", UNITS_DEGREE},
    {"pulse", ISRC_PULSE, 0x200a004, "Pulse description", UNITS_NONE},
    {"sine", ISRC_SINE, 0x200a004, "Sinusoidal source description", UNITS_NONE},
    {"sin", ISRC_SINE, 0x200a004, "Sinusoidal source description", UNITS_NONE},
    {"exp", ISRC_EXP, 0x200a004, "Exponential source description", UNITS_NONE},
    {"pwl", ISRC_PWL, 0x200a004, "Piecewise linear description", UNITS_NONE},
    {"sffm", ISRC_SFFM, 0x200a004, "single freq. FM description", UNITS_NONE},
    {"neg_node", ISRC_NEG_NODE, 0x2001010, "Negative node of source", UNITS_NONE},
    {"pos_node", ISRC_POS_NODE, 0x2001010, "Positive node of source", UNITS_NONE},
    {"acreal", ISRC_AC_REAL, 0x2001004, "AC real part", UNITS_AMP},
    {"acimag", ISRC_AC_IMAG, 0x2001004, "AC imaginary part", UNITS_AMP},
    {"function", ISRC_FCN_TYPE, 0x2001002, "Function of the source", UNITS_NONE},
    {"order", ISRC_FCN_ORDER, 0x2001002, "Order of the source function", UNITS_NONE},
    {"coeffs", ISRC_FCN_COEFFS, 0x2009004, "Coefficients of the source", UNITS_NONE},
    {"v", ISRC_VOLTS, 0x1004, "Voltage across the supply", UNITS_VOLT},
    {"p", ISRC_POWER, 0x1004, "Power supplied by the source", UNITS_WATT},
    {"ac", ISRC_AC, 0x200a004, "AC magnitude,phase vector", UNITS_NONE},
    {"c", ISRC_DC, 0x2002004, "Current through current source", UNITS_AMP},
    {"distof1", ISRC_D_F1, 0x200a004, "f1 input for distortion", UNITS_NONE},
    {"distof2", ISRC_D_F2, 0x200a004, "f2 input for distortion", UNITS_NONE},
};

}  // namespace

// There are no setup or unsetup slots because the source adds no equation and no matrix element;
// its loads only touch the right-hand side. The extern declaration in general_devices.h gives this
// const object external linkage, without which the device list could not refer to it. The sizes
// must be those of the derived records, as ISRCinstance adds its source settings to the common
// instance record. Designated initializers have to keep the member order of DeviceDescriptor.
const DeviceDescriptor ISRCinfo{
    .name = "Isource",
    .description = "Independent current source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'i',
    .unlabeledParam = &kUnlabeled,
    .param = ISRCparam,
    .load = ISRCload,
    .temp = ISRCtemp,
    .trunc = ISRCtrunc,
    .acLoad = ISRCacLoad,
    .accept = ISRCaccept,
    .destroy = ISRCdestroy,
    .ask = ISRCask,
    .instanceSize = sizeof(ISRCinstance),
    .modelSize = sizeof(ISRCmodel),
};
