// Test helpers for the model, device and dot-card passes: a small device list
// whose parameter routines record what they are given, and a fixture that
// reads inline netlist text through the deck reader into an engine circuit
// with its symbol table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prefs/preferences.h"
#include "input/deck.h"
#include "input/devcards.h"
#include "input/models.h"
#include "input/symtab.h"
#include "kernel/circuit.h"
#include "kernel/descriptors.h"
#include "kernel/memory.h"
#include "kernel/parsetree.h"
#include "kernel/simulator.h"

namespace cards_test {

// One recorded parameter: owner (instance or model name), id and the value
// as text ("1.5", "node:a", "name:vs", "tree:2" for a tree of 2 variables,
// "list:1,2,3").
struct Set {
  std::string owner;
  int id;
  std::string value;
};
// Filled by RecordParam in call order. It is a global because the parameter routines are plain
// function pointers with no access to the fixture; SetUp empties it, so records do not pass from
// one test to the next.
inline std::vector<Set> gInstanceSets;
inline std::vector<Set> gModelSets;

// The descriptor's type decides which member of the value is read, so a wrong type in a table
// gives wrong text here rather than an error.
inline std::string Show(const ParamValue* v, int type) {
  char buf[64];
  // Table types carry further bits, such as the 0x2000 beside PARAM_REAL_LIST in kVsrcInst; the
  // mask drops what is not part of the value kind before the cases are compared.
  switch (type & PARAM_VALUE_MASK) {
    case PARAM_FLAG:
    case PARAM_INTEGER: std::snprintf(buf, sizeof buf, "%d", v->iValue); return buf;
    // %g keeps six significant digits, so expected strings must be written that way: 1000000 reads
    // "1e+06" and 0.1234567 reads "0.123457".
    case PARAM_REAL: std::snprintf(buf, sizeof buf, "%g", v->rValue); return buf;
    case PARAM_NODE: return std::string("node:") + v->nValue->name;
    case PARAM_TEXT:
    case PARAM_INSTANCE: return std::string("name:") + v->sValue;
    // Reads the tree itself, so it has to run before the tree is freed.
    case PARAM_EXPRESSION: return "tree:" + std::to_string(v->tValue->numVars);
    case PARAM_REAL_LIST: {
      std::string s = "list:";
      for (int i = 0; i < v->v.count; ++i) {
        // The comma goes before each number but the first: 1, 2, 3 gives "list:1,2,3", and a count
        // of zero leaves "list:".
        std::snprintf(buf, sizeof buf, "%s%g", i ? "," : "", v->v.rVec[i]);
        s += buf;
      }
      return s;
    }
    default: return "?";
  }
}

// Linear search by id, not by position: kResModel starts at id 10, so an id cannot serve as an
// index. An id without a row gives null, and both recorders then show the value as a real.
inline const ParameterDescriptor* Row(const ParameterDescriptor* table, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (table[i].id == id) return &table[i];
  return nullptr;
}

// Instance parameter routine: records, frees a parse tree it is given, and
// refuses id 99 (to exercise the failure path).
template <const ParameterDescriptor* Table, int Count>
int RecordParam(int id, ParamValue* value, InstanceRecord* instance, ParamValue*) {
  // Returns before anything is recorded, so a refused parameter leaves no trace in gInstanceSets.
  if (id == 99) return ERR_BAD_VALUE;
  const ParameterDescriptor* row = Row(Table, Count, id);
  const int type = row ? row->type : PARAM_REAL;
  gInstanceSets.push_back({instance->name, id, Show(value, type)});
  // The text was made one line earlier, while the tree still existed. From here on the caller must
  // not use the tree it passed in.
  if ((type & PARAM_BASE_MASK) == PARAM_EXPRESSION) TREEfree(value->tValue);
  return OK;
}

// Model counterpart of RecordParam. It refuses no id and frees nothing, so a table row with an
// expression type would need the freeing step added here.
template <const ParameterDescriptor* Table, int Count>
int RecordModelParam(int id, ParamValue* value, ModelRecord* model) {
  const ParameterDescriptor* row = Row(Table, Count, id);
  gModelSets.push_back({model->name, id, Show(value, row ? row->type : PARAM_REAL)});
  return OK;
}

// Takes the address of the list head and moves that head along, so the caller's pointer is null
// when the loop ends. An empty list is left as it is.
inline void Destroy(ModelRecord** list) {
  while (*list) {
    ModelRecord* m = *list;
    *list = m->nextModel;
    // Instances hang from their model, so they go first. Each record is unlinked before it is
    // freed, because its next pointer cannot be read afterwards.
    while (m->instances) {
      InstanceRecord* i = m->instances;
      m->instances = i->nextInstance;
      checked_free(i);
    }
    checked_free(m);
  }
}

// --- the test device list -------------------------------------------------

inline const char* const kTwo[] = {"p", "n"};
inline const char* const kFour[] = {"d", "g", "s", "b"};
inline constexpr UnitsCode kNoUnits{};

// r: two terminals, bare value or model.
inline const ParameterDescriptor kResInst[] = {
    {"resistance", 1, 0x2004, "", kNoUnits}, {"w", 2, 0x2004, "", kNoUnits}, {"bad", 99, 0x2004, "", kNoUnits}};
// The type words "r" and "res" are parameters here as well as entries of kResTypes. Ids start at
// 10, apart from the instance ids, so a recorded id shows which table it came from.
inline const ParameterDescriptor kResModel[] = {
    {"r", 10, 0x2001, "", kNoUnits}, {"res", 11, 0x2001, "", kNoUnits}, {"rsh", 12, 0x2004, "", kNoUnits}};
inline const char* const kResTypes[] = {"r", "res"};
// Id of the "resistance" row in kResInst, not a position; it must change together with that row.
inline const int kResUnlabeled = 1;

// q: four terminals, the last optional; model required.
inline const ParameterDescriptor kBjtInst[] = {{"area", 1, 0x2004, "", kNoUnits}, {"off", 2, 0x2001, "", kNoUnits}};
inline const ParameterDescriptor kBjtModel[] = {
    {"npn", 1, 0x2001, "", kNoUnits}, {"pnp", 2, 0x2001, "", kNoUnits}, {"bf", 3, 0x2004, "", kNoUnits}};
inline const char* const kBjtTypes[] = {"npn", "pnp"};

// d: two terminals, model required.
inline const ParameterDescriptor kDioInst[] = {{"area", 1, 0x2004, "", kNoUnits}};
inline const ParameterDescriptor kDioModel[] = {
    {"d", 1, 0x2001, "", kNoUnits}, {"is", 2, 0x2004, "", kNoUnits}, {"n", 3, 0x2004, "", kNoUnits}};
inline const char* const kDioTypes[] = {"d"};

// m: four MOS types of levels 1, 2, 49 and 54 sharing the type words.
inline const ParameterDescriptor kMosInst[] = {{"l", 1, 0x2004, "", kNoUnits}, {"w", 2, 0x2004, "", kNoUnits}};
// "w" is id 4 here but id 2 in kMosInst, so the same word on a model and on an instance is
// recorded under different ids.
inline const ParameterDescriptor kMosModel[] = {{"nmos", 1, 0x2001, "", kNoUnits},
                                                {"pmos", 2, 0x2001, "", kNoUnits},
                                                {"vth0", 3, 0x2004, "", kNoUnits},
                                                {"w", 4, 0x2004, "", kNoUnits},
                                                {"tox", 5, 0x2004, "", kNoUnits}};
// The order differs from kMosModel: "pmos" stands first here but has id 2 there, so a place in
// this list must not be taken for an id.
inline const char* const kMosTypes[] = {"pmos", "nmos"};

// f: two terminals and one controlling source; unlabeled gain.
inline const ParameterDescriptor kCccsInst[] = {{"gain", 1, 0x2004, "", kNoUnits}, {"control", 2, 0x2040, "", kNoUnits}};
inline const int kCccsUnlabeled = 1;
// Holds the id of the "control" row in kCccsInst. Its length must agree with controlCount in
// kCccs.
inline const int kCccsControls[] = {2};

// v: two terminals, bare value; keyword parameters of several types.
inline const ParameterDescriptor kVsrcInst[] = {{"dc", 1, 0x2004, "", kNoUnits},
                                                {"pulse", 2, 0x2000 | PARAM_REAL_LIST, "", kNoUnits},
                                                {"sense", 3, 0x2010, "", kNoUnits},
                                                {"cycles", 4, 0x2002, "", kNoUnits},
                                                {"label", 5, 0x2020, "", kNoUnits}};
inline const int kVsrcUnlabeled = 1;

// a: behavioural source with expression parameters, no bare value.
inline const ParameterDescriptor kAsrcInst[] = {{"v", 1, 0x2080, "", kNoUnits}, {"i", 2, 0x2080, "", kNoUnits}};

// The level is or-ed into the low bits of flags: level 49 gives 0x231 and level 54 gives 0x236.
// Levels must stay below 0x200 to keep clear of the other bit. The four types share tables and
// recorders, so a test tells them apart by their slot in circuit->models, not by the recorded
// sets.
inline constexpr DeviceDescriptor MakeMos(const char* name, int level) {
  return DeviceDescriptor{.name = name, .description = name, .terminalCount = 4, .terminalNameCount = 4,
                          .terminalNames = kFour, .instanceParamCount = 2, .instanceParams = kMosInst,
                          .modelParamCount = 5, .modelParams = kMosModel, .flags = 0x200 | level,
                          .cardLetter = 'm', .modelTypeCount = 2, .modelTypes = kMosTypes,
                          .param = RecordParam<kMosInst, 2>, .mParam = RecordModelParam<kMosModel, 5>, .destroy = Destroy};
}

// Each table length appears twice, in the count field and in the template argument of the
// recorder. Both must follow the table when a row is added; with a short template count, Row
// misses the last rows and their values are shown as reals.
inline const DeviceDescriptor kRes{.name = "Resistor", .description = "r", .terminalCount = 2,
                                   .terminalNameCount = 2, .terminalNames = kTwo, .instanceParamCount = 3,
                                   .instanceParams = kResInst, .modelParamCount = 3, .modelParams = kResModel,
                                   .flags = 0x400, .cardLetter = 'r', .unlabeledParam = &kResUnlabeled,
                                   .modelTypeCount = 2, .modelTypes = kResTypes, .param = RecordParam<kResInst, 3>,
                                   .mParam = RecordModelParam<kResModel, 3>, .destroy = Destroy};
inline const DeviceDescriptor kBjt{.name = "BJT", .description = "q", .terminalCount = 4, .terminalNameCount = 4,
                                   .terminalNames = kFour, .instanceParamCount = 2, .instanceParams = kBjtInst,
                                   .modelParamCount = 3, .modelParams = kBjtModel, .flags = 0x1200,
                                   .cardLetter = 'q', .modelTypeCount = 2, .modelTypes = kBjtTypes,
                                   .param = RecordParam<kBjtInst, 2>, .mParam = RecordModelParam<kBjtModel, 3>,
                                   .destroy = Destroy};
inline const DeviceDescriptor kDio{.name = "Diode", .description = "d", .terminalCount = 2, .terminalNameCount = 2,
                                   .terminalNames = kTwo, .instanceParamCount = 1, .instanceParams = kDioInst,
                                   .modelParamCount = 3, .modelParams = kDioModel, .flags = 0x200,
                                   .cardLetter = 'd', .modelTypeCount = 1, .modelTypes = kDioTypes,
                                   .param = RecordParam<kDioInst, 1>, .mParam = RecordModelParam<kDioModel, 3>,
                                   .destroy = Destroy};
inline const DeviceDescriptor kMos1 = MakeMos("Mos1", 1);
inline const DeviceDescriptor kMos2 = MakeMos("Mos2", 2);
inline const DeviceDescriptor kBsim3 = MakeMos("BSIM3v3.2.2", 49);
inline const DeviceDescriptor kBsim4 = MakeMos("BSIM4.2", 54);
// With no model table, type words or mParam given, those members keep their defaults; the same
// holds for kVsrc and kAsrc.
inline const DeviceDescriptor kCccs{.name = "CCCS", .description = "f", .terminalCount = 2, .terminalNameCount = 2,
                                    .terminalNames = kTwo, .instanceParamCount = 2, .instanceParams = kCccsInst,
                                    .cardLetter = 'f', .unlabeledParam = &kCccsUnlabeled, .controlCount = 1,
                                    .controlParams = kCccsControls, .param = RecordParam<kCccsInst, 2>,
                                    .destroy = Destroy};
inline const DeviceDescriptor kVsrc{.name = "Vsource", .description = "v", .terminalCount = 2,
                                    .terminalNameCount = 2, .terminalNames = kTwo, .instanceParamCount = 5,
                                    .instanceParams = kVsrcInst, .flags = 0x400, .cardLetter = 'v',
                                    .unlabeledParam = &kVsrcUnlabeled, .param = RecordParam<kVsrcInst, 5>,
                                    .destroy = Destroy};
inline const DeviceDescriptor kAsrc{.name = "ASRC", .description = "a", .terminalCount = 2, .terminalNameCount = 2,
                                    .terminalNames = kTwo, .instanceParamCount = 2, .instanceParams = kAsrcInst,
                                    .cardLetter = 'a', .param = RecordParam<kAsrcInst, 2>, .destroy = Destroy};

// The order must match the enum below, since a device's index here is its type number: kRes is
// entry 8 and T_RES is 8.
inline const DeviceDescriptor* const kDevices[] = {&kAsrc, &kBjt, &kCccs, &kDio, &kMos1, &kMos2,
                                                   &kBsim3, &kBsim4, &kRes, &kVsrc};
inline constexpr int kDeviceCount = 10;
// Unscoped with int as its base, so the names can index circuit->models directly.
enum : int { T_ASRC, T_BJT, T_CCCS, T_DIO, T_MOS1, T_MOS2, T_BSIM3, T_BSIM4, T_RES, T_VSRC };

// --- the fixture ----------------------------------------------------------

class Cards : public ::testing::Test {
 protected:
  // The old device list is saved before the first assertion, because a failed ASSERT leaves SetUp
  // at once while TearDown still runs and restores it. The test list is installed before CKTinit,
  // so the circuit is set up with these devices.
  void SetUp() override {
    reset_preferences_to_defaults();
    savedDevices = DEVices;
    savedCount = DEVcount;
    ASSERT_EQ(CKTsetDeviceList(kDevices, kDeviceCount), OK);
    ASSERT_EQ(CKTinit(&circuit), OK);
    table = INPnewSymbolTable(16);
    ASSERT_NE(table, nullptr);
    // Code that reaches the symbol table through the global sees the same table that the passes
    // get as an argument.
    gCurrentSymbolTable = table;
    gInstanceSets.clear();
    gModelSets.clear();
  }
  // Undoes SetUp with the test devices still installed while the circuit is deleted; the saved
  // list comes back after that. The global symbol table pointer is cleared before its table is
  // freed, so it never points at freed memory.
  void TearDown() override {
    INPfreeModelTable();
    // The fixture owns the deck: a test must not free it, nor keep card pointers beyond its own
    // end.
    free_deck(deck);
    (void)CKTdelete(circuit);
    gCurrentSymbolTable = nullptr;
    INPfreeSymbolTable(table);
    (void)CKTsetDeviceList(savedDevices, savedCount);
    reset_preferences_to_defaults();
  }

