// Device descriptor of the junction diode ("Diode"): card layout, parameter
// tables and routine slots.
#include "devices/general/dio/diodefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

// The order is that of the terminals in DIOinstance. The node between rs and the junction is not
// listed, since it is no terminal of the card.
const char* const kTerminals[] = {"D+", "D-"};
const char* const kModelTypes[] = {"d"};
// Must stay equal to DIO_AREA. It is an object and not an enumerator because the descriptor takes
// its address.
const int kUnlabeled = 1;  // id set by a bare value on the card: the area

// Each row ties a name to the id passed to the set and ask routines, so two rows with one id are
// two names for one quantity, as id and c are for the current. Temperatures cross this table in
// celsius, while the record holds kelvin.
const ParameterDescriptor kInstanceParams[] = {
    {"id", DIO_CURRENT, 0x4001004, "Diode current", UNITS_AMP},
    {"c", DIO_CURRENT, 0x11004, "Diode current", UNITS_AMP},
    {"capcur", DIO_CAPCURRENT, 0x2001004, "Diode capacitor current", UNITS_AMP},
    {"vd", DIO_VOLTAGE, 0x1004, "Diode voltage", UNITS_VOLT},
    {"p", DIO_POWER, 0x2001004, "Diode power", UNITS_WATT},
    {"gd", DIO_CONDUCT, 0x1004, "Diode conductance", UNITS_MHO},
    {"cd", DIO_CAP, 0x1004, "Diode capacitance", UNITS_FARAD},
    {"charge", DIO_CHARGE, 0x2001004, "Diode capacitor charge", UNITS_COULOMB},
    {"off", DIO_OFF, 0x2003001, "Initially off", UNITS_FLAG},
    {"temp", DIO_TEMP, 0x3004, "Instance temperature", UNITS_CELSIUS},
    {"ic", DIO_IC, 0x2043004, "Initial device voltage", UNITS_VOLT},
    {"area", DIO_AREA, 0x3004, "Area factor", UNITS_NONE},
    {"m", DIO_M, 0x3004, "# of Parallel Devices", UNITS_NONE},
};

// Here m is the grading coefficient, in the instance table the number of parallel devices;
// separate tables and id ranges keep the two apart. The pairs tnom and tref, cjo and cj0 share an
// id, so either spelling sets the same field.
const ParameterDescriptor kModelParams[] = {
    {"is", DIO_MOD_IS, 0x3004, "Saturation current", UNITS_AMP},
    {"tnom", DIO_MOD_TNOM, 0x2003004, "Parameter measurement temperature", UNITS_CELSIUS},
    {"tref", DIO_MOD_TNOM, 0x13004, "Parameter measurement temperature", UNITS_CELSIUS},
    {"rs", DIO_MOD_RS, 0x3004, "Ohmic resistance", UNITS_OHM},
    {"n", DIO_MOD_N, 0x3004, "Emission Coefficient", UNITS_NONE},
    {"tt", DIO_MOD_TT, 0x43004, "Transit Time", UNITS_SECOND},
    {"cjo", DIO_MOD_CJO, 0x43004, "Junction capacitance", UNITS_FARAD},
    {"cj0", DIO_MOD_CJO, 0x13004, "Junction capacitance", UNITS_FARAD},
    {"vj", DIO_MOD_VJ, 0x3004, "Junction potential", UNITS_VOLT},
    {"m", DIO_MOD_M, 0x3004, "Grading coefficient", UNITS_NONE},
    {"eg", DIO_MOD_EG, 0x3004, "Activation energy", UNITS_JOULE},
    {"xti", DIO_MOD_XTI, 0x3004, "Saturation current temperature exp.", UNITS_NONE},
    {"kf", DIO_MOD_KF, 0x3004, "flicker noise coefficient", UNITS_NONE},
    {"af", DIO_MOD_AF, 0x3004, "flicker noise exponent", UNITS_NONE},
    {"fc", DIO_MOD_FC, 0x3004, "Forward bias junction fit parameter", UNITS_NONE},
    {"bv", DIO_MOD_BV, 0x3004, "Reverse breakdown voltage", UNITS_VOLT},
    {"ibv", DIO_MOD_IBV, 0x3004, "Current at reverse breakdown voltage", UNITS_AMP},
    {"cond", DIO_MOD_COND, 0x2001004, "Ohmic conductance", UNITS_MHO},
    {"d", DIO_MOD_D, 0x2001, "Diode model", UNITS_NONE},
};

}  // namespace

// The counts come from the arrays, so a row can be added without touching them; terminal and model
// type counts are written by hand and must follow their lists. Pole-zero analysis uses the
// ordinary set-up routine, as its load stamps the same matrix elements as AC. The two sizes are
// those of the derived records, so they follow any field added to them. Designated initializers
// must keep the member order of DeviceDescriptor, and a slot not named here takes its default.
const DeviceDescriptor DIOinfo{
    .name = "Diode",
    .description = "Junction Diode model",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x200,
    .cardLetter = 'd',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 1,
    .modelTypes = kModelTypes,
    .param = DIOparam,
    .mParam = DIOmParam,
    .load = DIOload,
    .setup = DIOsetup,
    .unsetup = DIOunsetup,
    .pzSetup = DIOsetup,
    .temp = DIOtemp,
    .trunc = DIOtrunc,
    .acLoad = DIOacLoad,
    .destroy = DIOdestroy,
    .getic = DIOgetic,
    .ask = DIOask,
    .mAsk = DIOmAsk,
    .pzLoad = DIOpzLoad,
    .convTest = DIOconvTest,
    .noise = DIOnoise,
    .instanceSize = sizeof(DIOinstance),
    .modelSize = sizeof(DIOmodel),
};
