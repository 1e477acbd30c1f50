// Device descriptor of the GaAs MESFET ("MES"): card layout, parameter
// tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/mes/mesdefs.h"

#include <iterator>

namespace {

// Describes the MESFET to the simulator as constant data: its terminals, its card parameters and
// the routines that serve it. MESinfo ties these together by pointing at the tables above it, and
// takes the parameter counts from the arrays themselves. Each table row ties a name to an id, and
// ids are what MESparam, MESmParam, MESask and MESmAsk receive. The order drain, gate, source is
// also the index order of an instance's terminals, on which MESnoise relies.
const char* const kTerminals[] = {"Drain", "Gate", "Source"};
const char* const kModelTypes[] = {"pmf", "nmf"};
// Needs static storage, since MESinfo keeps its address, not its value. With MES_AREA here, a bare
// 2 on the card means area = 2.
const int kUnlabeled = MES_AREA;  // id set by a bare value on the card

// Row order is not id order: cqgs (216) stands before qgs (215). For ids 206 to 218 the state
// entry is the id minus 206, so gm, id 211, is entry 5.
const ParameterDescriptor kInstanceParams[] = {
    {"off", MES_OFF, 0x2001001, "Device initially off", UNITS_FLAG},
    {"is", MES_CS, 0x4001004, "Source current", UNITS_AMP},
    {"area", MES_AREA, 0x3004, "Area factor", UNITS_NONE},
    {"m", MES_M, 0x3004, "# of Parallel Devices", UNITS_NONE},
    {"icvds", MES_IC_VDS, 0x2043004, "Initial D-S voltage", UNITS_VOLT},
    {"icvgs", MES_IC_VGS, 0x2043004, "Initial G-S voltage", UNITS_VOLT},
    {"Drain", MES_DRAIN_NODE, 0x2001010, "Drain node", UNITS_NONE},
    {"Gate", MES_GATE_NODE, 0x2001010, "Gate node", UNITS_NONE},
    {"Source", MES_SOURCE_NODE, 0x2001010, "Source node", UNITS_NONE},
    {"DrainPrime", MES_DRAIN_PRIME_NODE, 0x2001010, "Internal drain node", UNITS_NONE},
    {"SourcePrime", MES_SOURCE_PRIME_NODE, 0x2001010, "Internal source node", UNITS_NONE},
    {"vgs", MES_VGS, 0x1004, "Gate-Source voltage", UNITS_VOLT},
    {"vgd", MES_VGD, 0x1004, "Gate-Drain voltage", UNITS_VOLT},
    {"cg", MES_CG, 0x1004, "Gate capacitance", UNITS_FARAD},
    {"cd", MES_CD, 0x1004, "Drain capacitance", UNITS_FARAD},
    {"cgd", MES_CGD, 0x1004, "Gate-Drain capacitance", UNITS_FARAD},
    {"gm", MES_GM, 0x1004, "Transconductance", UNITS_MHO},
    {"gds", MES_GDS, 0x1004, "Drain-Source conductance", UNITS_MHO},
    {"ggs", MES_GGS, 0x1004, "Gate-Source conductance", UNITS_MHO},
    {"ggd", MES_GGD, 0x1004, "Gate-Drain conductance", UNITS_MHO},
    {"cqgs", MES_CQGS, 0x1004, "Capacitance due to gate-source charge storage", UNITS_MHO},
    {"cqgd", MES_CQGD, 0x1004, "Capacitance due to gate-drain charge storage", UNITS_MHO},
    {"qgs", MES_QGS, 0x2001004, "Gate-Source charge storage", UNITS_COULOMB},
    {"qgd", MES_QGD, 0x2001004, "Gate-Drain charge storage", UNITS_COULOMB},
    {"p", MES_POWER, 0x1004, "Power dissipated by the mesfet", UNITS_WATT},
};

// vt0 and vto share the id MES_MOD_VTO, so the routines cannot tell them apart. gd, gs and
// depl_cap are derived values: with fc = 0.5 and pb = 0.8, depl_cap is 0.4.
const ParameterDescriptor kModelParams[] = {
    {"type", MES_MOD_TYPE, 0x1001, "N-type or P-type MESfet model", UNITS_FLAG},
    {"nmf", MES_MOD_NMF, 0x2001, "N type MESfet model", UNITS_FLAG},
    {"pmf", MES_MOD_PMF, 0x2001, "P type MESfet model", UNITS_FLAG},
    {"vt0", MES_MOD_VTO, 0x3004, "Pinch-off voltage", UNITS_VOLT},
    {"vto", MES_MOD_VTO, 0x13004, "Pinch-off voltage", UNITS_VOLT},
    {"alpha", MES_MOD_ALPHA, 0x3004, "Saturation voltage parameter", UNITS_NONE},
    {"beta", MES_MOD_BETA, 0x3004, "Transconductance parameter", UNITS_AMP_PER_VOLT_SQUARED},
    {"lambda", MES_MOD_LAMBDA, 0x3004, "Channel length modulation parm.", UNITS_NONE},
    {"b", MES_MOD_B, 0x3004, "Doping tail extending parameter", UNITS_NONE},
    {"rd", MES_MOD_RD, 0x3004, "Drain ohmic resistance", UNITS_OHM},
    {"gd", MES_MOD_DRAIN_CONDUCT, 0x2001004, "Drain conductance", UNITS_MHO},
    {"rs", MES_MOD_RS, 0x3004, "Source ohmic resistance", UNITS_OHM},
    {"gs", MES_MOD_SOURCE_CONDUCT, 0x2001004, "Source conductance", UNITS_MHO},
    {"cgs", MES_MOD_CGS, 0x43004, "G-S junction capacitance", UNITS_FARAD},
    {"cgd", MES_MOD_CGD, 0x43004, "G-D junction capacitance", UNITS_FARAD},
    {"pb", MES_MOD_PB, 0x3004, "Gate junction potential", UNITS_VOLT},
    {"is", MES_MOD_IS, 0x3004, "Junction saturation current", UNITS_AMP},
    {"fc", MES_MOD_FC, 0x3004, "Forward bias junction fit parm.", UNITS_NONE},
    {"depl_cap", MES_MOD_DEPL_CAP, 0x1004, "Depletion capacitance", UNITS_FARAD},
    {"vcrit", MES_MOD_VCRIT, 0x1004, "Critical voltage", UNITS_VOLT},
    {"kf", MES_MOD_KF, 0x3004, "Flicker noise coefficient", UNITS_NONE},
    {"af", MES_MOD_AF, 0x3004, "Flicker noise exponent", UNITS_NONE},
};

}  // namespace

// Designated initialisers must follow the member order of DeviceDescriptor. Pole-zero analysis
// shares MESsetup but has its own load, MESpzLoad. The sizes must be those of the full MES
// records, as the base records have no room for the MES fields.
const DeviceDescriptor MESinfo{
    .name = "MES",
    .description = "GaAs MESFET model",
    .terminalCount = 3,
    .terminalNameCount = 3,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x201,
    .cardLetter = 'b',
    .unlabeledParam = &kUnlabeled,
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
    .param = MESparam,
    .mParam = MESmParam,
    .load = MESload,
    .setup = MESsetup,
    .unsetup = MESunsetup,
    .pzSetup = MESsetup,
    .temp = MEStemp,
    .trunc = MEStrunc,
    .acLoad = MESacLoad,
    .destroy = MESdestroy,
    .getic = MESgetic,
    .ask = MESask,
    .mAsk = MESmAsk,
    .pzLoad = MESpzLoad,
    .noise = MESnoise,
    .instanceSize = sizeof(MESinstance),
    .modelSize = sizeof(MESmodel),
};
