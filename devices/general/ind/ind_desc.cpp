// Device descriptor of the inductor ("Inductor"): card layout, parameter
// table and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/ind/inddefs.h"

#include <iterator>

namespace {

// INDsetup reads terminals[0] as L+ and terminals[1] as L-, so swapping these names would reverse
// the sign of the current and voltage a user sees.
const char* const kTerminals[] = {"L+", "L-"};
// The value must stay equal to IND_IND: a bare 1e-3 then reaches INDparam as the inductance, 1 mH.
const int kUnlabeled = 1;  // id set by a bare value on the card

// Keywords may share an id: "inductance" and "l", "i" and "current", "v" and "volt" each lead to
// one case in INDparam or INDask, so a new id needs a case there as well as a row here.
const ParameterDescriptor kInstanceParams[] = {
    {"inductance", IND_IND, 0x63004, "Inductance of inductor", UNITS_HENRY},
    {"l", IND_IND, 0x13004, "Inductance of inductor", UNITS_HENRY},
    {"i", IND_CURRENT, 0x1004, "Current through the inductor", UNITS_AMP},
    {"v", IND_VOLT, 0x1004, "Terminal voltage of inductor", UNITS_VOLT},
    {"flux", IND_FLUX, 0x1004, "Flux through inductor", UNITS_WEBER},
    {"p", IND_POWER, 0x1004, "instantaneous power dissipated by the inductor", UNITS_WATT},
    {"ic", IND_IC, 0x2043004, "Initial current through inductor", UNITS_AMP},
    {"sens_ind", IND_SENS, 0x2001, "flag to request sensitivity WRT inductance", UNITS_BOOLEAN},
    {"volt", IND_VOLT, 0x11004, "Terminal voltage of inductor", UNITS_VOLT},
    {"current", IND_CURRENT, 0x11004, "Current through the inductor", UNITS_AMP},
};

}  // namespace

// The pole-zero slot reuses INDsetup because that analysis stamps the same branch elements;
// INDsetup reserves state entries only when it is given a counter.
const DeviceDescriptor INDinfo{
    .name = "Inductor",
    .description = "Inductors",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'l',
    .unlabeledParam = &kUnlabeled,
    .param = INDparam,
    .load = INDload,
    .setup = INDsetup,
    .unsetup = INDunsetup,
    .pzSetup = INDsetup,
    .trunc = INDtrunc,
    .acLoad = INDacLoad,
    .destroy = INDdestroy,
    .getic = INDgetic,
    .ask = INDask,
    .pzLoad = INDpzLoad,
    .instanceSize = sizeof(INDinstance),
    .modelSize = sizeof(INDmodel),
};
