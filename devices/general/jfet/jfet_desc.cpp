// Device descriptor of the junction field-effect transistor ("JFET"): card
// layout, parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/jfet/jfetdefs.h"

#include <iterator>

namespace {

// Ties the JFET's card syntax, parameter names and routines into one constant descriptor. Each
// table row maps a name to an id from jfetdefs.h, and the ask and set routines in the descriptor
// switch on that id, so a row needs a matching case there. The terminal names stand in the order
// of the instance's terminals array: 0 drain, 1 gate, 2 source.
const char* const kTerminals[] = {"Drain", "Gate", "Source"};
// These are the same names as the model flags njf and pjf, and as the strings JFETmAsk answers for
// "type".
const char* const kModelTypes[] = {"njf", "pjf"};
// A named constant is needed because the descriptor stores a pointer to the id, not the id itself.
// A bare 2 on the card therefore means area = 2.
const int kUnlabeled = JFET_AREA;  // id set by a bare value on the card

// The rows from "vgs" to "cqgd" that read state entries may stand in any order here, since JFETask
// finds the entry from the id and not from the row. "is" and "p" have no state entry and are
// computed on request. "ic" can only be set as a vector; its parts are read back through "ic-vds"
// and "ic-vgs".
const ParameterDescriptor kInstanceParams[] = {
    {"ig", JFET_CG, 0x4001004, "Current at gate node", UNITS_AMP},
    {"id", JFET_CD, 0x4001004, "Current at drain node", UNITS_AMP},
    {"is", JFET_CS, 0x4001004, "Source current", UNITS_AMP},
    {"igd", JFET_CGD, 0x4001004, "Current G-D", UNITS_AMP},
    {"vgs", JFET_VGS, 0x1004, "Voltage G-S", UNITS_VOLT},
    {"vgd", JFET_VGD, 0x1004, "Voltage G-D", UNITS_VOLT},
    {"p", JFET_POWER, 0x2001004, "Power dissipated by the JFET", UNITS_WATT},
    {"gm", JFET_GM, 0x1004, "Transconductance", UNITS_MHO},
    {"gds", JFET_GDS, 0x1004, "Conductance D-S", UNITS_MHO},
    {"ggs", JFET_GGS, 0x1004, "Conductance G-S", UNITS_MHO},
    {"ggd", JFET_GGD, 0x1004, "Conductance G-D", UNITS_MHO},
    {"qgs", JFET_QGS, 0x2001004, "Charge storage G-S junction", UNITS_COULOMB},
    {"qgd", JFET_QGD, 0x2001004, "Charge storage G-D junction", UNITS_COULOMB},
    {"cqgs", JFET_CQGS, 0x2001004, "Capacitance due to charge storage G-S junction", UNITS_FARAD},
    {"cqgd", JFET_CQGD, 0x2001004, "Capacitance due to charge storage G-D junction", UNITS_FARAD},
    {"Drain", JFET_DRAIN_NODE, 0x2001010, "Drain node", UNITS_NONE},
    {"Gate", JFET_GATE_NODE, 0x2001010, "Gate node", UNITS_NONE},
    {"Source", JFET_SOURCE_NODE, 0x2001010, "Source node", UNITS_NONE},
    {"DrainPrime", JFET_DRAIN_PRIME_NODE, 0x1010, "Internal drain node", UNITS_NONE},
    {"SourcePrime", JFET_SOURCE_PRIME_NODE, 0x1010, "Internal source node", UNITS_NONE},
    {"off", JFET_OFF, 0x2003001, "Device initially off", UNITS_BOOLEAN},
    {"ic", JFET_IC, 0x204b004, "Initial VDS,VGS vector", UNITS_NONE},
    {"area", JFET_AREA, 0x3004, "Area factor", UNITS_NONE},
    {"m", JFET_M, 0x3004, "# of Parallel Devices", UNITS_NONE},
    {"ic-vds", JFET_IC_VDS, 0x2043004, "Initial D-S voltage", UNITS_VOLT},
    {"ic-vgs", JFET_IC_VGS, 0x2043004, "Initial G-S volrage", UNITS_VOLT},
    {"temp", JFET_TEMP, 0x3004, "Instance temperature", UNITS_CELSIUS},
};

// Two names may share one id: vt0 and vto both reach JFET_MOD_VTO, and tnom and tref both reach
// JFET_MOD_TNOM, so whichever is set last wins. "gd" and "gs" are derived conductances that
// JFETmAsk answers and JFETmParam rejects. "is" here is the gate saturation current, while the
// instance's "is" is the source current.
const ParameterDescriptor kModelParams[] = {
    {"type", JFET_MOD_TYPE, 0x1020, "N-type or P-type JFET model", UNITS_NONE},
    {"njf", JFET_MOD_NJF, 0x3001, "N type JFET model", UNITS_NONE},
    {"pjf", JFET_MOD_PJF, 0x3001, "P type JFET model", UNITS_NONE},
    {"vt0", JFET_MOD_VTO, 0x3004, "Threshold voltage", UNITS_VOLT},
    {"vto", JFET_MOD_VTO, 0x13004, "Threshold voltage", UNITS_VOLT},
    {"beta", JFET_MOD_BETA, 0x3004, "Transconductance parameter", UNITS_MHO},
    {"lambda", JFET_MOD_LAMBDA, 0x3004, "Channel length modulation param.", UNITS_NONE},
    {"rd", JFET_MOD_RD, 0x3004, "Drain ohmic resistance", UNITS_OHM},
    {"gd", JFET_MOD_DRAIN_CONDUCT, 0x2001004, "Drain conductance", UNITS_MHO},
    {"rs", JFET_MOD_RS, 0x3004, "Source ohmic resistance", UNITS_OHM},
    {"gs", JFET_MOD_SOURCE_CONDUCT, 0x2001004, "Source conductance", UNITS_MHO},
    {"cgs", JFET_MOD_CGS, 0x43004, "G-S junction capactance", UNITS_FARAD},
    {"cgd", JFET_MOD_CGD, 0x43004, "G-D junction cap", UNITS_FARAD},
    {"pb", JFET_MOD_PB, 0x3004, "Gate junction potential", UNITS_VOLT},
    {"is", JFET_MOD_IS, 0x3004, "Gate junction saturation current", UNITS_AMP},
    {"fc", JFET_MOD_FC, 0x3004, "Forward bias junction fit parm.", UNITS_NONE},
    {"b", JFET_MOD_B, 0x3004, "Doping tail parameter", UNITS_NONE},
    {"tnom", JFET_MOD_TNOM, 0x2003004, "parameter measurement temperature", UNITS_CELSIUS},
    {"tref", JFET_MOD_TNOM, 0x13004, "parameter measurement temperature", UNITS_CELSIUS},
    {"kf", JFET_MOD_KF, 0x3004, "Flicker Noise Coefficient", UNITS_NONE},
    {"af", JFET_MOD_AF, 0x3004, "Flicker Noise Exponent", UNITS_NONE},
};

}  // namespace

// The parameter counts follow the tables through std::size, but the terminal and model type counts
// are written by hand and must change with their arrays. Designated initializers have to keep the
// member order of DeviceDescriptor. Pole-zero analysis shares JFETsetup with the other analyses
// but has its own load. The sizes are those of the derived records, so they cover the base record
// as well.
const DeviceDescriptor JFETinfo{
    .name = "JFET",
    .description = "Junction Field effect transistor",
    .terminalCount = 3,
    .terminalNameCount = 3,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x201,
    .cardLetter = 'j',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
    .param = JFETparam,
    .mParam = JFETmParam,
    .load = JFETload,
    .setup = JFETsetup,
    .unsetup = JFETunsetup,
    .pzSetup = JFETsetup,
    .temp = JFETtemp,
    .trunc = JFETtrunc,
    .acLoad = JFETacLoad,
    .destroy = JFETdestroy,
    .getic = JFETgetic,
    .ask = JFETask,
    .mAsk = JFETmAsk,
    .pzLoad = JFETpzLoad,
    .noise = JFETnoise,
    .instanceSize = sizeof(JFETinstance),
    .modelSize = sizeof(JFETmodel),
};