  // Reads the netlist (a title line is put first) through the deck reader.
  DeckLine* Read(const std::string& body) {
    std::string text = "title\n" + body;
    // The stream reads straight from the string's buffer, so the string has to live until fclose.
    std::FILE* f = fmemopen(text.data(), text.size(), "r");
    int err = 0;
    // Only the latest deck is kept for TearDown to free, so call Read or Build once in a test. The
    // error code stays local; tests judge the result by the cards.
    deck = read_deck(f, nullptr, err, nullptr, nullptr);
    std::fclose(f);
    // Skips the title card, which the passes must not take for a device. A body without cards
    // gives null.
    return deck ? deck->next : nullptr;
  }

  // Model pass then device pass over the netlist; stdout captured.
  void Build(const std::string& body) {
    DeckLine* cards = Read(body);
    // Runs over all the cards before the device pass, so a device card may stand above the model
    // it names. It also runs before the capture starts, so its output does not reach printed.
    INPmodelPass(circuit, cards, table);
    ::testing::internal::CaptureStdout();
    INPdevicePass(circuit, cards, table, nullptr);
    printed = ::testing::internal::GetCapturedStdout();
  }

  // The card with that line number (the title is line 1).
  DeckLine* Card(unsigned line) {
    for (DeckLine* c = deck; c; c = c->next)
      if (c->line_number == line) return c;
    return nullptr;
  }
  std::string Message(unsigned line) {
    DeckLine* c = Card(line);
    // A missing card and a card without a message both give an empty string, so a wrong line
    // number looks like no message.
    return c && c->message ? c->message : "";
  }
  bool IsError(unsigned line) {
    DeckLine* c = Card(line);
    // False also when no card has that line number.
    return c && (c->flags & DECK_ERROR);
  }

