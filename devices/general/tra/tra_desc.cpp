// Device descriptor of the lossless transmission line ("Tranline"): card
// layout, parameter table and routine slots. The line has no model
// parameters: keywords on the device card give it.
#include "devices/general/general_devices.h"
#include "devices/general/tra/tradefs.h"

#include <iterator>

namespace {

// Ties the lossless line to its card keywords and time-stepping routines through one constant
// descriptor. The terminals go in pairs, indices 0 and 1 for end 1 and 2 and 3 for end 2, and the
// wave computation relies on that order.
const char* const kTerminals[] = {"P1+", "P1-", "P2+", "P2-"};

// The spellings z0 and zo share one id and so set the same value. The rel and abs values decide
// when a slope change counts: with both at 1, slopes 2 and -6 differ by 8, which reaches 1 + 6,
// while 2 and 6 differ by only 4.
const ParameterDescriptor kInstanceParams[] = {
    {"z0", TRA_Z0, 0x3004, "Characteristic impedance", UNITS_OHM},
    {"zo", TRA_Z0, 0x13004, "Characteristic impedance", UNITS_OHM},
    {"f", TRA_FREQ, 0x43004, "Frequency", UNITS_HERTZ},
    {"td", TRA_TD, 0x43004, "Transmission delay", UNITS_SECOND},
    {"nl", TRA_NL, 0x43004, "Normalized length at frequency given", UNITS_METER},
    {"v1", TRA_V1, 0x2043004, "Initial voltage at end 1", UNITS_VOLT},
    {"v2", TRA_V2, 0x2043004, "Initial voltage at end 2", UNITS_VOLT},
    {"i1", TRA_I1, 0x2043004, "Initial current at end 1", UNITS_AMP},
    {"i2", TRA_I2, 0x2043004, "Initial current at end 2", UNITS_AMP},
    {"ic", TRA_IC, 0xa004, "Initial condition vector:v1,i1,v2,i2", UNITS_NONE},
    {"rel", TRA_REL, 0x1004, "Rel. rate of change of deriv. for bkpt", UNITS_NONE},
    {"abs", TRA_ABS, 0x1004, "Abs. rate of change of deriv. for bkpt", UNITS_NONE},
    {"pos_node1", TRA_POS_NODE1, 0x2001010, "Positive node of end 1 of t. line", UNITS_NONE},
    {"neg_node1", TRA_NEG_NODE1, 0x2001010, "Negative node of end 1 of t. line", UNITS_NONE},
    {"pos_node2", TRA_POS_NODE2, 0x2001010, "Positive node of end 2 of t. line", UNITS_NONE},
    {"neg_node2", TRA_NEG_NODE2, 0x2001010, "Negative node of end 2 of t. line", UNITS_NONE},
    {"delays", TRA_DELAYS, 0x2009004, "Delayed values of excitation", UNITS_NONE},
};

}  // namespace

// The accept and trunc slots work on the same history: accept appends the waves of a finished
// point, and trunc compares the newest entries with the present solution. A model record size is
// still needed, because the routines reach the instances through their model.
const DeviceDescriptor TRAinfo{
    .name = "Tranline",
    .description = "Lossless transmission line",
    .terminalCount = 4,
    .terminalNameCount = 4,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0x400,
    .cardLetter = 't',
    .param = TRAparam,
    .load = TRAload,
    .setup = TRAsetup,
    .unsetup = TRAunsetup,
    .pzSetup = TRAsetup,
    .temp = TRAtemp,
    .trunc = TRAtrunc,
    .acLoad = TRAacLoad,
    .accept = TRAaccept,
    .destroy = TRAdestroy,
    .ask = TRAask,
    .instanceSize = sizeof(TRAinstance),
    .modelSize = sizeof(TRAmodel),
};
