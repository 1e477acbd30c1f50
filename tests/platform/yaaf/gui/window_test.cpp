// Forms from layout files, controls, scripted modal dialogs, alerts from
// catalogues, documents and their close question, choosers, console
// capture into an edit text, and Latin-1 at the widget boundary.
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/console.h"
#include "platform/yaaf/gui/document.h"
#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/gui/window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QObject>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>
#include <QTextDocument>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace yaaf;
namespace fs = std::filesystem;

// Exercises the forms, controls, dialogs, alerts, documents and console hook of the layer with no
// person at the screen. A test queues its answers, paths or dialog events in XGTestDriver, runs
// the call that would wait for them, then compares the alert log, the callback's own log or the
// widget's state. The driver's queues, the layout folder, the view kinds and the command target
// are shared by the whole process, so the Gui fixture sets or clears them around its tests. Forms
// are built from numbered layouts: 900 is the dialog with controls, 903 holds an edit text and a
// drawn view, and 902 is the one that fails to build.
void RegisterSwatch();

class Gui : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kinds are registered for the whole process, so the Swatch is put in place again before each
    // test, and before layout 903 can be built.
    RegisterSwatch();
    SetLayoutFolder(OHMRIX_GUI_TEST_DATA "/layouts");
    XGTestDriver::Reset();
  }
  void TearDown() override {
    SetLayoutFolder("");
    XGTestDriver::Reset();
    // The target is process-wide too; cleared here, a view that one test focused does not receive
    // the commands the next one sends.
    SetTarget(nullptr);
  }
};

// ---- layouts ----

// A drawn view of the program's own kind 'Tgrf' (layout 903 holds one).
class Swatch : public XGDrawnView {
 public:
  using XGDrawnView::XGDrawnView;
  // Paints a 10 by 10 square in the top left corner and leaves the rest alone, so a test can tell
  // a painted pixel from the background. The counter shows how often a drawing was asked for.
  void Draw(XGDraw& d) override {
    d.SetForeColor(0x0000FF);
    d.FillRect({0, 0, 10, 10});
    ++draws;
  }
  int draws = 0;
};

void RegisterSwatch() { RegisterViewKind<Swatch>(MsgCode("Tgrf")); }

TEST(Layout, ParsesItemsBlocksAndEscapes) {
  // The parser takes the text itself, so no layout folder is needed. An item line gives kind, id,
  // left, top, width, height, text and flags, then optionally a maximum length and a tooltip;
  // braces hold the children of a block.
  XGLayout l;
  std::string err;
  ASSERT_TRUE(ParseLayout("# comment\n"
                          "dlog 7 1 2 300 200 \"Set \\\"Up\\\" \\xBA\" 0\n"
                          "grou 20 10 90 200 60 \"G\" 0 {\n"
                          "  radb 21 10 20 80 20 \"A\" 0x10\n"
                          "}\n"
                          "edit 11 10 35 200 22 \"\" 0x40 8 \"tip\"\n",
                          l, err))
      << err;
  EXPECT_EQ(l.id, 7);
  EXPECT_EQ(l.window.text, "Set \"Up\" \xBA");
  // The text gives width and height but the frame keeps edges: left 1 and width 300 make right
  // 301, top 2 and height 200 make bottom 202.
  EXPECT_EQ(l.window.frame, (XGRect{1, 2, 301, 202}));
  // The radio button counts as a child of the group, not of the window, so the window has two
  // children although three item lines follow it.
  ASSERT_EQ(l.window.children.size(), 2u);
  EXPECT_EQ(l.window.children[0].kind, MsgCode("grou"));
  ASSERT_EQ(l.window.children[0].children.size(), 1u);
  EXPECT_EQ(l.window.children[0].children[0].flags, 0x10u);
  const XGLayoutItem& e = l.window.children[1];
  EXPECT_EQ(e.maxLength, 8);
  EXPECT_EQ(e.tooltip, "tip");
  EXPECT_EQ(e.flags, static_cast<uint32_t>(kItemReadOnly));
}

TEST(Layout, BadTextIsRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"", "empty"},
      {"pbtn 1 0 0 1 1 \"x\" 0\n", "first line"},
      {"dlog 1 0 0 1 1 \"x\" 0\npbtn 1 0 0 1 \"x\" 0\n", "line 2"},
      {"dlog 1 0 0 1 1 \"unterminated 0\n", "line 1"},
      {"dlog 1 0 0 -1 1 \"x\" 0\n", "width"},
      {"dlog 1 0 0 1 1 \"x\" 0\ngrou 2 0 0 1 1 \"\" 0 {\n", "not closed"},
      {"dlog 1 0 0 1 1 \"x\" 0\n}\n", "unmatched"},
      {"dlog 1 0 0 1 1 \"\\q\" 0\n", "line 1"},
      {"dlog 1 0 0 1 1 \"x\" 0 junk\n", "line 1"},
  };
  for (const Case& c : cases) {
    XGLayout l;
    std::string err;
    EXPECT_FALSE(ParseLayout(c.text, l, err)) << c.text;
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << " -> " << err;
  }
}

