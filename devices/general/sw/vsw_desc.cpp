// Device descriptor of the voltage-controlled linear switch ("Switch"): card layout,
// parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/sw/swdefs.h"

#include <iterator>

namespace {

// Ties the voltage-controlled smooth switch to its keywords and routines through one constant
// descriptor. A keyword's id from the tables is what the set and ask routines switch on, so a new
// row also needs a case there. The terminal order is fixed by the code that indexes it: output
// pair first, then control pair.
const char* const kTerminals[] = {"S+", "S-", "SC+", "SC-"};
const char* const kModelTypes[] = {"vswitch"};

// The on and off rows can be set but not asked, while the current, power, resistance and node rows
// can only be asked.
const ParameterDescriptor kInstanceParams[] = {
    {"i", SW_CURRENT, 0x4001004, "Switch current", UNITS_AMP},
    {"p", SW_POWER, 0x1004, "Switch power", UNITS_WATT},
    {"r", SW_RESIST, 0x1004, "Switch resistance", UNITS_OHM},
    {"pos_node", SW_POS_NODE, 0x2003010, "Positive node of switch", UNITS_NONE},
    {"neg_node", SW_NEG_NODE, 0x2003010, "Negative node of switch", UNITS_NONE},
    {"cont_p_node", SW_CONT_P_NODE, 0x2001010, "Positive contr. node of switch", UNITS_NONE},
    {"cont_n_node", SW_CONT_N_NODE, 0x2001010, "Negative contr. node of switch", UNITS_NONE},
    {"on", SW_ON, 0x2001, "Switch initially closed", UNITS_BOOLEAN},
    {"off", SW_OFF, 0x2001, "Switch initially open", UNITS_BOOLEAN},
};

// The gon and goff rows are ask-only, as the conductances follow from ron and roff.
const ParameterDescriptor kModelParams[] = {
    {"vswitch", SW_MOD_KIND, 0x2003001, "Switch model", UNITS_NONE},
    {"vt", SW_MOD_THRESHOLD, 0x3004, "Threshold voltage", UNITS_VOLT},
    {"vh", SW_MOD_HYSTERESIS, 0x3004, "Hysteresis voltage", UNITS_VOLT},
    {"von", SW_MOD_VON, 0x3004, "ON voltage", UNITS_VOLT},
    {"voff", SW_MOD_VOFF, 0x3004, "OFF voltage", UNITS_VOLT},
    {"ron", SW_MOD_RON, 0x3004, "Resistance when closed", UNITS_OHM},
    {"gon", SW_MOD_GON, 0x2001004, "Conductance when closed", UNITS_MHO},
    {"roff", SW_MOD_ROFF, 0x3004, "Resistance when open", UNITS_OHM},
    {"goff", SW_MOD_GOFF, 0x2001004, "Conductance when open", UNITS_MHO},
};

}  // namespace

// The parameter counts follow their tables, but the terminal and model type counts are literals to
// change by hand. Designated initializers must keep the declaration order of the members.
const DeviceDescriptor VSWinfo{
    .name = "Switch",
    .description = "Linear voltage controlled switch",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x200,
    .cardLetter = 's',
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
    .param = VSWparam,
    .mParam = VSWmParam,
    .load = VSWload,
    .setup = VSWsetup,
    .pzSetup = VSWsetup,
    .acLoad = VSWacLoad,
    .destroy = VSWdestroy,
    .ask = VSWask,
    .mAsk = VSWmAsk,
    .pzLoad = VSWpzLoad,
    .noise = VSWnoise,
    .instanceSize = sizeof(VSWinstance),
    .modelSize = sizeof(VSWmodel),
};
