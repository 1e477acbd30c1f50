// Tests of the built-in device list: order, names, card layout and flags of
// all 33 descriptors, and lookups by name once the list is installed.
#include "devices/devlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/errors.h"

namespace {

// Expected contents of one descriptor, written out by hand so that a change in the device list
// shows up as a difference here.
struct Row {
  const char* name;
  const char* description;
  char letter;
  std::vector<std::string> terminals;
  std::vector<std::string> modelTypes;
  int flags;
  // Value found behind the descriptor's unlabeledParam pointer; -1 stands for a null pointer.
  int unlabeled;  // -1: no bare value
  // Expected controlParams values, compared in order as well as in number.
  std::vector<int> controls;
};

// Shared by all the MOSFET rows, so an edit here changes what each of them expects.
const std::vector<std::string> kMos = {"Drain", "Gate", "Source", "Bulk"};
const std::vector<std::string> kPn = {"pmos", "nmos"};
const std::vector<std::string> kSw = {"S+", "S-", "SC+", "SC-"};
const std::vector<std::string> kLine = {"P1+", "P1-", "P2+", "P2-"};
const std::vector<std::string> kCtl4 = {"V+", "V-", "VC+", "VC-"};

// A row's position is the expected index in the built-in list, so rows must stay in list order:
// the tests below address descriptors by number, and lookups of a repeated name depend on which
// entry comes first. The array bound rejects surplus rows at compile time, but a forgotten row
// would be left zeroed with a null name.
const Row kRows[kBuiltinDeviceCount] = {
    {"ASRC", "Arbitrary Source ", 'a', {"src+", "src-"}, {}, 0, 0, {}},
    {"BJT", "Bipolar Junction Transistor", 'q', {"collector", "base", "emitter", "substrate"}, {"npn", "pnp"},
     0x1200, 1, {}},
    {"Capacitor", "Fixed capacitor", 'c', {"C+", "C-"}, {"c", "cap"}, 0x400, 1, {}},
    {"CCCS", "Current controlled current source", 'f', {"F+", "F-"}, {}, 0, 1, {2}},
    {"CCVS", "Linear current controlled voltage source", 'h', {"H+", "H-"}, {}, 0, 1, {2}},
    {"CSwitch", "Current controlled switch/W Hysterisis", 'w', {"W+", "W-"}, {"csw"}, 0x200, -1, {1}},
    {"CSwitch", "Current controlled linear switch", 'w', {"W+", "W-"}, {"iswitch"}, 0x200, -1, {1}},
    {"Diode", "Junction Diode model", 'd', {"D+", "D-"}, {"d"}, 0x200, 1, {}},
    {"Inductor", "Inductors", 'l', {"L+", "L-"}, {}, 0, 1, {}},
    {"mutual", "Mutual inductors", 'k', {}, {}, 0, 401, {402, 403}},
    {"Isource", "Independent current source", 'i', {"I+", "I-"}, {}, 0, 1, {}},
    {"JFET", "Junction Field effect transistor", 'j', {"Drain", "Gate", "Source"}, {"njf", "pjf"}, 0x201, 1, {}},
    {"MES", "GaAs MESFET model", 'b', {"Drain", "Gate", "Source"}, {"pmf", "nmf"}, 0x201, 1, {}},
    {"Mos1", "Level 1 MOSfet model with Meyer capacitance model", 'm', kMos, kPn, 0x201, -1, {}},
    {"Mos2", "Level 2 MOSfet model with Meyer capacitance model", 'm', kMos, kPn, 0x202, -1, {}},
    {"Mos3", "Level 3 MOSfet model with Meyer capacitance model", 'm', kMos, kPn, 0x203, -1, {}},
    {"BSIM1", "Berkeley Short Channel IGFET Model", 'm', kMos, kPn, 0x204, -1, {}},
    {"BSIM2", "Berkeley Short Channel IGFET Level 2", 'm', kMos, kPn, 0x205, -1, {}},
    {"BSIM3v3.2.4", "Berkeley Short Channel IGFET Model Version-3.2.4", 'm', kMos, kPn, 0x208, -1, {}},
    {"BSIM3v3.2.2", "Berkeley Short Channel IGFET Model Version-3.2.2", 'm', kMos, kPn, 0x231, -1, {}},
    {"BSIM4.2", "Berkeley Short Channel IGFET Model-4.2.1", 'm', kMos, kPn, 0x20e, -1, {}},
    {"BSIM4.2", "Berkeley Short Channel IGFET Model-4.2", 'm', kMos, kPn, 0x236, -1, {}},
    {"EKV", "EPLF-EKV v2.6 MOSFET model", 'm', kMos, kPn, 0x237, -1, {}},
    {"Mos6", "Level 6 MOSfet model with Meyer capacitance model", 'm', kMos, kPn, 0x206, -1, {}},
    {"Resistor", "Simple linear resistor", 'r', {"R+", "R-"}, {"r", "res"}, 0x400, 1, {}},
    {"Switch", "Voltage controlled switch with Hysteresis", 's', kSw, {"sw"}, 0x200, -1, {}},
    {"Switch", "Linear voltage controlled switch", 's', kSw, {"vswitch"}, 0x200, -1, {}},
    {"Tranline", "Lossless transmission line", 't', kLine, {}, 0x400, -1, {}},
    {"LTRA", "Lossy transmission line", 't', kLine, {"ltra", "trn"}, 0x200, -1, {}},
    {"VCCS", "Voltage controlled current source", 'g', kCtl4, {}, 0, 1, {}},
    {"VCVS", "Voltage controlled voltage source", 'e', kCtl4, {}, 0, 1, {}},
    {"Vsource", "Independent voltage source", 'v', {"V+", "V-"}, {}, 0, 1, {}},
    {"Digital1.0", "Digital Model. Flip Flop or logic", 'u',
     {"CLK or A", "D or B", "RST or C", "SET or D", "TRISTATE or K", "Q", "POS", "NEG"},
     {"dff", "dsync", "jkff", "jksync", "latch", "logic", "exor", "andor", "mux", "comp"}, 0x200, -1, {}},
};

// Copies a C array of names into strings, so the comparison is by content and not by pointer. A
// count of zero or less gives an empty vector without touching the array, which may then be null.
std::vector<std::string> texts(const char* const* a, int n) {
  return n > 0 ? std::vector<std::string>(a, a + n) : std::vector<std::string>{};
}

TEST(BuiltinDeviceList, HoldsThe33TypesInOrderWithTheirCardLayout) {
  const DeviceDescriptor* const* list = DEVbuiltinList();
  for (int i = 0; i < kBuiltinDeviceCount; ++i) {
    const Row& r = kRows[i];
    // Repeated names such as CSwitch at 5 and 6 make the index necessary to tell which row failed.
    SCOPED_TRACE(std::to_string(i) + " " + r.name);
    const DeviceDescriptor* d = list[i];
    // Must be a fatal check, because the following lines dereference the descriptor.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, r.name);
    EXPECT_STREQ(d->description, r.description);
    EXPECT_EQ(d->cardLetter, r.letter);
    EXPECT_EQ(d->terminalCount, static_cast<int>(r.terminals.size()));
    // The names are read below with terminalNameCount, so the two counts have to agree for the
    // list to cover every terminal.
    EXPECT_EQ(d->terminalNameCount, d->terminalCount);
    EXPECT_EQ(texts(d->terminalNames, d->terminalNameCount), r.terminals);
    EXPECT_EQ(texts(d->modelTypes, d->modelTypeCount), r.modelTypes);
    EXPECT_EQ(d->flags, r.flags);
    if (r.unlabeled < 0) {
      EXPECT_EQ(d->unlabeledParam, nullptr);
    } else {
      // Stops the test before the null pointer would be dereferenced on the next line.
      ASSERT_NE(d->unlabeledParam, nullptr);
      EXPECT_EQ(*d->unlabeledParam, r.unlabeled);
    }
    EXPECT_EQ(std::vector<int>(d->controlParams, d->controlParams + d->controlCount), r.controls);
    // Device records are handled through pointers to the common base records, so a size below the
    // base would leave too little room for the shared fields.
    EXPECT_GE(d->instanceSize, sizeof(InstanceRecord));
    EXPECT_GE(d->modelSize, sizeof(ModelRecord));
  }
}

// Checks values decoded from the flags against the rows above. The levels match the low byte:
// 0x231 holds 0x31 = 49, 0x236 holds 0x36 = 54 and 0x237 holds 0x37 = 55. The BJT's 0x1200 has
// 0x1000 set and reports one optional terminal, while Mos1 with 0x201 reports none.
TEST(BuiltinDeviceList, LevelsAndOptionalTerminalsComeFromTheFlags) {
  const DeviceDescriptor* const* list = DEVbuiltinList();
  EXPECT_EQ(DEVoptionalTerminals(*list[1]), 1);  // BJT substrate
  EXPECT_EQ(DEVlevel(*list[19]), 49);
  EXPECT_EQ(DEVlevel(*list[21]), 54);
  EXPECT_EQ(DEVlevel(*list[22]), 55);
  EXPECT_EQ(DEVoptionalTerminals(*list[13]), 0);
}

TEST(BuiltinDeviceList, LookupsByNameFindTheFirstOfTheirName) {
  // The device list is global state, so the list in place before the test is remembered here and
  // put back at the end; otherwise later tests in the same process would see the one installed
  // here.
  const auto* saved = DEVices;
  const int savedCount = DEVcount;
  ASSERT_EQ(DEVinstallBuiltins(), OK);
  EXPECT_EQ(DEVcount, 33);
  // Switch stands at 25 and 26, CSwitch at 5 and 6, BSIM4.2 at 20 and 21; the lookup returns the
  // lower index, so the second of each pair cannot be reached by name.
  EXPECT_EQ(CKTdeviceIndex("Switch"), 25);
  EXPECT_EQ(CKTdeviceIndex("CSwitch"), 5);
  EXPECT_EQ(CKTdeviceIndex("BSIM4.2"), 20);
  // Lookup is case-sensitive: the lower-case spelling finds nothing and gives -1, while "Resistor"
  // is entry 24.
  EXPECT_EQ(CKTdeviceIndex("resistor"), -1);
  EXPECT_EQ(CKTdeviceIndex("Resistor"), 24);
  EXPECT_EQ(CKTdeviceIndex("Vsource"), 31);
  EXPECT_EQ(CKTdeviceIndex("Isource"), 10);
  // The mutual inductor's set-up relies on the inductors being set up first.
  EXPECT_LT(CKTdeviceIndex("Inductor"), CKTdeviceIndex("mutual"));
  ASSERT_EQ(CKTsetDeviceList(saved, savedCount), OK);
}

}  // namespace