TEST_F(Gui, SampleLayoutBuildsAFormWhoseItemsAreFoundById) {
  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(900, err)) << err;
  EXPECT_EQ(form.GetTitle(), "Sample \xBA Dialog");
  // FindItem looks up the id and also checks the type, so a null result can mean either a missing
  // item or one of another class.
  auto* edit = form.FindItem<XGEditText>(11);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetText(), "R1");
  EXPECT_EQ(edit->GetMaxLength(), 8);
  EXPECT_EQ(form.FindItem<XGCheckButton>(12)->GetValue(), 1);
  EXPECT_EQ(form.FindItem<XGRadioButton>(21)->GetValue(), 1);
  // Items inside a block are found too, and their frame is the layout's.
  EXPECT_EQ(form.FindItem<XGRadioButton>(22)->GetFrame(), (XGRect{100, 20, 180, 40}));
  EXPECT_EQ(form.FindItem<XGRadioButton>(22)->GetParentView(), form.FindView(20));
  auto* pop = form.FindItem<XGPopControl>(13);
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->GetCount(), 3);
  EXPECT_EQ(pop->GetItemText(2), "Top Level");
  EXPECT_FALSE(form.FindItem<XGCommandButton>(3)->IsEnabled());
  // The wrong type or an unknown id find nothing.
  EXPECT_EQ(form.FindItem<XGEditText>(12), nullptr);
  EXPECT_EQ(form.FindView(999), nullptr);
}

TEST_F(Gui, UnknownViewKindOrLayoutIsAnErrorWithAMessage) {
  XGForm a;
  std::string err;
  EXPECT_FALSE(a.BuildFromLayout(902, err));
  EXPECT_NE(err.find("unknown view kind 'Zzzz'"), std::string::npos) << err;
  XGForm b;
  EXPECT_FALSE(b.BuildFromLayout(12345, err));
  EXPECT_NE(err.find("layout 12345 not found"), std::string::npos) << err;
  // A dialog whose layout cannot be built answers -1 after an alert.
  EXPECT_EQ(XGDialog::RunModalDialog(902, nullptr, nullptr), -1);
  // The two failed BuildFromLayout calls above hand their message back in err and show nothing;
  // the single alert comes from RunModalDialog.
  ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "The layout 902 could not be built.");
}

// ---- modal dialogs ----

struct DialogLog {
  std::vector<std::string> events;
  std::string nameAtOK;
  int sortAtOK = -1;
};

// Logs a message as its four code bytes, highest first, then the item and the argument: a click on
// item 12 becomes "cclk 12 0". It answers 0 once it has ended the dialog and -1 for what it leaves
// alone.
int32_t SampleCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* log = static_cast<DialogLog*>(dlg->GetUserData());
  char buf[64];
  // Idle and periodic messages come as time passes, not from the script; logging them would make
  // the exact event list differ from run to run.
  if (code == kMsgIdle || code == kMsgPeriodic) return -1;
  std::snprintf(buf, sizeof buf, "%c%c%c%c %d %ld", static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                static_cast<char>(code >> 8), static_cast<char>(code), item, static_cast<long>(arg));
  log->events.push_back(buf);
  // The item values are read before EndDialog, while the dialog is surely still running. Item 1
  // ends it with 1 and item 2 with 0.
  if (code == kMsgClick && (item == 1 || item == 2)) {
    log->nameAtOK = dlg->GetItemText(11);
    log->sortAtOK = dlg->GetItemValue(12);
    dlg->EndDialog(item == 1 ? 1 : 0);
    return 0;
  }
  // Puts a text in the field at the start, which the scripted key change must then replace: the
  // test expects "M\xBA" at the closing click, not "Q1".
  if (code == kMsgDialog && arg == 2) dlg->SetItemText(11, "Q1");
  return -1;
}

