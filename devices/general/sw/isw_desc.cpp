// Device descriptor of the current-controlled linear switch ("CSwitch"): card layout,
// parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/sw/swdefs.h"

#include <iterator>

namespace {

// Constant tables describe a current-controlled switch whose conductance slides smoothly between
// goff and gon, and ISWinfo ties them to the routines. ISWload computes the conductance and its
// slope from the controlling branch current, and the AC and pole-zero loads reuse the conductance
// it left in the instance, so they need a load to have run first.
const char* const kTerminals[] = {"W+", "W-"};
const char* const kModelTypes[] = {"iswitch"};
const int kControls[] = {CSW_CONTROL};  // ids receiving the controlling device names

// The "r" row is the one addition to the csw instance table; its id is 9, and 8 stays unused among
// the current-controlled ids.
const ParameterDescriptor kInstanceParams[] = {
    {"i", CSW_CURRENT, 0x4001004, "Switch current", UNITS_AMP},
    {"p", CSW_POWER, 0x1004, "Instantaneous power", UNITS_WATT},
    {"r", CSW_RESIST, 0x1004, "Switch resistance", UNITS_OHM},
    {"pos_node", CSW_POS_NODE, 0x2001010, "Positive node of switch", UNITS_NONE},
    {"neg_node", CSW_NEG_NODE, 0x2001010, "Negative node of switch", UNITS_NONE},
    {"control", CSW_CONTROL, 0x2003040, "Name of controlling source", UNITS_NONE},
    {"on", CSW_ON, 0x2002001, "Initially closed", UNITS_BOOLEAN},
    {"off", CSW_OFF, 0x2002001, "Initially open", UNITS_BOOLEAN},
};

// Ids 108 and 109 mean ion and ioff here but voff and von for the voltage kinds, so use the ISW_
// names for these rows. With ron = 1 and roff = 1e6 ohm, a current midway between ioff and ion
// gives 1e-3 S, the geometric mean of gon and goff.
const ParameterDescriptor kModelParams[] = {
    {"iswitch", SW_MOD_KIND, 0x2003001, "Current controlled switch model", UNITS_NONE},
    {"it", SW_MOD_THRESHOLD, 0x2003004, "Threshold current", UNITS_AMP},
    {"ih", SW_MOD_HYSTERESIS, 0x2003004, "Hysterisis current", UNITS_AMP},
    {"ion", ISW_MOD_ION, 0x2003004, "ON current", UNITS_AMP},
    {"ioff", ISW_MOD_IOFF, 0x2003004, "OFF current", UNITS_AMP},
    {"ron", SW_MOD_RON, 0x2003004, "Closed resistance", UNITS_OHM},
    {"roff", SW_MOD_ROFF, 0x2003004, "Open resistance", UNITS_OHM},
    {"gon", SW_MOD_GON, 0x2001004, "Closed conductance", UNITS_MHO},
    {"goff", SW_MOD_GOFF, 0x2001004, "Open conductance", UNITS_MHO},
};

}  // namespace

// Name and card letter equal those of CSWinfo; the model type "iswitch" tells the two apart. No
// trunc or accept is set because the conductance has no jump to place in time.
const DeviceDescriptor ISWinfo{
    .name = "CSwitch",
    .description = "Current controlled linear switch",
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
    .param = ISWparam,
    .mParam = ISWmParam,
    .load = ISWload,
    .setup = ISWsetup,
    .pzSetup = ISWsetup,
    .acLoad = ISWacLoad,
    .destroy = ISWdestroy,
    .ask = ISWask,
    .mAsk = ISWmAsk,
    .pzLoad = ISWpzLoad,
    .noise = ISWnoise,
    .instanceSize = sizeof(ISWinstance),
    .modelSize = sizeof(ISWmodel),
};
