// Device descriptor of the behavioural (arbitrary) source ("ASRC"): card
// layout, parameter table and routine slots.
#include "devices/general/asrc/asrcdefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

const char* const kTerminals[] = {"src+", "src-"};
// No row below has this id, and ASRCparam answers it with ERR_BAD_PARAM.
const int kUnlabeled = 0;  // id set by a bare value on the card

// The keywords "i" and "v" each appear twice under different ids: the first pair carries the
// expression, the second the computed current and voltage. ASRCparam accepts just the first pair,
// while ASRCask answers all six ids.
const ParameterDescriptor kInstanceParams[] = {
    {"i", ASRC_CURRENT, 0x2002080, "Current source ", UNITS_AMP},
    {"v", ASRC_VOLTAGE, 0x2002080, "Voltage source", UNITS_VOLT},
    {"i", ASRC_OUTPUT_CURRENT, 0x1004, "Current through source ", UNITS_AMP},
    {"v", ASRC_OUTPUT_VOLTAGE, 0x1004, "Voltage across source", UNITS_VOLT},
    {"pos_node", ASRC_POS_NODE, 0x1010, "Positive Node", UNITS_NONE},
    {"neg_node", ASRC_NEG_NODE, 0x1010, "Negative Node", UNITS_NONE},
};

}  // namespace

// The loads depend on order: acLoad stamps the derivatives that load saved under INIT_SMALLSIG, so
// such a load must come first, whereas pzLoad evaluates the expression itself. Both set-up slots
// share one routine.
const DeviceDescriptor ASRCinfo{
    .name = "ASRC",
    .description = "Arbitrary Source ",
    .terminalCount = 2,
    .terminalNameCount = 2,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .flags = 0,
    .cardLetter = 'a',
    .unlabeledParam = &kUnlabeled,
    .param = ASRCparam,
    .load = ASRCload,
    .setup = ASRCsetup,
    .unsetup = ASRCunsetup,
    .pzSetup = ASRCsetup,
    .findBranch = ASRCfindBranch,
    .acLoad = ASRCacLoad,
    .destroy = ASRCdestroy,
    .ask = ASRCask,
    .pzLoad = ASRCpzLoad,
    .convTest = ASRCconvTest,
    .instanceSize = sizeof(ASRCinstance),
    .modelSize = sizeof(ASRCmodel),
};
