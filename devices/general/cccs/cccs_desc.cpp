// Device descriptor of the current-controlled current source ("CCCS"): card
// layout, parameter table and routine slots.
#include "devices/general/cccs/cccsdefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

const char* const kTerminals[] = {"F+", "F-"};
const int kUnlabeled = 1;  // id set by a bare value on the card
const int kControls[] = {CCCS_CONTROL};  // ids receiving the controlling device names

const ParameterDescriptor kInstanceParams[] = {
    {"i", CCCS_CURRENT, 0x1004, "CCCS output current", UNITS_AMP},
    {"v", CCCS_VOLTS, 0x1004, "CCCS voltage at output", UNITS_VOLT},
    {"p", CCCS_POWER, 0x1004, "CCCS power", UNITS_WATT},
    {"gain", CCCS_GAIN, 0x3004, "Gain of source", UNITS_NONE},
    {"control", CCCS_CONTROL, 0x2003040, "Name of controlling source", UNITS_NONE},
};

}  // namespace

const DeviceDescriptor CCCSinfo{
    .name = "CCCS",
    .description = "Current controlled current source",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'f',
    .unlabeledParam = &kUnlabeled,
    .controlCount = 1,
    .controlParams = kControls,
    .param = CCCSparam,
    .load = CCCSload,
    .setup = CCCSsetup,
    .pzSetup = CCCSsetup,
    .acLoad = CCCSload,
    .destroy = CCCSdestroy,
    .ask = CCCSask,
    .pzLoad = CCCSpzLoad,
    .instanceSize = sizeof(CCCSinstance),
    .modelSize = sizeof(CCCSmodel),
};
