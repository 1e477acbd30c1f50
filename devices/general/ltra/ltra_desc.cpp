// Device descriptor of the lossy transmission line ("LTRA"): card layout,
// parameter tables and routine slots.
#include "devices/general/general_devices.h"
#include "devices/general/ltra/ltradefs.h"

#include <iterator>

namespace {

// Describes the line as constant data: the tables tie each card keyword to the id that the
// parameter routines receive, and LTRAinfo joins them with the routines that do the work. The
// terminal order matters beyond naming, because the load, accept and truncation routines read
// terminals 0 and 1 as port 1 and terminals 2 and 3 as port 2.
const char* const kTerminals[] = {"P1+", "P1-", "P2+", "P2-"};
// Both names lead to this one device; modelTypeCount must match the number of entries.
const char* const kModelTypes[] = {"ltra", "trn"};

// The ids, not the row positions, identify a parameter. The "ic" vector runs v1, i1, v2, i2, which
// is not the order of the single rows above it.
const ParameterDescriptor kInstanceParams[] = {
    {"v1", LTRA_V1, 0x2043004, "Initial voltage at end 1", UNITS_VOLT},
    {"v2", LTRA_V2, 0x2043004, "Initial voltage at end 2", UNITS_VOLT},
    {"i1", LTRA_I1, 0x2043004, "Initial current at end 1", UNITS_AMP},
    {"i2", LTRA_I2, 0x2043004, "Initial current at end 2", UNITS_AMP},
    {"ic", LTRA_IC, 0x200b004, "Initial condition vector:v1,i1,v2,i2", UNITS_NONE},
    {"pos_node1", LTRA_POS_NODE1, 0x2001010, "Positive node of end 1 of t-line", UNITS_NONE},
    {"neg_node1", LTRA_NEG_NODE1, 0x2001010, "Negative node of end 1 of t.line", UNITS_NONE},
    {"pos_node2", LTRA_POS_NODE2, 0x2001010, "Positive node of end 2 of t-line", UNITS_NONE},
    {"neg_node2", LTRA_NEG_NODE2, 0x2001010, "Negative node of end 2 of t-line", UNITS_NONE},
};

// Several flag keywords are alternatives for one model field, and their ids double as the stored
// codes: "steplimit" and "nosteplimit" are 32 and 33 in stepLimit, and the three interpolation
// keywords are 34 to 36 in interpolation. The compact tolerances matter only when the circuit's
// trytocompact option is on.
const ParameterDescriptor kModelParams[] = {
    {"ltra", LTRA_MOD_LTRA, 0x3001, "LTRA model", UNITS_NONE},
    {"r", LTRA_MOD_R, 0x3004, "Resistance per metre", UNITS_OHM_PER_METER},
    {"l", LTRA_MOD_L, 0x43004, "Inductance per metre", UNITS_HENRY_PER_METER},
    {"g", LTRA_MOD_G, 0x13004, "Conductance per metre", UNITS_MHO_PER_METER},
    {"c", LTRA_MOD_C, 0x43004, "Capacitance per metre", UNITS_FARAD_PER_METER},
    {"len", LTRA_MOD_LEN, 0x3004, "length of line", UNITS_METER},
    {"rel", LTRA_MOD_REL, 0x2001004, "Rel. rate of change of deriv. for bkpt", UNITS_NONE},
    {"abs", LTRA_MOD_ABS, 0x2001004, "Abs. rate of change of deriv. for bkpt", UNITS_NONE},
    {"nocontrol", LTRA_MOD_NOCONTROL, 0x2003001, "No timestep control", UNITS_FLAG},
    {"steplimit", LTRA_MOD_STEPLIMIT, 0x2003001, "always limit timestep to 0.8*(delay of line)", UNITS_FLAG},
    {"nosteplimit", LTRA_MOD_NOSTEPLIMIT, 0x2003001, "don't always limit timestep to 0.8*(delay of line)",
     UNITS_FLAG},
    {"lininterp", LTRA_MOD_LININTERP, 0x2003001, "use linear interpolation", UNITS_FLAG},
    {"quadinterp", LTRA_MOD_QUADINTERP, 0x2003001, "use quadratic interpolation", UNITS_FLAG},
    {"mixedinterp", LTRA_MOD_MIXEDINTERP, 0x2003001, "use linear interpolation if quadratic results look unacceptable",
     UNITS_FLAG},
    {"truncnr", LTRA_MOD_TRUNCNR, 0x2003001, "use N-R iterations for step calculation in LTRAtrunc", UNITS_FLAG},
    {"truncdontcut", LTRA_MOD_TRUNCDONTCUT, 0x2003001,
     "don't limit timestep to keep impulse response calculation errors low", UNITS_FLAG},
    {"compactrel", LTRA_MOD_COMPACTREL, 0x2043004, "special reltol for straight line checking", UNITS_NONE},
    {"compactabs", LTRA_MOD_COMPACTABS, 0x2043004, "special abstol for straight line checking", UNITS_NONE},
};

}  // namespace

// Parameter counts follow the tables by std::size, while the terminal and model type counts are
// literals to be changed by hand. Designated initializers must keep the member order of
// DeviceDescriptor. In a transient, accept stores the port histories that load convolves and trunc
// reads to bound the step, so these three slots belong together. Pole-zero analysis shares the
// ordinary set-up routine.
const DeviceDescriptor LTRAinfo{
    .name = "LTRA",
    .description = "Lossy transmission line",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x200,
    .cardLetter = 't',
    .modelTypeCount = 2,
    .modelTypes = kModelTypes,
    .param = LTRAparam,
    .mParam = LTRAmParam,
    .load = LTRAload,
    .setup = LTRAsetup,
    .unsetup = LTRAunsetup,
    .pzSetup = LTRAsetup,
    .temp = LTRAtemp,
    .trunc = LTRAtrunc,
    .acLoad = LTRAacLoad,
    .accept = LTRAaccept,
    .destroy = LTRAdestroy,
    .ask = LTRAask,
    .mAsk = LTRAmAsk,
    .instanceSize = sizeof(LTRAinstance),
    .modelSize = sizeof(LTRAmodel),
};
