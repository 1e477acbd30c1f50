// Device descriptor of the current-controlled switch with hysteresis ("CSwitch"): card layout,
// parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/sw/swdefs.h"

#include <iterator>

namespace {

// Constant tables tell the simulator how to read, set up and solve a current-controlled switch
// that jumps between two conductances, and CSWinfo ties them to the routines. In a transient run
// CSWload picks the state from the controlling branch current, CSWtrunc shortens a step in which
// that state changed, and CSWaccept makes the accepted point a breakpoint.
const char* const kTerminals[] = {"W+", "W-"};
const char* const kModelTypes[] = {"csw"};
// The control is another device's branch current, so the card names that device instead of giving
// two more nodes.
const int kControls[] = {CSW_CONTROL};  // ids receiving the controlling device names

const ParameterDescriptor kInstanceParams[] = {
    {"i", CSW_CURRENT, 0x4001004, "Switch current", UNITS_AMP},
    {"p", CSW_POWER, 0x1004, "Instantaneous power", UNITS_WATT},
    {"pos_node", CSW_POS_NODE, 0x2001010, "Positive node of switch", UNITS_NONE},
    {"neg_node", CSW_NEG_NODE, 0x2001010, "Negative node of switch", UNITS_NONE},
    {"control", CSW_CONTROL, 0x2003040, "Name of controlling source", UNITS_NONE},
    {"on", CSW_ON, 0x2002001, "Initially closed", UNITS_BOOLEAN},
    {"off", CSW_OFF, 0x2002001, "Initially open", UNITS_BOOLEAN},
};

// With it = 1 mA and ih = 0.2 mA the switch closes above 1.2 mA, opens below 0.8 mA and keeps its
// old state in between.
const ParameterDescriptor kModelParams[] = {
    {"csw", SW_MOD_KIND, 0x2003001, "Current controlled switch model", UNITS_NONE},
    {"it", SW_MOD_THRESHOLD, 0x2003004, "Threshold current", UNITS_AMP},
    {"ih", SW_MOD_HYSTERESIS, 0x2003004, "Hysterisis current", UNITS_AMP},
    {"ron", SW_MOD_RON, 0x2003004, "Closed resistance", UNITS_OHM},
    {"roff", SW_MOD_ROFF, 0x2003004, "Open resistance", UNITS_OHM},
    {"gon", SW_MOD_GON, 0x2001004, "Closed conductance", UNITS_MHO},
    {"goff", SW_MOD_GOFF, 0x2001004, "Open conductance", UNITS_MHO},
};

}  // namespace

// The sizes must be those of the CSW records: the load casts each instance to CSWinstance to read
// controlBranch, which SWinstance lacks.
const DeviceDescriptor CSWinfo{
    .name = "CSwitch",
    .description = "Current controlled switch/W Hysterisis",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x200,
    .cardLetter = 'w',
    .controlCount = 1,
    .controlParams = kControls,
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
    .param = CSWparam,
    .mParam = CSWmParam,
    .load = CSWload,
    .setup = CSWsetup,
    .pzSetup = CSWsetup,
    .trunc = CSWtrunc,
    .acLoad = CSWacLoad,
    .accept = CSWaccept,
    .destroy = CSWdestroy,
    .ask = CSWask,
    .mAsk = CSWmAsk,
    .pzLoad = CSWpzLoad,
    .noise = CSWnoise,
    .instanceSize = sizeof(CSWinstance),
    .modelSize = sizeof(CSWmodel),
};
