// Device descriptor of the capacitor ("Capacitor"): card layout, parameter
// tables and routine slots.
#include "devices/general/cap/capdefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

// Binds the capacitor's card letter, keywords and routines into one constant record, CAPinfo. The
// two parameter tables translate keywords to ids, and those ids are what CAPparam, CAPmParam,
// CAPask and CAPmAsk switch on. The record points at the arrays defined here, which have static
// storage and so stay valid for the whole run.
const char* const kTerminals[] = {"C+", "C-"};
const char* const kModelTypes[] = {"c", "cap"};
// Equals CAP_CAP, so a bare value is stored just like an explicit capacitance; renumbering that id
// means changing this too.
const int kUnlabeled = 1;  // id set by a bare value on the card

// Three keywords share CAP_CAP and write one field, so the last one set wins. CAP_CURRENT and
// CAP_POWER can only be asked for: CAPparam answers ERR_BAD_PARAM to them.
const ParameterDescriptor kInstanceParams[] = {
    {"capacitance", CAP_CAP, 0x13004, "Device capacitance", UNITS_FARAD},
    {"cap", CAP_CAP, 0x63004, "Device capacitance", UNITS_FARAD},
    {"c", CAP_CAP, 0x13004, "Device capacitance", UNITS_FARAD},
    {"m", CAP_M, 0x3004, "# of Parallel devices", UNITS_NONE},
    {"i", CAP_CURRENT, 0x1004, "Device current", UNITS_AMP},
    {"p", CAP_POWER, 0x1004, "Instantaneous device power", UNITS_WATT},
    {"l", CAP_LENGTH, 0x2043004, "Device length", UNITS_METER},
    {"w", CAP_WIDTH, 0x2043004, "Device width", UNITS_METER},
    {"ic", CAP_IC, 0x2043004, "Initial capacitor voltage", UNITS_VOLT},
};

// cox and dw are second names for cj and narrow; CAPmParam sees the id alone and cannot tell which
// keyword was used.
const ParameterDescriptor kModelParams[] = {
    {"cj", CAP_MOD_CJ, 0x43004, "Bottom Capacitance per area", UNITS_FARAD_PER_AREA},
    {"cox", CAP_MOD_CJ, 0x13004, "Bottom Capacitance per area", UNITS_FARAD_PER_AREA},
    {"cjsw", CAP_MOD_CJSW, 0x43004, "Sidewall capacitance per meter", UNITS_FARAD_PER_METER},
    {"defw", CAP_MOD_DEFWIDTH, 0x203004, "Default width", UNITS_METER},
    {"c", CAP_MOD_C, 0x2001, "Capacitor model", UNITS_BOOLEAN},
    {"cap", CAP_MOD_C, 0x2001, "Capacitor model", UNITS_BOOLEAN},
    {"narrow", CAP_MOD_NARROW, 0x43004, "width correction factor", UNITS_NONE},
    {"dw", CAP_MOD_NARROW, 0x13004, "width correction factor", UNITS_NONE},
};

}  // namespace

// The std::size counts follow their tables (9 and 8 entries), while the terminal and model type
// counts are written by hand and must be kept in step.
const DeviceDescriptor CAPinfo{
    .name = "Capacitor",
    .description = "Fixed capacitor",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x400,
    .cardLetter = 'c',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
    .param = CAPparam,
    .mParam = CAPmParam,
    .load = CAPload,
    .setup = CAPsetup,
    .pzSetup = CAPsetup,
    .temp = CAPtemp,
    .trunc = CAPtrunc,
    .acLoad = CAPacLoad,
    .destroy = CAPdestroy,
    .getic = CAPgetic,
    .ask = CAPask,
    .mAsk = CAPmAsk,
    .pzLoad = CAPpzLoad,
    .instanceSize = sizeof(CAPinstance),
    .modelSize = sizeof(CAPmodel),
};
