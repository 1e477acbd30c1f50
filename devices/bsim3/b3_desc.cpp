// Device descriptors of the BSIM3 model: two entries of the device list (model
// levels 8 and 49) that share every routine and both parameter tables.
#include <iterator>

#include "devices/bsim3/b3defs.h"
#include "devices/bsim3/bsim3_devices.h"

namespace {

// Describes the BSIM3 device to the simulator as constant data. The instance and model tables tie
// each keyword to an id, access flags, a help text and a unit, and the ids are the ones that the
// set and ask routines switch on. A single constexpr function joins the tables, the routine
// pointers and the record sizes into a descriptor, and the two exported objects are built from it.
// A change to a table or routine therefore reaches both levels at once.
const char* const kTerminals[] = {"Drain", "Gate", "Source", "Bulk"};
const char* const kModelTypes[] = {"pmos", "nmos"};

// Without PARAM_SET a row is for reading only, which suits results such as currents and
// conductances that BSIM3ask computes.
constexpr int kReal = PARAM_ASK | PARAM_REAL;
constexpr int kSetReal = PARAM_ASK | PARAM_SET | PARAM_REAL;
constexpr int kNode = PARAM_ASK | PARAM_NODE | PARAM_COMPUTED;

// An id listed with PARAM_ASK needs a case in BSIM3ask and one with PARAM_SET a case in
// BSIM3param, since both answer ERR_BAD_PARAM for ids they do not know. The ic row can only be
// set, and it is the one keyword here for initial voltages: the separate VDS, VGS and VBS ids have
// no row. The rs and rd rows carry ids named after conductances, but the ask inverts them, hence
// the unit ohm.
const ParameterDescriptor kInstanceParams[] = {
    {"id", B3_ID, kReal | PARAM_TERMINAL_CURRENT, "Drain Node current", UNITS_AMP},
    {"is", B3_IS, kReal | PARAM_TERMINAL_CURRENT, "Source Node Current", UNITS_AMP},
    {"ig", B3_IG, kReal | PARAM_TERMINAL_CURRENT, "Gate Node Current", UNITS_AMP},
    {"ib", B3_IB, kReal | PARAM_TERMINAL_CURRENT, "Bulk Node Current", UNITS_AMP},
    {"ichan", B3_CD, kReal, "Channel current", UNITS_AMP},
    {"ibs", B3_CBS, kReal, "Bulk to source current", UNITS_AMP},
    {"ibd", B3_CBD, kReal, "Bulk to drain current", UNITS_AMP},
    {"isub", B3_CSUB, kReal, "Impact Ionization current", UNITS_AMP},
    {"vgs", B3_VGS, kReal, "Gate-Source voltage", UNITS_VOLT},
    {"vds", B3_VDS, kReal, "Drain-Source voltage", UNITS_VOLT},
    {"vbs", B3_VBS, kReal, "Bulk-Source voltage", UNITS_VOLT},
    {"vth", B3_VON, kReal, "Threshhold Voltage", UNITS_VOLT},
    {"vdsat", B3_VDSAT, kReal, "Drain-Source Saturation voltage", UNITS_VOLT},
    {"gm", B3_GM, kReal, "Transconductance", UNITS_MHO},
    {"gds", B3_GDS, kReal, "Drain-Source conductance", UNITS_MHO},
    {"gmbs", B3_GMBS, kReal, "Bulk-Source transconductance", UNITS_MHO},
    {"capbs", B3_CAPBS, kReal, "Bulk-Source capacitance", UNITS_FARAD},
    {"capbd", B3_CAPBD, kReal, "Bulk-Drain capacitance", UNITS_FARAD},
    {"rs", B3_SOURCECONDUCT, kReal, "Source resistance", UNITS_OHM},
    {"rd", B3_DRAINCONDUCT, kReal, "Drain resistance", UNITS_OHM},
    {"l", B3_L, kSetReal, "Length", UNITS_METER},
    {"w", B3_W, kSetReal, "Width", UNITS_METER},
    {"m", B3_M, kSetReal, "Multiplication factor for // devices", UNITS_NONE},
    {"ad", B3_AD, kSetReal, "Drain area", UNITS_AREA},
    {"as", B3_AS, kSetReal, "Source area", UNITS_AREA},
    {"pd", B3_PD, kSetReal, "Drain perimeter", UNITS_METER},
    {"ps", B3_PS, kSetReal, "Source perimeter", UNITS_METER},
    {"nrd", B3_NRD, kSetReal, "Number of squares in drain", UNITS_NONE},
    {"nrs", B3_NRS, kSetReal, "Number of squares in source", UNITS_NONE},
    {"off", B3_OFF, PARAM_ASK | PARAM_SET | PARAM_FLAG | PARAM_COMPUTED, "Device is initially off", UNITS_BOOLEAN},
    {"Drain", B3_DNODE, kNode, "Drain node ", UNITS_NONE},
    {"Gate", B3_GNODE, kNode, "Gate node ", UNITS_NONE},
    {"Source", B3_SNODE, kNode, "Source node ", UNITS_NONE},
    {"Substrate", B3_BNODE, kNode, "Substrate node ", UNITS_NONE},
    {"Drainprime", B3_DNODEPRIME, kNode, "Drain node", UNITS_NONE},
    {"SourcePrime", B3_SNODEPRIME, kNode, "Source node ", UNITS_NONE},
    {"nqsmod", B3_NQSMOD, PARAM_ASK | PARAM_SET | PARAM_INTEGER, "Non-quasi-static model selector", UNITS_BOOLEAN},
    {"ic", B3_IC, PARAM_SET | PARAM_REAL_LIST, "Vector of DS,GS,BS initial voltages", UNITS_VOLT},
};
// Stops the build when a row is added or lost by accident; a deliberate change has to update the
// number too.
static_assert(std::size(kInstanceParams) == 38);

// Second keywords (A rows) are descriptor rows of their own.
#define B3_ROWS(list) list(BSIM_ROW_REAL, BSIM_ROW_INT, BSIM_ROW_REAL)

// The lists are the same ones that fill the setter's field table, so a parameter added to a list
// gains its keyword and its storage together. Version, nmos and pmos are written out by hand
// because BSIM3mParam handles them before it consults that table.
const ParameterDescriptor kModelParams[] = {
    B3_ROWS(B3_SELECTORS_A)
    {"version", B3_MOD_VERSION, PARAM_ASK | PARAM_SET | PARAM_TEXT, " parameter for model version", UNITS_NONE},
    B3_ROWS(B3_SELECTORS_B)
    B3_ROWS(B3_PROCESS)
    B3_ROWS(B3_BIN_LENGTH)
    B3_ROWS(B3_BIN_WIDTH)
    B3_ROWS(B3_BIN_CROSS)
    B3_ROWS(B3_NOISE)
    B3_ROWS(B3_GEOMETRY)
    {"nmos", B3_MOD_NMOS, PARAM_SET | PARAM_FLAG, "Flag to indicate NMOS", UNITS_FLAG},
    {"pmos", B3_MOD_PMOS, PARAM_SET | PARAM_FLAG, "Flag to indicate PMOS", UNITS_FLAG},
};
// Counts the rows after macro expansion, so it also catches an entry dropped inside one of the
// lists.
static_assert(std::size(kModelParams) == 422);

// The two descriptors differ only in name, description and flags (level).
constexpr DeviceDescriptor descriptor(const char* name, const char* description, int flags) {
  // Designated initializers must follow the order in which DeviceDescriptor declares its members,
  // so a new entry has to go in at the matching place. The counts come from std::size and cannot
  // drift from the tables. Pole-zero setup reuses BSIM3setup, so changes there affect both paths,
  // and the record sizes follow the structs by sizeof.
  return DeviceDescriptor{
      .name = name,
      .description = description,
      .terminalCount = 4,
      .terminalNameCount = 4,
      .terminalNames = kTerminals,
      .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
      .instanceParams = kInstanceParams,
      .modelParamCount = static_cast<int>(std::size(kModelParams)),
      .modelParams = kModelParams,
      .flags = flags,
      .cardLetter = 'm',
      .modelTypeCount = 2,
      .modelTypes = kModelTypes,
      .param = BSIM3param,
      .mParam = BSIM3mParam,
      .load = BSIM3load,
      .setup = BSIM3setup,
      .unsetup = BSIM3unsetup,
      .pzSetup = BSIM3setup,
      .temp = BSIM3temp,
      .trunc = BSIM3trunc,
      .acLoad = BSIM3acLoad,
      .destroy = BSIM3destroy,
      .getic = BSIM3getic,
      .ask = BSIM3ask,
      .mAsk = BSIM3mAsk,
      .pzLoad = BSIM3pzLoad,
      .convTest = BSIM3convTest,
      .noise = BSIM3noise,
      .instanceSize = sizeof(BSIM3instance),
      .modelSize = sizeof(BSIM3model),
  };
}

}  // namespace

// constinit makes the compiler reject any initializer that would need to run at startup, so the
// descriptor is complete before other static objects are constructed.
constinit const DeviceDescriptor BSIM3v324info =
    descriptor("BSIM3v3.2.4", "Berkeley Short Channel IGFET Model Version-3.2.4", 0x208);
constinit const DeviceDescriptor BSIM3v322info =
    descriptor("BSIM3v3.2.2", "Berkeley Short Channel IGFET Model Version-3.2.2", 0x231);