TEST_F(Gui, ScriptedClickEndsTheDialogWithItsValue) {
  XGTestDriver::QueueDialog({
      {kMsgKeyChange, 11, 0, "M\xBA"},
      {kMsgClick, 12, 0, {}},  // toggles the check box off
      {kMsgClick, 3, 0, {}},  // disabled: nothing happens
      {kMsgPopValue, 13, 3, {}},
      {kMsgClick, 1, 0, {}},  // OK: the callback ends the dialog with 1
      {kMsgClick, 2, 0, {}},  // never played
  });
  // The same log serves the later dialogs of this test and keeps growing, so its events are
  // compared right after the first one.
  DialogLog log;
  EXPECT_EQ(XGDialog::RunModalDialog(900, SampleCallback, &log), 1);
  // Five entries for six queued events: the opening message is not from the script, the click on
  // the disabled item 3 leaves no trace, and the click on item 2 comes after the dialog has ended.
  EXPECT_EQ(log.events, (std::vector<std::string>{"dmsg 0 2", "kclk 11 0", "cclk 12 0", "pval 13 3", "cclk 1 0"}));
  EXPECT_EQ(log.nameAtOK, "M\xBA");
  // Item 12 starts at 1 in layout 900, and the one scripted click turns it to 0.
  EXPECT_EQ(log.sortAtOK, 0);
  EXPECT_EQ(GetModalTarget(), nullptr);

  // A script may end the dialog itself; a dialog with no script is
  // cancelled at once (-1) rather than waiting.
  XGTestDriver::QueueDialog({{kEndScript, 0, 7, {}}});
  EXPECT_EQ(XGDialog::RunModalDialog(900, SampleCallback, &log), 7);
  EXPECT_EQ(XGDialog::RunModalDialog(900, SampleCallback, &log), -1);
}

int32_t EditLimitCallback(XGDialog* dlg, uint32_t code, int32_t item, intptr_t) {
  auto* log = static_cast<DialogLog*>(dlg->GetUserData());
  if (code == kMsgKeyChange && item == 11) log->events.push_back(dlg->GetItemText(11));
  if (code == kMsgListValue && item == 14) log->events.push_back("list " + std::to_string(dlg->GetItemValue(14)));
  if (code == kMsgDialog) {
    // The list has to be filled when the dialog opens, since the script picks from it next.
    // Inserting "b", then "a" at 0, then "c" gives the order a, b, c.
    auto* list = dlg->FindItem<XGListControl>(14);
    list->InsertItem("b");
    list->InsertItem("a", 0);
    list->InsertItem("c");
  }
  return -1;
}

TEST_F(Gui, ControlsFollowScriptedEvents) {
  // The kEndScript step carries the dialog's result in its third field, here 0, so the callback
  // has no need to call EndDialog.
  XGTestDriver::QueueDialog({{kMsgListValue, 14, 2, {}}, {kEndScript, 0, 0, {}}});
  DialogLog log;
  EXPECT_EQ(XGDialog::RunModalDialog(900, EditLimitCallback, &log), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"list 2"}));

  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(900, err)) << err;
  auto* list = form.FindItem<XGListControl>(14);
  list->InsertItem("x");
  list->InsertItem("y");
  list->InsertItem("top", 0);
  EXPECT_EQ(list->GetItemText(0), "top");
  // After the three inserts the order is top, x, y, so positions 0 and 2 select "top" and "y" and
  // leave "x" between them unselected.
  list->SetSelected(0, true);
  list->SetSelected(2, true);
  EXPECT_EQ(list->GetSelection(), (std::vector<int32_t>{0, 2}));  // multi-select layout flag
  // Radios in one group box exclude each other.
  auto* name = form.FindItem<XGRadioButton>(21);
  auto* value = form.FindItem<XGRadioButton>(22);
  // Item 21 is the one selected when layout 900 is built, so this click has to move the selection
  // as well as set it.
  value->Click();
  EXPECT_EQ(value->GetValue(), 1);
  EXPECT_EQ(name->GetValue(), 0);
  // Typed text beyond the maximum length is cut.
  auto* edit = form.FindItem<XGEditText>(11);
  // Sets the text on the Qt widget behind the control's back, as typing would, so that the limit
  // is met at the widget and not in SetText. Layout 900 allows item 11 eight characters, so the
  // eleven become "12345678".
  static_cast<QObject*>(edit->Widget())->setProperty("plainText", QString("123456789AB"));
  EXPECT_EQ(edit->GetText(), "12345678");
}

// ---- text at the widget boundary ----

TEST_F(Gui, Latin1BytesRoundTripThroughAnEditText) {
  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(903, err)) << err;
  auto* edit = form.FindItem<XGEditText>(1);
  ASSERT_NE(edit, nullptr);
  std::string all;
  // The counter is an int because a signed char cannot hold 0xFF and the loop would not work.
  // Leaving out 0x7F, the text gets 223 different bytes.
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c != 0x7F) all += static_cast<char>(c);
  // Adds a line break and a second line. The byte 0xA0 is a no-break space, which Qt's
  // toPlainText() turns into an ordinary space, so it must be kept some other way to come back
  // unchanged.
  all += "\nsecond line \xBA\xA0\xB5";
  edit->SetText(all);
  EXPECT_EQ(edit->GetText(), all);
  // Four bytes in and four bytes out: in UTF-8 the last character would take two bytes, C2 BA, and
  // the comparison would fail.
  edit->SetText("1.0\xBA");
  EXPECT_EQ(edit->GetText(), "1.0\xBA");
  EXPECT_EQ(edit->GetText().back(), '\xBA');
}

// ---- console capture ----

