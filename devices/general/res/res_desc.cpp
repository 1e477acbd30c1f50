// Device descriptor of the resistor ("Resistor"): card layout, parameter
// tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/res/resdefs.h"

#include <iterator>

namespace {

// Ties the resistor's card syntax to its code through constant tables gathered in one descriptor.
// The parameter tables map keywords to the ids that the set and ask routines switch on, and the
// descriptor adds the terminal names, the record sizes and the routine for each analysis step. A
// new parameter needs a table row here and a matching case in those routines.
const char* const kTerminals[] = {"R+", "R-"};
const char* const kModelTypes[] = {"r", "res"};
// Must stay equal to RES_RESIST, so that the bare 1k on a card reaches RESparam as the resistance.
const int kUnlabeled = 1;  // id set by a bare value on the card

// Several keywords may share an id, as resistance, r and res do. The ids of resprime, i and p have
// no case in RESparam, so they can be asked but not set.
const ParameterDescriptor kInstanceParams[] = {
    {"resistance", RES_RESIST, 0x23004, "Resistance", UNITS_OHM},
    {"r", RES_RESIST, 0x13004, "Resistance", UNITS_OHM},
    {"res", RES_RESIST, 0x13004, "Resistance", UNITS_OHM},
    {"m", RES_M, 0x3004, "# of Parallel Devices", UNITS_NONE},
    {"resprime", RES_CONDUCT, 0x1004, "Temperature adjusted resistance", UNITS_OHM},
    {"i", RES_CURRENT, 0x1004, "Current", UNITS_AMP},
    {"p", RES_POWER, 0x1004, "Power", UNITS_WATT},
    {"temp", RES_TEMP, 0x3003004, "Instance operating temperature", UNITS_CELSIUS},
    {"l", RES_LENGTH, 0x2403004, "Length", UNITS_METER},
    {"w", RES_WIDTH, 0x3003004, "Width", UNITS_METER},
};

// The words r and res, which are also model type names, set the scale when used as model
// parameters. The pairs narrow and dw, tc1 and tc1r, tc2 and tc2r, and tnom and tref each write
// one field.
const ParameterDescriptor kModelParams[] = {
    {"rsh", RES_MOD_RSH, 0x403004, "Sheet resistance", UNITS_OHM_PER_SQUARE},
    {"scale", RES_MOD_SCALE, 0x403004, "Value scales instance resistance", UNITS_NONE},
    {"narrow", RES_MOD_NARROW, 0x1003004, "Narrowing of resistor", UNITS_NONE},
    {"dw", RES_MOD_NARROW, 0x2003004, "Narrowing of resistor", UNITS_NONE},
    {"tc1", RES_MOD_TC1, 0x403004, "First order temp. coefficient", UNITS_NONE},
    {"tc2", RES_MOD_TC2, 0x803004, "Second order temp. coefficient", UNITS_NONE},
    {"tc1r", RES_MOD_TC1, 0x13004, "First order temp. coefficient", UNITS_NONE},
    {"tc2r", RES_MOD_TC2, 0x13004, "Second order temp. coefficient", UNITS_NONE},
    {"defw", RES_MOD_DEFWIDTH, 0x2003004, "Default device width", UNITS_METER},
    {"tnom", RES_MOD_TNOM, 0x2003004, "Parameter measurement temperature", UNITS_CELSIUS},
    {"tref", RES_MOD_TNOM, 0x13004, "Parameter measurement temperature", UNITS_CELSIUS},
    {"r", RES_MOD_SCALE, 0x13004, "Value scales instance resistance", UNITS_NONE},
    {"res", RES_MOD_SCALE, 0x13004, "Value scales instance resistance", UNITS_NONE},
};

}  // namespace

// RESload serves both load and acLoad because the conductance does not depend on frequency. The
// literal terminal and model type counts must follow their arrays; the parameter counts follow by
// themselves.
const DeviceDescriptor RESinfo{
    .name = "Resistor",
    .description = "Simple linear resistor",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x400,
    .cardLetter = 'r',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
    .param = RESparam,
    .mParam = RESmParam,
    .load = RESload,
    .setup = RESsetup,
    .pzSetup = RESsetup,
    .temp = REStemp,
    .acLoad = RESload,
    .destroy = RESdestroy,
    .ask = RESask,
    .mAsk = RESmAsk,
    .pzLoad = RESpzLoad,
    .noise = RESnoise,
    .instanceSize = sizeof(RESinstance),
    .modelSize = sizeof(RESmodel),
};
