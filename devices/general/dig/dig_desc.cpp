// Device descriptor of the digital primitive (flip-flops, latches, gates,
// multiplexer, comparator) ("Digital1.0"): card layout, parameter tables and
// routine slots.
#include "devices/general/dig/digdefs.h"
#include "devices/general/general_devices.h"

#include <iterator>

namespace {

// Binds the card letter u, the keywords and the FF routines of the digital primitive into one
// constant record, FFinfo. One device covers ten kinds of element, so the kind is itself chosen by
// keyword, on the instance or on the model, and the terminals carry double names because their
// role changes with the kind. The order here lines up with the node ids 16 to 23 in
// kInstanceParams: q_node is 21, and 21 - 16 = 5 is the index of Q. Keep both in the same order.
const char* const kTerminals[] = {"CLK or A", "D or B", "RST or C", "SET or D", "TRISTATE or K", "Q", "POS", "NEG"};
// The position of a name equals its kind id in kInstanceParams and, with 100 added, in
// kModelParams: latch is at index 4, with ids 4 and 104. A new kind should keep that pattern, and
// modelTypeCount below must be raised by hand.
const char* const kModelTypes[] = {"dff", "dsync", "jkff", "jksync", "latch", "logic", "exor", "andor", "mux", "comp"};

// Literal ids and FF_ constants share one number space, so a new constant must stay clear of 0 to
// 9 and 16 to 23. Zero is a real id here (dff) and cannot stand for "none". Many keywords are
// pairs with one id, such as nega with negclk or negtri with negk, which lets a card use the name
// that fits its kind of element; the routines receive only the id. In the same way "and" is a
// second name for logic, while nand, or and nor have ids of their own.
const ParameterDescriptor kInstanceParams[] = {
    {"state", FF_STATE, 0x1002, "States of logic gate", UNITS_FLAG},
    {"outstate", FF_OUTSTATE, 0x1001, "State of logic gate's output", UNITS_FLAG},
    {"i", FF_CURRENT, 0x4001004, "Logic Gate output current", UNITS_AMP},
    {"p", FF_POWER, 0x1004, "Logic Gate power", UNITS_WATT},
    {"delay", FF_DELAY, 0x3004, "Output Delay", UNITS_SECOND},
    {"mode", FF_MODE, 0x2001002, "Instance mode: FF=0,Sync FF=1, Latch=2, logic=3, EXOR=4", UNITS_FLAG},
    {"clk_node", 16, 0x1010, "Clock Input node", UNITS_NONE},
    {"d_node", 17, 0x1010, "D input node", UNITS_NONE},
    {"rst_node", 18, 0x1010, "Reset Input node", UNITS_NONE},
    {"set_node", 19, 0x1010, "Set input node", UNITS_NONE},
    {"tri_state", 20, 0x1010, "Tristate input or K node", UNITS_NONE},
    {"q_node", 21, 0x1010, "Q output node", UNITS_NONE},
    {"pos_node", 22, 0x3010, "Postitive logic supply", UNITS_NONE},
    {"neg_node", 23, 0x3010, "Negative logic supply", UNITS_NONE},
    {"on", FF_ON, 0x2001, "Q initially at Positive Logic supply", UNITS_FLAG},
    {"off", FF_OFF, 0x2001, "Q initially at Negative Logic supply", UNITS_FLAG},
    {"nega", FF_NEG_A, 0x2003001, "Invert the sense of Clock or A", UNITS_FLAG},
    {"negclk", FF_NEG_A, 0x13001, "Invert the sense of Clock or A", UNITS_FLAG},
    {"negb", FF_NEG_B, 0x2003001, "Invert the sense of logic input B", UNITS_FLAG},
    {"negc", FF_NEG_C, 0x2003001, "Invert the sense of Reset or logic input C", UNITS_FLAG},
    {"negrst", FF_NEG_C, 0x13001, "Invert the sense of Reset or logic input C", UNITS_FLAG},
    {"negset", FF_NEG_D, 0x13001, "Invert the sense of Set or logic input D", UNITS_FLAG},
    {"negd", FF_NEG_D, 0x2003001, "Invert the sense of Set or logic input D", UNITS_FLAG},
    {"negtri", FF_NEG_TRI, 0x2003001, "Invert the sense of tri-state control", UNITS_FLAG},
    {"negk", FF_NEG_TRI, 0x2003001, "Invert the sense of tri-state control", UNITS_FLAG},
    {"negout", FF_NEG_OUT, 0x2003001, "Invert the sense of the output", UNITS_FLAG},
    {"negq", FF_NEG_OUT, 0x2003001, "Invert the sense of the output", UNITS_FLAG},
    {"dff", 0, 0x2001, "D flip-flop with asynchonous PRESET and CLEAR", UNITS_FLAG},
    {"dsync", 1, 0x2001, "D flip-flop with synchronous SET and RESET", UNITS_FLAG},
    {"jkff", 2, 0x2001, "JK flip-flop with asynchonous PRESET and CLEAR", UNITS_FLAG},
    {"jksync", 3, 0x2001, "JK flip-flop with synchronous SET and Reset", UNITS_FLAG},
    {"latch", 4, 0x2001, "Transparent latch", UNITS_FLAG},
    {"logic", 5, 0x2001, "4 input AND gate", UNITS_FLAG},
    {"exor", 6, 0x2001, "4 input EXOR gate", UNITS_FLAG},
    {"andor", 7, 0x2001, "4 input AND/OR gate", UNITS_FLAG},
    {"mux", 8, 0x2001, "2 input multiplexor with enable", UNITS_FLAG},
    {"comp", 9, 0x2001, "2 input comparator", UNITS_FLAG},
    {"and", 5, 0x2001, "4 input AND gate", UNITS_FLAG},
    {"nand", FF_NAND, 0x2001, "4 input NAND gate", UNITS_FLAG},
    {"or", FF_OR, 0x2001, "4 input OR gate", UNITS_FLAG},
    {"nor", FF_NOR, 0x2001, "4 input NOR gate", UNITS_FLAG},
};

// Kind ids are the instance ones plus 100, so mux is 8 there and 108 here. The extra gate names
// and, nand, or and nor exist only for instances. Resistance and conductance have separate ids,
// and the table converts nothing: 50 ohm as ron and 0.02 mho as gon describe the same closed
// switch but arrive in FFmParam under different ids.
const ParameterDescriptor kModelParams[] = {
    {"mode", FF_MOD_MODE, 0x1002, "Instance mode: FF, Sync FF, Latch, Logic, or EXOR", UNITS_FLAG},
    {"delay", FF_MOD_DELAY, 0x3004, "Output Delay", UNITS_SECOND},
    {"von", FF_MOD_VON, 0x1004, "Input ON voltage", UNITS_VOLT},
    {"voff", FF_MOD_VOFF, 0x1004, "Input OFF voltage", UNITS_VOLT},
    {"vt", FF_MOD_VT, 0x3004, "Threshold voltage", UNITS_VOLT},
    {"vh", FF_MOD_VH, 0x3004, "Hysteresis voltage", UNITS_VOLT},
    {"ron", FF_MOD_RON, 0x3004, "Resistance when closed", UNITS_OHM},
    {"gon", FF_MOD_GON, 0x2001004, "Conductance when closed", UNITS_MHO},
    {"roff", FF_MOD_ROFF, 0x3004, "Resistance when open", UNITS_OHM},
    {"goff", FF_MOD_GOFF, 0x2001004, "Conductance when open", UNITS_MHO},
    {"dff", 100, 0x2001, "D flip-flop with asynchonous PRESET and CLEAR", UNITS_FLAG},
    {"dsync", 101, 0x2001, "D flip-flop with synchronous SET and RESET", UNITS_FLAG},
    {"jkff", 102, 0x2001, "JK flip-flop with asynchonous PRESET and CLEAR", UNITS_FLAG},
    {"jksync", 103, 0x2001, "JK flip-flop with synchronous SET and Reset", UNITS_FLAG},
    {"latch", 104, 0x2001, "Transparent latch", UNITS_FLAG},
    {"logic", 105, 0x2001, "4 input AND gate", UNITS_FLAG},
    {"exor", 106, 0x2001, "4 input EXOR gate", UNITS_FLAG},
    {"andor", 107, 0x2001, "4 input AND/OR gate", UNITS_FLAG},
    {"mux", 108, 0x2001, "Implements a 2 input multiplexor with enable", UNITS_FLAG},
    {"comp", 109, 0x2001, "Implements a 2 input comparator", UNITS_FLAG},
    {"on", FF_MOD_ON, 0x2001, "Q initially at Positive Logic supply", UNITS_FLAG},
};

}  // namespace