TEST_F(Gui, PrintfFromAWorkerThreadReachesAnEditTextInOrder) {
  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(903, err)) << err;
  auto* edit = form.FindItem<XGEditText>(1);
  auto* doc = static_cast<QTextDocument*>(edit->Document());
  std::atomic<int> offThreadChanges{0};
  // Connected without a receiver object, the lambda runs directly in whichever thread changes the
  // document, so IsGuiThread tells where the change was made. The counter is atomic because that
  // could be the worker.
  QObject::connect(doc, &QTextDocument::contentsChange, [&](int, int, int) {
    if (!IsGuiThread()) ++offThreadChanges;
  });

  ASSERT_TRUE(XGConsole::Hook([edit](XGConsole::Stream, std::string_view bytes) { edit->AppendText(bytes); }));
  std::string expected;
  // Builds the text the worker will print: numbers divisible by 3 go to stderr as warnings, the
  // others to stdout, so 0 is a warning and 1 and 2 are lines. The two streams must arrive
  // interleaved in just this order.
  for (int i = 0; i < 200; ++i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, i % 3 ? "line %d\n" : "warning %d\n", i);
    expected += buf;
  }
  std::thread worker([] {
    for (int i = 0; i < 200; ++i) {
      if (i % 3) std::printf("line %d\n", i);
      else std::fprintf(stderr, "warning %d\n", i);
    }
  });
  // The worker must be done before Unhook, or its last lines could be printed with no hook in
  // place.
  worker.join();
  XGConsole::Unhook();
  // Text still on its way to the widget needs the event loop to run. Waiting for at least the
  // expected size, not the exact one, lets surplus text end the wait and show up in the comparison
  // below.
  ASSERT_TRUE(XGTestDriver::PumpUntil([&] { return edit->GetText().size() >= expected.size(); }));
  EXPECT_EQ(edit->GetText(), expected);
  EXPECT_EQ(offThreadChanges.load(), 0);
  EXPECT_FALSE(XGConsole::IsHooked());
}

TEST_F(Gui, AlertFromInsideTheConsoleHookIsDeferred) {
  // The sink turns an error line into an alert, as the message log does in
  // its alert mode; the alert must not run inside the write.
  std::vector<int32_t> answers;
  ASSERT_TRUE(XGConsole::Hook([&](XGConsole::Stream s, std::string_view bytes) {
    // The alert text is the written line without its last byte, the line feed. Lines from stdout
    // are passed over, so the later printf raises no second alert.
    if (s == XGConsole::kStderr) answers.push_back(XGErrorAlertText(std::string(bytes.substr(0, bytes.size() - 1)), ""));
  }));
  std::fprintf(stderr, "Error: bad expression\n");
  std::printf("printing still works\n");
  XGConsole::Unhook();
  EXPECT_EQ(answers, (std::vector<int32_t>{0}));  // deferred: no answer yet
  EXPECT_TRUE(XGTestDriver::AlertLog().empty());
  ASSERT_TRUE(XGTestDriver::PumpUntil([] { return XGTestDriver::AlertLog().size() == 1; }));
  EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "Error: bad expression");
}

// ---- alerts ----

TEST_F(Gui, AlertFillsItsParametersAndReturnsTheScriptedAnswer) {
  // "##" gives a plain "#", and "#3S" gives nothing because there are only two parameters; the
  // space before it stays, so the result ends in "# ".
  EXPECT_EQ(FillAlertParams("\"#1S\" and #2S, ## #3S", {"a", "b"}), "\"a\" and b, # ");
  std::string msg, expl;
  // The code holds the catalogue in its upper part and the message in its low 16 bits: 0x810002 is
  // message 2 of catalogue 0x81, which is 129. The texts come back with their parameters not yet
  // filled in.
  ASSERT_TRUE(XGGetErrorMessage(0x810002, msg, expl));
  EXPECT_EQ(msg, "Unable to open file");
  EXPECT_EQ(expl, "File:  #1S");
  EXPECT_FALSE(XGGetErrorMessage(0x81FFFF, msg, expl));

  // The answer has to be queued before the alert is raised, because the call returns it at once.
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(XGErrorAlert(0x810010, {"1x\xBA"}), 1);
  XGTestDriver::QueueAlertAnswer(2);
  EXPECT_EQ(XGCautionAlertText("Analysis is running", "Abort the running Analysis?"), 2);
  // An alert raised on another thread is shown later on the GUI thread.
  std::thread t([] { EXPECT_EQ(XGErrorAlertText("from a thread", ""), 0); });
  t.join();
  // Two alerts were answered directly above; the third appears in the log only once the event loop
  // has run on this thread.
  ASSERT_TRUE(XGTestDriver::PumpUntil([] { return XGTestDriver::AlertLog().size() == 3; }));
  const auto& log = XGTestDriver::AlertLog();
  EXPECT_EQ(log[0].kind, "error");
  EXPECT_EQ(log[0].message, "\"1x\xBA\" is not a Valid Number");
  EXPECT_EQ(log[0].explanation, "");
  EXPECT_EQ(log[1].kind, "caution");
  EXPECT_EQ(log[1].answer, 2);
  EXPECT_EQ(log[2].message, "from a thread");
  // An unknown code still shows an alert that says so.
  XGErrorAlert(0x81FFFF);
  // 0x81FFFF splits into catalogue 0x81 = 129 and message 0xFFFF = 65535.
  EXPECT_EQ(XGTestDriver::AlertLog().back().explanation, "Message 65535 of catalogue 129 is missing.");
}

