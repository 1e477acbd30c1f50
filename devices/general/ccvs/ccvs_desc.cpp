// Device descriptor of the current-controlled voltage source ("CCVS"): card
// layout, parameter table and routine slots.
#include "devices/general/ccvs/ccvsdefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

// Binds the card letter h, the parameter keywords and the CCVS routines into one constant record,
// CCVSinfo. Keywords become ids through kInstanceParams, and CCVSparam and CCVSask switch on those
// ids.
const char* const kTerminals[] = {"H+", "H-"};
// Equals CCVS_GAIN, so a bare value sets the transresistance.
const int kUnlabeled = 1;  // id set by a bare value on the card
const int kControls[] = {CCVS_CONTROL};  // ids receiving the controlling device names

// CCVSask turns the two node ids into terminal indexes by subtraction, so they must stay
// consecutive. CCVSparam takes only gain and control; the other ids can just be asked for.
const ParameterDescriptor kInstanceParams[] = {
    {"i", CCVS_CURRENT, 0x1004, "CCVS output current", UNITS_AMP},
    {"v", CCVS_VOLTS, 0x1004, "CCVS output voltage", UNITS_VOLT},
    {"p", CCVS_POWER, 0x1004, "CCVS power", UNITS_WATT},
    {"gain", CCVS_GAIN, 0x3004, "Transresistance (gain)", UNITS_OHM},
    {"control", CCVS_CONTROL, 0x2003040, "Controlling voltage source", UNITS_NONE},
    {"pos_node", CCVS_POS_NODE, 0x2001010, "Positive node of source", UNITS_NONE},
    {"neg_node", CCVS_NEG_NODE, 0x2001010, "Negative node of source", UNITS_NONE},
};

}  // namespace

// This source owns a branch equation, hence the unsetup and findBranch slots. CCVSload also fills
// acLoad, as its stamp does not depend on frequency.
const DeviceDescriptor CCVSinfo{
    .name = "CCVS",
    .description = "Linear current controlled voltage source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'h',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 1,
    .controlParams = kControls,
    .param = CCVSparam,
    .load = CCVSload,
    .setup = CCVSsetup,
    .unsetup = CCVSunsetup,
    .pzSetup = CCVSsetup,
    .findBranch = CCVSfindBranch,
    .acLoad = CCVSload,
    .destroy = CCVSdestroy,
    .ask = CCVSask,
    .pzLoad = CCVSpzLoad,
    .instanceSize = sizeof(CCVSinstance),
    .modelSize = sizeof(CCVSmodel),
};
