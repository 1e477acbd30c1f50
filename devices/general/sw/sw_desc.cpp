// Device descriptor of the voltage-controlled switch with hysteresis ("Switch"): card layout,
// parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/sw/swdefs.h"

#include <iterator>

namespace {

// Constant tables describe a switch that a voltage between two extra terminals opens and closes,
// and SWinfo ties them to the routines. SWload keeps the state in the state vectors, SWtrunc
// compares it with the last accepted state to limit the step, and SWaccept adds a breakpoint where
// it changed. The order of the names matters: the load stamps between the first two terminals and
// reads the control across the last two.
const char* const kTerminals[] = {"S+", "S-", "SC+", "SC-"};
const char* const kModelTypes[] = {"sw"};

const ParameterDescriptor kInstanceParams[] = {
    {"i", SW_CURRENT, 0x4001004, "Switch current", UNITS_AMP},
    {"p", SW_POWER, 0x1004, "Switch power", UNITS_WATT},
    {"pos_node", SW_POS_NODE, 0x2003010, "Positive node of switch", UNITS_NONE},
    {"neg_node", SW_NEG_NODE, 0x2003010, "Negative node of switch", UNITS_NONE},
    {"cont_p_node", SW_CONT_P_NODE, 0x2001010, "Positive contr. node of switch", UNITS_NONE},
    {"cont_n_node", SW_CONT_N_NODE, 0x2001010, "Negative contr. node of switch", UNITS_NONE},
    {"on", SW_ON, 0x2001, "Switch initially closed", UNITS_BOOLEAN},
    {"off", SW_OFF, 0x2001, "Switch initially open", UNITS_BOOLEAN},
};

const ParameterDescriptor kModelParams[] = {
    {"sw", SW_MOD_KIND, 0x2003001, "Switch model", UNITS_NONE},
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

// No control parameters are listed, since the control comes from the switch's own terminals. The
// parameter counts follow the tables through std::size, but the terminal and model type counts are
// literals to keep in step by hand.
const DeviceDescriptor SWinfo{
    .name = "Switch",
    .description = "Voltage controlled switch with Hysteresis",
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
    .param = SWparam,
    .mParam = SWmParam,
    .load = SWload,
    .setup = SWsetup,
    .pzSetup = SWsetup,
    .trunc = SWtrunc,
    .acLoad = SWacLoad,
    .accept = SWaccept,
    .destroy = SWdestroy,
    .ask = SWask,
    .mAsk = SWmAsk,
    .pzLoad = SWpzLoad,
    .noise = SWnoise,
    .instanceSize = sizeof(SWinstance),
    .modelSize = sizeof(SWmodel),
};