// A catalogue line reads its texts with the layout files' escapes; a line
// with an escape that is not one of them, or with \x not followed by two
// hexadecimal digits, is left out with a message and the others stay.
TEST_F(Gui, CatalogueLinesWithBadEscapesAreLeftOut) {
  // The process number in the name keeps test programs that run at the same time out of each
  // other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("yaaf-catalogue-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file is named after its catalogue, 129 for codes 0x81xxxx. The doubled backslashes put the
  // escapes themselves into the file: \x41 is read as "A", and "tab\there" as "tab", a tab
  // character and "here".
  std::ofstream(dir / "129.txt", std::ios::binary) << "1 \"A\\x41 \\\"q\\\"\" \"tab\\there\"\n"
                                                    << "2 \"bad \\xZZ\" \"x\"\n"
                                                    << "3 \"odd \\q\" \"y\"\n";
  SetCatalogueFolder(dir.string());
  std::string msg, expl;
  ASSERT_TRUE(XGGetErrorMessage(0x810001, msg, expl));
  EXPECT_EQ(msg, "AA \"q\"");
  EXPECT_EQ(expl, "tab\there");
  // Message 2 does exist in the catalogue that the alert test reads, so a false here also shows
  // that the folder set above is used in its place.
  EXPECT_FALSE(XGGetErrorMessage(0x810002, msg, expl));
  EXPECT_FALSE(XGGetErrorMessage(0x810003, msg, expl));
  // The fixture does not restore the catalogue folder, so it is done here; the later tests would
  // otherwise look in a folder that is gone.
  SetCatalogueFolder("");
  std::filesystem::remove_all(dir);
}

// ---- documents ----

class TextDoc : public XGDocument {
 public:
  std::string text;
  // A file that cannot be opened leaves the stream in a failed state, the write does nothing and
  // the answer is false. The failed save further down depends on this.
  bool WriteTo(const std::string& path) override {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
  }
  // The answer is the state of the input stream, not of the string stream, which would report a
  // failure for an empty file although reading it is no error.
  bool ReadFrom(const std::string& path) override {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return static_cast<bool>(in);
  }
  std::string DefaultExtension() const override { return "cir"; }
};

class DocWindow : public XGDocForm {
 public:
  // The layout is built before the document is attached. EXPECT is used because the ASSERT macros
  // return from the function, which a constructor does not allow.
  explicit DocWindow(XGDocument* doc) {
    std::string err;
    EXPECT_TRUE(BuildFromLayout(903, err)) << err;
    AttachDocument(doc);
  }
  // Counts the closings that went through, so a test can tell a refused Close from one that
  // happened.
  void WindowClosed() override { ++closed; }
  int closed = 0;
};

