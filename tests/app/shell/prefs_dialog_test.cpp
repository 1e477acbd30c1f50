// The preferences dialog, scripted through the test driver: what OK stores,
// what Cancel leaves, the dialect presets, Defaults on each panel, the
// checks of ports, numbers and user functions, the search-path list, and
// the change flags the application acts on.
#include "app/shell/prefs_dialog.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <QWidget>

#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/window.h"
#include "tests/app/shell/shell_fixture.h"

namespace {

using yaaf::XGDialogEvent;
using yaaf::XGTestDriver;

XGDialogEvent Click(int32_t item) { return {yaaf::kMsgClick, item, 0, {}}; }
XGDialogEvent Type(int32_t item, const std::string& text) { return {yaaf::kMsgKeyChange, item, 0, text}; }
XGDialogEvent Pop(int32_t item, int32_t value) { return {yaaf::kMsgPopValue, item, value, {}}; }
XGDialogEvent Select(int32_t list, int32_t row) { return {yaaf::kMsgListValue, list, row, {}}; }
// Rows of the panel list.
enum PanelRow { kNetlist = 0, kGraphing, kFunctions, kPaths, kEditor, kMisc };
XGDialogEvent Panel(PanelRow row) { return Select(102, row); }
const XGDialogEvent kOK = Click(100), kCancel = Click(101), kDefaults = Click(107);

class PrefsDialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeApp();
    // A settings file with every value in it, in the order every later
    // save keeps (the first save moves the user functions behind the rest).
    ASSERT_TRUE(SavePreferences());
    ASSERT_TRUE(SavePreferences());
  }

  void Run(std::vector<XGDialogEvent> script) {
    XGTestDriver::QueueDialog(std::move(script));
    ASSERT_EQ(fApp->Dispatch(kMsgPreferences), 0);
  }

  std::string FileBytes() const {
    std::ifstream in(SettingsPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string Stored(const std::string& key) { return ReadSettings()[key]; }
  const std::vector<yaaf::XGAlertRecord>& Alerts() { return XGTestDriver::AlertLog(); }
};

TEST_F(PrefsDialogTest, CancelLeavesTheTablesAndTheFileAsTheyWere) {
  const std::string before = FileBytes();
  const int saves = PreferenceSaveCount();
  XGTestDriver::QueueChooserPaths({"/tmp"});
  Run({Type(3, "."), Click(15), Pop(16, 4), Panel(kGraphing), Pop(206, 5), Type(201, "7"), Click(209), Panel(kMisc),
       Type(410, "4000"), Click(403), Click(405), Pop(407, 1), Panel(kPaths), Click(302), Panel(kFunctions),
       Type(502, "f(x)"), Type(503, "x*2"), Click(505), Click(508), Panel(kEditor), Type(601, "3"), Click(602),
       kCancel});
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(PreferenceSaveCount(), saves);
  EXPECT_STREQ(string_pref("SubDelim"), "_");
  EXPECT_EQ(gIntPrefs[IP_CASE_SENSITIVE].value, 0);
  EXPECT_EQ(gIntPrefs[IP_NUM_BINS].value, 1001);
  EXPECT_EQ(gIntPrefs[IP_FOURIER].value, 1024);
  EXPECT_EQ(gIntPrefs[IP_NOTATION].value, 2);
  EXPECT_EQ(gIntPrefs[IP_TAB_STOP].value, 8);
  EXPECT_EQ(gIPport, 32005);
  EXPECT_EQ(search_path_count(), 0u);
  EXPECT_EQ(gUserFunctionDefs.size(), kBuiltInUserFunctionCount);
  EXPECT_EQ(fApp->fPrefsChanges, 0) << "nothing to restart or broadcast";
  // The panel shown last opens first next time.
  EXPECT_EQ(fApp->fPrefsPanel, 600);
}

TEST_F(PrefsDialogTest, OkStoresEveryPanelAndReportsWhatChanged) {
  fApp->fReparseCircuit = false;
  Run({Type(3, "."), Click(15), Panel(kGraphing), Type(202, "80%"), Pop(206, 4), Click(209), Type(210, ";"),
       Panel(kMisc), Type(409, "sketch.example"), Type(410, "4000"), Type(412, "4001"), Click(403), Click(405),
       Pop(407, 1), Type(406, "6"), Click(408), Click(411), Panel(kEditor), Type(601, "3"), Click(602), kOK});
  EXPECT_STREQ(string_pref("SubDelim"), ".");
  EXPECT_STREQ(string_pref("AnalSep"), ";");
  EXPECT_EQ(gCaseSensitive.load(), 1);
  EXPECT_STREQ(measure_pref("Distal"), "80%");
  EXPECT_DOUBLE_EQ(gDistal.load(), 80.0);
  EXPECT_EQ(gFourierPoints.load(), 2048);  // entry 3
  EXPECT_EQ(gPolarCursor.load(), 1);
  EXPECT_EQ(gTCPHostID, "sketch.example");
  EXPECT_EQ(gIPport, 4000);
  EXPECT_EQ(gOhmrixIPport, 4001);
  EXPECT_EQ(gNotation.load(), 0);
  EXPECT_EQ(gDegrees.load(), 0);
  EXPECT_EQ(gNice.load(), 0);
  EXPECT_EQ(gYieldInterval.load(), 0);
  EXPECT_EQ(gDisplayPrecision.load(), 6);
  EXPECT_EQ(gSinglePrecision.load(), 0);
  EXPECT_EQ(gShowToolTips, 0);
  EXPECT_EQ(gTabStop.load(), 3);
  EXPECT_EQ(gAutoIndent.load(), 1);
  // Saved at once.
  EXPECT_EQ(Stored("SubDelim"), ".");
  EXPECT_EQ(Stored("Fourier"), "2048");
  EXPECT_EQ(Stored("IPport"), "4000");
  EXPECT_EQ(Stored("OhmrixIPport"), "4001");
  EXPECT_EQ(Stored("TCPHostID"), "sketch.example");
  EXPECT_EQ(Stored("Nice"), "0");
  EXPECT_EQ(Stored("ShowToolTips"), "0");
  EXPECT_EQ(fApp->fPrefsChanges, kPrefsLinkChanged | kPrefsGraphChanged | kPrefsNumbersChanged |
                                     kPrefsEditorChanged | kPrefsNetlistChanged);
  // The circuit is read again with the new syntax.
  EXPECT_TRUE(fApp->fReparseCircuit);
}

// OK with nothing touched stores what was there and reports no change,
// values longer than the fields take by typing included.
TEST_F(PrefsDialogTest, OkKeepsFifteenCharactersOfEachTextField) {
  const std::string typed = "abcdefghijklmnopqrst";  // 20 characters
  Run({Type(3, typed), Panel(kGraphing), Type(202, typed), Type(210, typed), kOK});
  EXPECT_STREQ(string_pref("SubDelim"), "abcdefghijklmno");
  EXPECT_STREQ(string_pref("AnalSep"), "abcdefghijklmno");
  EXPECT_STREQ(measure_pref("Distal"), "abcdefghijklmno");
  EXPECT_EQ(Stored("SubDelim"), "abcdefghijklmno");
  // The tables refuse longer string values outright.
  EXPECT_FALSE(set_string_pref("SubDelim", "abcdefghijklmnop"));
}

TEST_F(PrefsDialogTest, OkUntouchedChangesNothing) {
  ASSERT_TRUE(set_string_pref("SubParam", "parameters_15ch"));  // as long as a value may be
  ASSERT_TRUE(SavePreferences());
  const std::string before = FileBytes();
  fApp->fReparseCircuit = false;
  Run({kOK});
  EXPECT_EQ(fApp->fPrefsChanges, 0);
  EXPECT_FALSE(fApp->fReparseCircuit);
  EXPECT_STREQ(string_pref("SubParam"), "parameters_15ch");
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(PrefsDialogTest, EachDialectPresetFillsItsFields) {
  for (std::size_t p = 0; p < kDialectCount; ++p) {
    const DialectPreset& preset = kDialectPresets[p];
    SCOPED_TRACE(preset.name);
    // Both boxes on beforehand: a preset's "0" must turn them off.
    ASSERT_TRUE(set_int_pref("CaseSensitive", 1));
    ASSERT_TRUE(set_int_pref("StictNum", 1));
    ASSERT_TRUE(set_string_pref("SubDef", ".other"));
    Run({Pop(16, static_cast<int32_t>(p) + 1), kOK});
    for (std::size_t i = 0; i < kDialectFieldCount; ++i) {
      for (const StringPrefRecord& row : gStringPrefs)
        if (row.item == kDialectItems[i]) { EXPECT_STREQ(row.value, preset.values[i]) << row.key; }
      for (const IntPrefRecord& row : gIntPrefs)
        if (row.item == kDialectItems[i]) { EXPECT_EQ(row.value, dialect_check_on(preset.values[i]) ? 1 : 0) << row.key; }
    }
    EXPECT_EQ(gParsePrefsPopUp, static_cast<int32_t>(p));
    EXPECT_EQ(Stored("parsePrefsPopUp"), std::to_string(p));
  }
  // HSpice2 in particular.
  Run({Pop(16, 4), kOK});
  EXPECT_STREQ(string_pref("SubDef"), ".macro");
  EXPECT_STREQ(string_pref("SubEnd"), ".eom");
  EXPECT_STREQ(string_pref("ExpDelim"), "'\"");
  EXPECT_EQ(gCaseSensitive.load(), 0);
}

// Defaults resets the fields of the panel shown and no other.
TEST_F(PrefsDialogTest, DefaultsActsOnItsOwnPanel) {
  auto setOdd = [] {
    ASSERT_TRUE(set_string_pref("SubDelim", "."));
    ASSERT_TRUE(set_int_pref("CaseSensitive", 1));
    ASSERT_TRUE(set_string_pref("AnalSep", ";"));
    ASSERT_TRUE(set_measure_pref("Mesial", "40%"));
    ASSERT_TRUE(set_int_pref("NumBins", 5));
    ASSERT_TRUE(set_int_pref("Fourier", 4096));
    ASSERT_TRUE(set_int_pref("TabStop", 3));
    ASSERT_TRUE(set_int_pref("WordWrap", 1));
    ASSERT_TRUE(set_int_pref("Notation", 0));
    ASSERT_TRUE(set_int_pref("Nice", 5));
    gIPport = 4000;
    gOhmrixIPport = 4001;
    gTCPHostID = "far";
  };
  struct Expect {
    bool netlist, graph, editor, misc;  // which panel's fields are back at their defaults
  };
  const struct {
    PanelRow row;
    Expect reset;
  } cases[] = {
      {kNetlist, {true, false, false, false}},
      {kGraphing, {false, true, false, false}},
      {kEditor, {false, false, true, false}},
      {kMisc, {false, false, false, true}},
      {kPaths, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    setOdd();
    Run({Panel(c.row), kDefaults, kOK});
    EXPECT_EQ(std::string(string_pref("SubDelim")) == "_", c.reset.netlist);
    EXPECT_EQ(gIntPrefs[IP_CASE_SENSITIVE].value == 0, c.reset.netlist);
    EXPECT_EQ(std::string(string_pref("AnalSep")) == ":", c.reset.graph);
    EXPECT_EQ(std::string(measure_pref("Mesial")) == "50%", c.reset.graph);
    EXPECT_EQ(gIntPrefs[IP_NUM_BINS].value == 1001, c.reset.graph);
    EXPECT_EQ(gIntPrefs[IP_FOURIER].value == 1024, c.reset.graph);
    EXPECT_EQ(gIntPrefs[IP_TAB_STOP].value == 8, c.reset.editor);
    EXPECT_EQ(gIntPrefs[IP_WORD_WRAP].value == 0, c.reset.editor);
    EXPECT_EQ(gIntPrefs[IP_NOTATION].value == 2, c.reset.misc);
    EXPECT_EQ(gIntPrefs[IP_NICE].value == 1, c.reset.misc);
    EXPECT_EQ(gIPport == 32005 && gOhmrixIPport == 32001 && gTCPHostID.empty(), c.reset.misc);
    // Ports put back by Defaults do not restart the link; typing does.
    EXPECT_EQ(fApp->fPrefsChanges & kPrefsLinkChanged, 0);
  }

  // On the User Functions panel: the built-in functions come back.
  gUserFunctionDefs = {{"mine(x)", "x*3", ""}};
  Run({Panel(kFunctions), kDefaults, kOK});
  ASSERT_EQ(gUserFunctionDefs.size(), kBuiltInUserFunctionCount);
  for (std::size_t i = 0; i < kBuiltInUserFunctionCount; ++i)
    EXPECT_EQ(gUserFunctionDefs[i].name, kBuiltInUserFunctions[i].name);
  EXPECT_EQ(Stored("UserFuncName0"), "thd(x)");
  EXPECT_EQ(Stored("UserFuncName11"), "");
}

TEST_F(PrefsDialogTest, BadNumbersAreRefusedAndTheDialogStaysOpen) {
  const std::string before = FileBytes();
  const struct {
    PanelRow panel;
    int32_t item;
    const char* text;
  } cases[] = {
      {kMisc, 410, "0"},   {kMisc, 410, "65536"}, {kMisc, 412, "abc"}, {kMisc, 412, ""},
      {kGraphing, 201, "0"}, {kMisc, 406, "x"},   {kEditor, 601, "-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " \"" + c.text + "\"");
    XGTestDriver::Reset();
    // OK refuses; Cancel then ends the dialog (a script that ended with OK
    // would leave the dialog open and the driver would report it).
    Run({Panel(c.panel), Type(c.item, c.text), kOK, kCancel});
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_NE(Alerts()[0].message.find('"' + std::string(c.text) + '"'), std::string::npos) << Alerts()[0].message;
    EXPECT_EQ(FileBytes(), before);
  }
  EXPECT_EQ(gIPport, 32005);
  // The ends of the range are good ports.
  XGTestDriver::Reset();
  Run({Panel(kMisc), Type(410, "65535"), Type(412, " 1 "), kOK});
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(gIPport, 65535);
  EXPECT_EQ(gOhmrixIPport, 1);
}

TEST_F(PrefsDialogTest, UserFunctionsThatDoNotParseAreRefusedByName) {
  const std::string before = FileBytes();
  const struct {
    const char* name;
    const char* definition;
    const char* message;      // the alert's message starts with this
    const char* explanation;  // and its explanation holds this
  } cases[] = {
      // The evaluator's own line, as it wrote it to the error stream.
      {"twice(x)", "x *", "Syntax error: expression not understood.", ""},
      {"sin(x)", "x", "Error: sin is a predefined function.", ""},
      {"noargs", "1", "Error: No opening parenthesis in declaration of: noargs", ""},
      {"", "x", "Function Declaration Error", "You must fill in the \"Function\" and \"Definition\" field"},
      {"f(x)", " ", "Function Declaration Error", "You must fill in the \"Definition\" field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XGTestDriver::Reset();
    // Add refuses; so does OK, which tries the pending edit first (unless
    // the Function field is blank: then OK stores the rest); Cancel ends.
    Run({Panel(kFunctions), Type(502, c.name), Type(503, c.definition), Click(505), kOK, kCancel});
    XGTestDriver::Pump();  // the error stream's alerts come from the event loop
    ASSERT_GE(Alerts().size(), 1u);
    EXPECT_EQ(Alerts()[0].message.rfind(c.message, 0), 0u) << Alerts()[0].message;
    EXPECT_NE(Alerts()[0].explanation.find(c.explanation), std::string::npos) << Alerts()[0].explanation;
    EXPECT_EQ(gUserFunctionDefs.size(), kBuiltInUserFunctionCount);
    EXPECT_EQ(FileBytes(), before);
  }

  // A good one typed and left pending is added by OK and stored.
  XGTestDriver::Reset();
  Run({Panel(kFunctions), Type(502, "twice(x)"), Type(503, "x*2"), Type(504, "Doubles"), kOK});
  EXPECT_TRUE(Alerts().empty());
  ASSERT_EQ(gUserFunctionDefs.size(), kBuiltInUserFunctionCount + 1);
  EXPECT_EQ(gUserFunctionDefs.back().name, "twice(x)");
  EXPECT_EQ(Stored("UserFuncName11"), "twice(x)");
  EXPECT_EQ(Stored("UserFuncDef11"), "x*2");
  EXPECT_EQ(Stored("UserFuncDesc11"), "Doubles");

  // Replace puts the edit in the selected row's place; Delete removes the
  // selected rows.
  Run({Panel(kFunctions), Select(501, 0), Type(502, "thd(x)"), Type(503, "x"), Click(506), Select(501, 1),
       Click(507), kOK});
  ASSERT_EQ(gUserFunctionDefs.size(), kBuiltInUserFunctionCount);
  EXPECT_EQ(gUserFunctionDefs[0].definition, "x");
  EXPECT_EQ(gUserFunctionDefs[1].name, "vdb(x,y)");
}

TEST_F(PrefsDialogTest, SearchPathsAreAddedMovedAndDeleted) {
  XGTestDriver::QueueChooserPaths({"/lib/one"});
  XGTestDriver::QueueChooserPaths({"/lib/two"});
  XGTestDriver::QueueChooserPaths({});  // cancelled: nothing added
  // The second goes after the selected first; Down on the last row leaves
  // it last; Up moves it first.
  Run({Panel(kPaths), Click(302), Click(302), Click(302), Click(306), Click(305), kOK});
  ASSERT_EQ(search_path_count(), 2u);
  EXPECT_EQ(search_path(0), "/lib/two");
  EXPECT_EQ(search_path(1), "/lib/one");
  EXPECT_EQ(Stored("FileAlias0"), "/lib/two");

  Run({Panel(kPaths), Select(301, 0), Click(303), kOK});
  ASSERT_EQ(search_path_count(), 1u);
  EXPECT_EQ(search_path(0), "/lib/one");
  EXPECT_EQ(Stored("FileAlias1"), "");

  // A double click replaces the row with the folder chosen.
  XGTestDriver::QueueChooserPaths({"/lib/three"});
  Run({Panel(kPaths), Select(301, 0), {yaaf::kMsgListSelect, 301, 0, {}}, kOK});
  ASSERT_EQ(search_path_count(), 1u);
  EXPECT_EQ(search_path(0), "/lib/three");
}

// The change flags reach the open windows as broadcasts.
TEST_F(PrefsDialogTest, DisplayChangesAreBroadcast) {
  struct Receiver : yaaf::XGDispatch {
    std::vector<uint32_t> codes;
    int32_t DispatchHere(yaaf::XGMessage& msg) override {
      codes.push_back(msg.code);
      return -1;
    }
  } receiver;
  // Broadcasts earlier tests left waiting go first.
  yaaf::XGSend::DeliverPending();
  yaaf::XGSend::AddReceiver(&receiver);
  Run({Panel(kGraphing), Click(209), Panel(kEditor), Click(603), kOK});
  yaaf::XGSend::DeliverPending();
  yaaf::XGSend::RemoveReceiver(&receiver);
  EXPECT_EQ(receiver.codes, (std::vector<uint32_t>{kMsgGraphPrefs, kMsgTextPrefs}));
}

// The tool tips of the items that have one, read from the running dialog
// by a custom script event.
constexpr uint32_t kInspect = yaaf::MsgCode("Insp");
std::vector<std::vector<std::string>> gTipsSeen;
int32_t InspectingCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  if (code != kInspect) return TPrefsDlog::Callback(dlg, code, item, arg);
  std::vector<std::string> tips;
  for (int32_t id : {12, 2, 3, 4, 5, 6, 50, 14, 13, 201, 205, 206, 210, 407, 410, 412, 408}) {
    yaaf::XGView* v = dlg->FindView(id);
    tips.push_back(v ? static_cast<QWidget*>(v->Widget())->toolTip().toStdString() : "(no item)");
  }
  gTipsSeen.push_back(tips);
  return 0;
}

TEST_F(PrefsDialogTest, ToolTipsFollowTheShowToolTipsBox) {
  int16_t panel = 0, changes = 0;
  TPrefsDlog dialog(&panel, &changes);
  gTipsSeen.clear();
  XGTestDriver::QueueDialog({{kInspect, 0, 0, {}}, Panel(kMisc), Click(411), {kInspect, 0, 0, {}}, Click(411),
                             {kInspect, 0, 0, {}}, kCancel});
  EXPECT_EQ(yaaf::XGDialog::RunModalDialog(kPrefsLayout, InspectingCallback, &dialog), 0);
  ASSERT_EQ(gTipsSeen.size(), 3u);
  EXPECT_EQ(gTipsSeen[0][0], "Lines starting with these are ignored.");
  EXPECT_EQ(gTipsSeen[0][15], "Port to listen for sketchon cannection.");
  for (const std::string& tip : gTipsSeen[0]) EXPECT_FALSE(tip.empty() || tip == "(no item)");
  for (const std::string& tip : gTipsSeen[1]) EXPECT_TRUE(tip.empty()) << tip;
  EXPECT_EQ(gTipsSeen[2], gTipsSeen[0]);
  // The panel shown last is the one the next opening starts on.
  EXPECT_EQ(panel, 400);
  EXPECT_EQ(changes, 0);
}

}  // namespace