// Designated initializers must follow the order in which DeviceDescriptor declares its members, so
// a new slot has to go in at its declared place. The parameter counts follow their tables, but the
// 8 terminals and 10 model types are plain numbers. Unlike the controlled sources, this device has
// separate routines for the ordinary, AC and pole-zero loads, so a change to the stamp in one may
// need its match in the others.
const DeviceDescriptor FFinfo{
    .name = "Digital1.0",
    .description = "Digital Model. Flip Flop or logic",
    .terminalCount = 8,
    .terminalNameCount = 8,
    .terminalNames = kTerminals,
    .instanceParamCount = static_cast<int>(std::size(kInstanceParams)),
    .instanceParams = kInstanceParams,
    .modelParamCount = static_cast<int>(std::size(kModelParams)),
    .modelParams = kModelParams,
    .flags = 0x200,
    .cardLetter = 'u',
    .modelTypeCount = 10,
    .modelTypes = kModelTypes,
    .param = FFparam,
    .mParam = FFmParam,
    .load = FFload,
    .setup = FFsetup,
    .unsetup = FFunsetup,
    .pzSetup = FFsetup,
    .acLoad = FFacLoad,
    .accept = FFaccept,
    .destroy = FFdestroy,
    .ask = FFask,
    .mAsk = FFmAsk,
    .pzLoad = FFpzLoad,
    .noise = FFnoise,
    .instanceSize = sizeof(FFinstance),
    .modelSize = sizeof(FFmodel),
};