class DocTest : public Gui {
 protected:
  void SetUp() override {
    Gui::SetUp();
    // mkdtemp replaces the six X in the string it is given, so the path is kept in a writable
    // string and copied to dir only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "ohmrix-doc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    Gui::TearDown();
    std::error_code ec;
    // With an error code the removal does not throw, so a folder that cannot be deleted does not
    // break the test.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(DocTest, LastWindowOfADirtyDocumentAsksSaveDontSaveCancel) {
  // Declared before its windows, the document is destroyed after them, so neither window outlives
  // what it shows.
  TextDoc doc;
  DocWindow first(&doc), second(&doc);
  doc.text = "* netlist";
  doc.SetDirty();
  // Another window still shows the document: no question.
  EXPECT_TRUE(first.Close());
  EXPECT_TRUE(XGTestDriver::AlertLog().empty());
  // From here the second window is the last one showing the document, so closing it has to ask.
  // Answers 1, 2 and 3 stand for Save, Don't Save and Cancel.
  first.DetachDocument();

  XGTestDriver::QueueAlertAnswer(3);  // Cancel: stays open
  EXPECT_FALSE(second.Close());
  ASSERT_EQ(XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(XGTestDriver::AlertLog()[0].message, "Save changes to \"Untitled\" before closing?");
  EXPECT_EQ(second.closed, 0);

  // Save on an untitled document asks for a file; the chooser is cancelled,
  // so nothing is saved and the window stays.
  XGTestDriver::QueueAlertAnswer(1);
  // An empty list of paths is a cancelled chooser. That cancels the closing as well, so unsaved
  // text is not lost.
  XGTestDriver::QueueChooserPaths({});
  EXPECT_FALSE(second.Close());
  EXPECT_TRUE(doc.IsDirty());

  // Save with a path: the default extension is added and the file written.
  XGTestDriver::QueueAlertAnswer(1);
  XGTestDriver::QueueChooserPaths({(dir / "amp").string()});
  EXPECT_TRUE(second.Close());
  EXPECT_EQ(second.closed, 1);
  EXPECT_FALSE(doc.IsDirty());
  // The chooser gave "amp", the document adds its "cir", and the name is the file name without its
  // folder.
  EXPECT_EQ(doc.GetName(), "amp.cir");
  std::ifstream in(dir / "amp.cir");
  std::string saved;
  std::getline(in, saved);
  EXPECT_EQ(saved, "* netlist");
}

TEST_F(DocTest, DontSaveClosesAndACleanDocumentAsksNothing) {
  TextDoc doc;
  DocWindow w(&doc);
  EXPECT_TRUE(w.Close());  // clean
  EXPECT_TRUE(XGTestDriver::AlertLog().empty());
  doc.SetDirty();
  XGTestDriver::QueueAlertAnswer(2);
  // The form object can still be used after the first Close, so the same window is closed again,
  // now with unsaved changes.
  EXPECT_TRUE(w.Close());
  // Don't Save lets the window close but neither saves the document nor marks it as saved.
  EXPECT_TRUE(doc.IsDirty());
  // The document's commands are enabled through the window's chain.
  EXPECT_TRUE(w.IsCommandEnabled(kCmdSave));
  EXPECT_FALSE(w.IsCommandEnabled(kCmdRevert));  // no file yet
  // A write that fails keeps the document dirty and says so.
  doc.SetPath((dir / "no-such-folder" / "x.cir").string());
  // The folder does not exist, so WriteTo cannot open its file and answers false; Save passes this
  // on and shows the alert with the bare file name.
  EXPECT_FALSE(doc.Save());
  EXPECT_TRUE(doc.IsDirty());
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "The file \"x.cir\" could not be saved.");
}

TEST_F(DocTest, ChoosersTakeQueuedPaths) {
  XGTestDriver::QueueChooserPaths({"/a/one.txt", "/a/two.txt"});
  EXPECT_EQ(XGChooseOpenFiles("Open", "Text File|*.TXT|All Files|*.*|", true),
            (std::vector<std::string>{"/a/one.txt", "/a/two.txt"}));
  // The same two paths are queued, but with multiple choice off only the first is returned.
  XGTestDriver::QueueChooserPaths({"/a/one.txt", "/a/two.txt"});
  EXPECT_EQ(XGChooseOpenFiles("Open", "", false), (std::vector<std::string>{"/a/one.txt"}));
  // The name has an extension already, so "TXT" is not added; the earlier dot in "out.v2" does no
  // harm.
  XGTestDriver::QueueChooserPaths({"/a/out.v2.txt"});
  EXPECT_EQ(XGChooseSaveFile("Export", "out", "", "TXT"), "/a/out.v2.txt");
  // The dot here belongs to the folder "/a.b", not to the file, so "out" counts as having no
  // extension and becomes "out.TXT".
  XGTestDriver::QueueChooserPaths({"/a.b/out"});
  EXPECT_EQ(XGChooseSaveFile("Export", "out", "", "TXT"), "/a.b/out.TXT");
  XGTestDriver::QueueChooserPaths({"/lib"});
  EXPECT_EQ(XGChooseFolder("Library"), "/lib");
  // Nothing queued: cancelled, not blocked.
  EXPECT_TRUE(XGChooseOpenFiles("Open", "", true).empty());
}

// ---- drawn views of the program's own kinds ----

TEST_F(Gui, ProgramViewKindsDrawIntoTheirBackingImage) {
  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(903, err)) << err;
  auto* s = form.FindItem<Swatch>(5);
  ASSERT_NE(s, nullptr);
  // The form is never shown, so this call must do the drawing itself, and the count of one draw
  // below comes from it. Pixel (5,5) lies in the filled square; (15,5) lies outside and keeps the
  // white background.
  const XGImage& img = s->RenderBacking();
  EXPECT_EQ(img.Width(), 300);
  EXPECT_EQ(img.GetPixel(5, 5), 0x0000FFu);
  EXPECT_EQ(img.GetPixel(15, 5), 0xFFFFFFu);
  EXPECT_EQ(s->draws, 1);
}