  // Searches every type slot, so a test need not know which device took the card. The comparison
  // is exact, and the reader lower-cases cards by default, so ask for "r1" even if the netlist
  // says "R1".
  InstanceRecord* Instance(const char* name) {
    for (int t = 0; t < kMaxDeviceTypes; ++t)
      for (ModelRecord* m = circuit->models[t]; m; m = m->nextModel)
        for (InstanceRecord* i = m->instances; i; i = i->nextInstance)
          if (std::strcmp(i->name, name) == 0) return i;
    return nullptr;
  }
  int Node(const char* name) {
    NodeEntry* e = INPfindNode(table, name);
    // -100 stands for an unknown name and for an entry without a node. Two missing names therefore
    // compare equal, so check one against a definite number as well.
    return e && e->node ? e->node->number : -100;
  }
  // Gives "id=value" strings in the order they were set, repeats included: area 2 on a q card
  // reads "1=2". An unknown owner gives an empty list.
  std::vector<std::string> InstanceSets(const char* owner) {
    std::vector<std::string> out;
    for (const Set& s : gInstanceSets)
      if (s.owner == owner) out.push_back(std::to_string(s.id) + "=" + s.value);
    return out;
  }
  // Same form for models: bf 100 on a q model reads "3=100", with ids from the model table.
  std::vector<std::string> ModelSets(const char* owner) {
    std::vector<std::string> out;
    for (const Set& s : gModelSets)
      if (s.owner == owner) out.push_back(std::to_string(s.id) + "=" + s.value);
    return out;
  }

  EngineCircuit* circuit = nullptr;
  SymbolTable* table = nullptr;
  DeckLine* deck = nullptr;
  // Standard output of the device pass in the last Build; it stays empty when a test uses Read
  // alone.
  std::string printed;
  // The list in force before the test, borrowed and not owned; TearDown hands it back with
  // savedCount.
  const DeviceDescriptor* const* savedDevices = nullptr;
  int savedCount = 0;
};

}  // namespace cards_test