TEST_F(Gui, FrontWindowAndCloseAll) {
  auto* a = new XGForm;
  auto* b = new XGForm;
  std::string err;
  ASSERT_TRUE(a->BuildFromLayout(903, err)) << err;
  ASSERT_TRUE(b->BuildFromLayout(903, err)) << err;
  // The forms are made with new and handed over here; the test does not delete them and expects
  // CloseAll to empty the window list.
  AdoptWindow(a);
  AdoptWindow(b);
  a->Show();
  b->Show();
  EXPECT_EQ(XGForm::GetFrontWindow(), b);
  a->BringToFront();
  EXPECT_EQ(XGForm::GetFrontWindow(), a);
  b->SetTitle("Graph \xBA");
  EXPECT_EQ(b->GetTitle(), "Graph \xBA");
  EXPECT_TRUE(XGForm::CloseAll());
  EXPECT_EQ(XGForm::GetFrontWindow(), nullptr);
  EXPECT_TRUE(XGForm::Windows().empty());
}

// A window that hides instead of closing gives way to a quit; one that
// refuses and stays on screen stops it.
TEST_F(Gui, CloseAllStopsOnlyAtAWindowThatStaysShown) {
  // Refuses every Close, and the hide switch decides whether it also leaves the screen. CloseAll
  // goes by that second point: a refusal with the window hidden lets it answer true, one with the
  // window still shown makes it answer false.
  struct Refusing : XGForm {
    bool hide = true;
    bool CanClose() override {
      if (hide) Hide();
      return false;
    }
  };
  Refusing form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(903, err)) << err;
  form.Show();
  EXPECT_TRUE(XGForm::CloseAll());
  EXPECT_FALSE(form.IsVisible());
  form.hide = false;
  form.Show();
  EXPECT_FALSE(XGForm::CloseAll());
  EXPECT_TRUE(form.IsVisible());
}

}  // namespace

namespace {

using namespace yaaf;

// Records what reaches a drawn view and the messages its controls report.
class Recorder : public XGDrawnView {
 public:
  using XGDrawnView::XGDrawnView;
  bool MouseDown(XGPoint pt, int32_t flags) override {
    log.push_back("down " + std::to_string(pt.h) + "," + std::to_string(pt.v) + " " + std::to_string(flags));
    return true;  // capture
  }
  // Moves with no left button held are not logged, so stray pointer movement cannot upset the
  // exact comparison.
  void MouseMove(XGPoint, int32_t flags) override {
    if (flags & kButtonLeft) log.push_back("move " + std::to_string(flags));
  }
  void MouseUp(XGPoint, int32_t flags) override { log.push_back("up " + std::to_string(flags)); }
  std::vector<std::string> log;
};

// Form 903 with a Recorder as its drawn view (item 5); null when the layout
// fails.
Recorder* BuildRecorderForm(XGForm& form) {
  // Replaces the Swatch under the same kind while the form is built. The Swatch is registered
  // again before the result is checked, so a failed build does not leave the Recorder behind.
  RegisterViewKind<Recorder>(MsgCode("Tgrf"));
  std::string err;
  const bool built = form.BuildFromLayout(903, err);
  RegisterSwatch();
  EXPECT_TRUE(built) << err;
  return built ? form.FindItem<Recorder>(5) : nullptr;
}

TEST_F(Gui, MouseEventsCarryTheModifierWord) {
  XGForm form;
  Recorder* r = BuildRecorderForm(form);
  ASSERT_NE(r, nullptr);
  auto* w = static_cast<QWidget*>(r->Widget());
  // sendEvent delivers the event before it returns, so the log is complete without running the
  // event loop, and the event can live on the stack.
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QMouseEvent e(type, QPointF(12, 7), w->mapToGlobal(QPointF(12, 7)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // On a release Qt no longer lists the button among those held, so the left button in the
  // expected word has to come from the button that caused the event.
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  send(QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, Qt::AltModifier);
  // The words are sums of bits: 17 is 0x10 left + 1 Shift; 8208 is 0x2000 + 0x10; 8210 adds 2 for
  // Ctrl; 4136 is 0x1000 double click + 0x20 right + 8 Alt. The last one lacks 0x2000 because the
  // release before it ended the capture.
  EXPECT_EQ(r->log, (std::vector<std::string>{
                        "down 12,7 17",          // Shift + left
                        "move 8208",             // left, captured (0x2000)
                        "up 8210",               // Ctrl + left, captured
                        "down 12,7 4136",        // Alt + right + double click
                    }));
}

// Every pointer shape maps to its Qt cursor; a number the layer does not
// know shows the arrow.
TEST_F(Gui, PointerShapesMapToQtCursors) {
  XGForm form;
  Recorder* r = BuildRecorderForm(form);
  ASSERT_NE(r, nullptr);
  auto* w = static_cast<QWidget*>(r->Widget());
  EXPECT_EQ(r->GetPointerShape(), kPointerShapeArrow);
  const struct {
    int32_t shape;
    Qt::CursorShape qt;
  } kCases[] = {
      {kPointerShapeIBeam, Qt::IBeamCursor},       {kPointerShapeThinCross, Qt::CrossCursor},
      {kPointerShapeThickCross, Qt::BitmapCursor}, {kPointerShapeZoomIn, Qt::BitmapCursor},
      {kPointerShapeZoomOut, Qt::BitmapCursor},    {4711, Qt::ArrowCursor},
      {kPointerShapeArrow, Qt::ArrowCursor},
  };
  for (const auto& c : kCases) {
    r->SetPointerShape(c.shape);
    // The view gives back the number it was set to, even 4711, for which the widget shows the
    // arrow.
    EXPECT_EQ(r->GetPointerShape(), c.shape);
    EXPECT_EQ(w->cursor().shape(), c.qt) << c.shape;
    // A bitmap cursor says nothing by its shape alone, so it is also checked to carry a picture.
    if (c.qt == Qt::BitmapCursor) { EXPECT_FALSE(w->cursor().pixmap().isNull()) << c.shape; }
  }
}

TEST_F(Gui, ScrollBarReportsChangesMadeInCode) {
  XGLayout l;
  std::string err;
  ASSERT_TRUE(ParseLayout("wind 950 0 0 200 100 \"S\" 0\nscrb 4 0 80 200 16 \"\" 0\nstat 6 0 0 100 10 \"\" 0\n", l, err));
  struct Form : XGForm {
    // The table lists one row, which its count must match, and goes on to XGForm's table so the
    // form keeps its own messages. Both are static because the caller gets a pointer to them.
    const XGDispatchTable* GetDispatchTable() const override {
      static const XGDispatchRow rows[] = {Row(kMsgScrollValue, &Form::DoScroll)};
      static const XGDispatchTable t = {rows, 1, XGForm::GetDispatchTable()};
      return &t;
    }
    int32_t DoScroll(XGMessage& m) {
      values.push_back(static_cast<int>(m.arg));
      return 0;
    }
    std::vector<int> values;
  } form;
  ASSERT_TRUE(form.BuildFromLayout(l, err)) << err;
  auto* bar = form.FindItem<XGScrollBar>(4);
  bar->SetRange(0, 10, 3);
  bar->SetValue(4);
  bar->SetValue(40);  // clamped to the maximum
  // Setting the range reports nothing, and the value 40 is reported as 10, after clamping, so the
  // form sees what the bar really holds.
  EXPECT_EQ(form.values, (std::vector<int>{4, 10}));
  auto* status = form.FindItem<XGStatusBar>(6);
  status->SetValue(150);
  EXPECT_EQ(status->GetValue(), 100);
}

TEST_F(Gui, EditFieldTakesTheEditCommandsAndWindowsAreListed) {
  XGForm form;
  std::string err;
  ASSERT_TRUE(form.BuildFromLayout(900, err)) << err;
  form.SetTitle("Sample");
  form.Show();
  auto* edit = form.FindItem<XGEditText>(11);
  // Focus also makes the field the command target, which the SendToTarget calls below rely on.
  edit->Focus();
  EXPECT_TRUE(GetTarget() == edit);
  // The window opened with its field's text selected; the caret alone then.
  EXPECT_TRUE(edit->IsCommandEnabled(6));
  // Moving the cursor without extending the selection drops it, so command 6 is then tested with
  // text present but none selected.
  static_cast<QPlainTextEdit*>(edit->Widget())->moveCursor(QTextCursor::End);
  EXPECT_FALSE(edit->IsCommandEnabled(6));  // nothing selected
  EXPECT_TRUE(edit->IsCommandEnabled(16));
  // The next line finds command 6 enabled again, so this command leaves text selected, which Clear
  // then removes.
  SendToTarget(kMsgMenu, 16);
  EXPECT_TRUE(edit->IsCommandEnabled(6));
  SendToTarget(kMsgMenu, 8);  // Clear
  EXPECT_EQ(edit->GetText(), "");

  XGAppCore* app = XGAppCore::GetApp();
  // The kMenuWindows row is the place where the titles of the shown windows go. The list is
  // brought up to date by UpdateWindowList, so the test calls it after each change.
  app->SetMenuBar(std::make_unique<XGMenuBar>(std::vector<XGMenuRow>{
      {kMenuBegin, 0, "&Windows"}, {kMenuItem, 10, "Clean up Windows"}, {kMenuWindows, 12, "Empty"}, {kMenuEnd}}));
  app->GetMenuBar()->UpdateWindowList();
  EXPECT_EQ(app->GetMenuBar()->WindowListTexts(), (std::vector<std::string>{"Sample"}));
  // A hidden window is left out of the list although the form still exists.
  form.Hide();
  app->GetMenuBar()->UpdateWindowList();
  EXPECT_TRUE(app->GetMenuBar()->WindowListTexts().empty());
  // The application object outlives this test, so the menu bar is taken away again for the tests
  // that follow.
  app->SetMenuBar(nullptr);
}

}  // namespace
