// The graph set-up, axis and trace style dialogs driven by scripts of the
// layer's test driver: lists, insertion and quoting, function calls, the
// analysis pop-up, restricted mode, axis and style choices and what OK,
// Cancel, Apply and the factory defaults store.
#include <gmock/gmock.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <map>

#include "graph/graph_dialogs.h"
#include "window_fixture.h"

using namespace graph_test;
using E = yaaf::XGDialogEvent;

namespace {

// A script event that selects characters start..end (value start*1000+end)
// of the expression being edited.
constexpr uint32_t kSelectCode = yaaf::MsgCode("tsel");

// A set-up dialog whose Apply also keeps what the dialog showed at OK.
class SeenDlog : public TGraphSetupDlog {
 public:
  using TGraphSetupDlog::TGraphSetupDlog;
  int32_t Handle(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) override {
    if (code != kSelectCode) return TGraphSetupDlog::Handle(dlg, code, item, arg);
    TargetEditor()->SetSelection(static_cast<int32_t>(arg / 1000), static_cast<int32_t>(arg % 1000));
    return 0;
  }
  void Apply() override {
    TGraphSetupDlog::Apply();
    yaaf::XGDialog* d = Dialog();
    for (int32_t id : {kSetupNodeList, kSetupCurrentList, kSetupFunctionList}) {
      auto* list = d->FindItem<yaaf::XGListControl>(id);
      std::vector<std::string>& out = lists[id];
      for (int32_t i = 0; i < list->GetCount(); i++) out.push_back(list->GetItemText(i));
      selected[id] = list->GetValue();
    }
    auto* pop = d->FindItem<yaaf::XGPopControl>(kSetupAnalysisPopup);
    for (int32_t i = 1; i <= pop->GetCount(); i++) analyses.push_back(pop->GetItemText(i));
    help = d->GetItemText(kSetupHelp);
    titleShown = d->FindView(kSetupTitle)->IsVisible();
    okEnabled = d->FindView(kSetupOK)->IsEnabled();
  }
  std::map<int32_t, std::vector<std::string>> lists;
  std::map<int32_t, int32_t> selected;
  std::vector<std::string> analyses;
  std::string help;
  bool titleShown = true, okEnabled = false;
};

class GraphDialogs : public GraphWindow {
 protected:
  void SetUp() override {
    GraphWindow::SetUp();
    yaaf::XGTestDriver::Enable(true);
    add_real(plot, "n10", std::vector<double>(201, 1.0));
    add_real(plot, "n9", std::vector<double>(201, 1.0));
    add_real(plot, "vin#branch", std::vector<double>(201, 1.0));
    add_real(plot, "@r1[i]", std::vector<double>(201, 1.0));
  }
  // Runs the set-up dialog on `setup` with the script (ended by OK).
  bool RunSetup(std::vector<E> script, bool restricted = false) {
    script.push_back(E{yaaf::kMsgClick, kSetupOK, 0, {}});
    yaaf::XGTestDriver::QueueDialog(script);
    dlog = std::make_unique<SeenDlog>(&setup, &owner, restricted);
    return dlog->Run();
  }
  static E Pick(int32_t list, int32_t line) { return E{yaaf::kMsgListSelect, list, line, {}}; }
  static E Select(int32_t list, int32_t line) { return E{yaaf::kMsgListValue, list, line, {}}; }
  static E Type(int32_t item, const char* text) { return E{yaaf::kMsgKeyChange, item, 0, text}; }
  static E Click(int32_t item) { return E{yaaf::kMsgClick, item, 0, {}}; }
  static E Pop(int32_t item, int32_t value) { return E{yaaf::kMsgPopValue, item, value, {}}; }

  TGraphSetup setup;
  std::unique_ptr<SeenDlog> dlog;
};

TEST_F(GraphDialogs, ListsSplitNamesAndInsertThemQuotedWhereNeeded) {
  ASSERT_TRUE(RunSetup({Select(kSetupNodeList, 1), Pick(kSetupNodeList, 1), Select(kSetupCurrentList, 0),
                        Pick(kSetupCurrentList, 0), Pick(kSetupCurrentList, 1)}));
  // Natural order (n9 before n10); '#' and '@' names in the second list.
  EXPECT_EQ(dlog->lists[kSetupNodeList], (std::vector<std::string>{"n9", "n10", "out", "sq", "time"}));
  EXPECT_EQ(dlog->lists[kSetupCurrentList], (std::vector<std::string>{"@r1[i]", "vin#branch"}));
  EXPECT_EQ(setup.fYAxis.fExpression, "n10 \"@r1[i]\" vin#branch");
  EXPECT_STREQ(setup.fLastNodeName, "n10");
  EXPECT_STREQ(setup.fLastCurrentName, "vin#branch");
  // Opened again, the names picked last are selected.
  ASSERT_TRUE(RunSetup({}));
  EXPECT_EQ(dlog->selected[kSetupNodeList], 1);
  EXPECT_EQ(dlog->selected[kSetupCurrentList], 1);
}

TEST_F(GraphDialogs, FunctionsWrapTheSelectionOrRenameACall) {
  // The "Standard" catalogue: Abs(V) first, Ph(V) the 20th entry.
  setup.fYAxis.fExpression = "out";
  ASSERT_TRUE(RunSetup({Pick(kSetupFunctionList, 19)}));
  EXPECT_EQ(setup.fYAxis.fExpression, "outPh() ");
  EXPECT_EQ(dlog->lists[kSetupFunctionList].size(), 30u);
  EXPECT_EQ(dlog->help, "Absolute value of V");

  // With the function name of a call selected it is renamed; with the
  // argument selected the argument is wrapped; with none, an empty call.
  struct Case {
    int32_t start, end;
    const char* expected;
  };
  for (const Case& c : {Case{0, 3, "Ph(out) "}, Case{4, 7, "mag(Ph(out))"}, Case{8, 8, "mag(out)Ph() "},
                        Case{0, 8, "Ph(mag(out)) "}}) {
    setup.fYAxis.fExpression = "mag(out)";
    ASSERT_TRUE(RunSetup({E{kSelectCode, 0, c.start * 1000 + c.end, {}}, Pick(kSetupFunctionList, 19)}));
    EXPECT_EQ(setup.fYAxis.fExpression, c.expected) << c.start << " " << c.end;
  }
}

TEST_F(GraphDialogs, FunctionTypesHelpAndUserFunctions) {
  gUserFunctionDefs.clear();
  ASSERT_TRUE(RunSetup({Pop(kSetupFunctionType, 5)}));
  EXPECT_TRUE(dlog->lists[kSetupFunctionList].empty());
  EXPECT_EQ(dlog->help, "");
  EXPECT_EQ(setup.fFunctionType, 4);
  gUserFunctionDefs.push_back({"thd(x)", "x", "Total Harmonic Distortion"});
  ASSERT_TRUE(RunSetup({}));
  EXPECT_EQ(dlog->lists[kSetupFunctionList], std::vector<std::string>{"thd(x)"});
  EXPECT_EQ(dlog->help, "Total Harmonic Distortion");
  ASSERT_TRUE(RunSetup({Pop(kSetupFunctionType, 3), Select(kSetupFunctionList, 1)}));
  EXPECT_EQ(dlog->lists[kSetupFunctionList].size(), 15u);
  EXPECT_EQ(dlog->help, "X where V crosses m. # = edge, if(t>0) m is absolute, b=no. of bins (Scalar)");
  reset_preferences_to_defaults();
}

TEST_F(GraphDialogs, OptionsTitleAndRestrictedMode) {
  ASSERT_TRUE(RunSetup({Click(kSetupPoints), Click(kSetupEditX), Pick(kSetupNodeList, 4), Click(kSetupDynamic),
                        Type(kSetupTitle, "Step"), Pop(kSetupLevelPopup, 2)}));
  EXPECT_EQ(setup.fPlotStyle, 2);
  EXPECT_TRUE(setup.fEditX);
  EXPECT_EQ(setup.fXAxis.fExpression, "time");
  EXPECT_EQ(setup.fYAxis.fExpression, "");
  EXPECT_TRUE(setup.fDynamicUpdate);
  EXPECT_STREQ(setup.fName, "Step");
  EXPECT_EQ(setup.fHierarchyLevel, 2);
  // A blank title disables OK (the scripted OK click is then refused).
  yaaf::XGTestDriver::QueueDialog({Type(kSetupTitle, "  "), Click(kSetupOK), E{yaaf::kEndScript, 0, 5, {}}});
  TGraphSetupDlog blank(&setup, &owner, false);
  EXPECT_FALSE(blank.Run());
  EXPECT_STREQ(setup.fName, "Step");
  // Restricted: the title and the analysis pop-up are hidden.
  ASSERT_TRUE(RunSetup({}, true));
  EXPECT_FALSE(dlog->titleShown);
}

// The real dialog typed into: the expression box takes Tab and Return as a
// one-line field does (Tab leaves it, Return presses OK) and keeps its text
// as typed; Ctrl+Return breaks a line. The same in restricted mode (Select
// Data's Expression). (Tab and Return went into the text, so a keyboard
// user could not finish the dialog.)
TEST_F(GraphDialogs, TheExpressionBoxLeavesOnTabAndPressesOKOnReturn) {
  for (const bool restricted : {false, true}) {
    SCOPED_TRACE(restricted ? "restricted" : "full");
    setup.fYAxis.fExpression.clear();
    std::string afterTab;
    bool leftOnTab = false;
    yaaf::XGTestDriver::Enable(false);
    QTimer::singleShot(50, [&] {
      QWidget* dlg = QApplication::activeModalWidget();
      if (!dlg) return;
      QWindow* w = dlg->windowHandle();
      auto* box = qobject_cast<QPlainTextEdit*>(dlg->focusWidget());
      if (!box) return;
      for (char c : std::string("n9")) QTest::keyClick(w, c);
      QTest::keyClick(w, Qt::Key_Tab);
      leftOnTab = dlg->focusWidget() != box;
      afterTab = box->toPlainText().toStdString();
      QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
      QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
      QTest::keyClick(w, Qt::Key_Return, Qt::ControlModifier);
      for (char c : std::string("n10")) QTest::keyClick(w, c);
      QTest::keyClick(w, Qt::Key_Return);
    });
    TGraphSetupDlog dialog(&setup, &owner, restricted);
    const bool ok = dialog.Run();
    yaaf::XGTestDriver::Enable(true);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(leftOnTab);
    EXPECT_EQ(afterTab, "n9");
    EXPECT_EQ(setup.fYAxis.fExpression, "n9\nn10");
  }
}

TEST_F(GraphDialogs, TheAnalysisPopupListsOtherAnalysesAndPrefixesTheirNames) {
  // A second analysis with results.
  TestOwner other;
  DataPlot* op = make_plot("AC", "frequency", {1, 2, 3});
  add_real(op, "vo", {1, 2, 3});
  other.results = op;
  struct Owner : TestOwner {
    std::vector<TGraphOwner*> others;
    std::vector<TGraphOwner*> OtherResultOwners() override { return others; }
  } mine;
  mine.results = plot;
  mine.others = {&other};
  yaaf::XGTestDriver::QueueDialog(
      {E{yaaf::kMsgPopValue, kSetupAnalysisPopup, 3, {}}, Pick(kSetupNodeList, 0), Click(kSetupOK)});
  SeenDlog d(&setup, &mine, false);
  ASSERT_TRUE(d.Run());
  EXPECT_EQ(d.analyses, (std::vector<std::string>{"Default", "", op->unique_name}));
  EXPECT_EQ(d.lists[kSetupNodeList], (std::vector<std::string>{"frequency", "vo"}));
  EXPECT_EQ(setup.fYAxis.fExpression, std::string(op->unique_name) + ":frequency");
  mine.results = nullptr;
  other.results = nullptr;
}

TEST_F(GraphDialogs, TheAxisDialogStoresOnlyOnOK) {
  TAxisSetup axis;
  std::strcpy(axis.fMin, "1");
  std::strcpy(axis.fMax, "2");
  axis.fAutoScale = false;
  axis.fKind = 1;
  // Clearing Min checks Auto; typing it again unchecks it; Polar disables Log.
  yaaf::XGTestDriver::QueueDialog({Type(kAxisMin, ""), Type(kAxisMin, "0.5"), Type(kAxisDelta, ""),
                                   Click(kAxisPolar), Click(kAxisLog), Type(kAxisLabel, "Volts"), Click(100)});
  ASSERT_TRUE(TxAxisDlog(&axis, false).Run());
  EXPECT_FALSE(axis.fAutoScale);
  EXPECT_TRUE(axis.fAutoGrid);
  EXPECT_STREQ(axis.fMin, "0.5");
  EXPECT_STREQ(axis.fLabel, "Volts");
  EXPECT_EQ(axis.fKind, 2);
  // Linear enables Log again.
  yaaf::XGTestDriver::QueueDialog({Click(kAxisLinear), Click(kAxisLog), Type(kAxisMax, ""), Click(100)});
  ASSERT_TRUE(TxAxisDlog(&axis, false).Run());
  EXPECT_EQ(axis.fKind, 0x11);
  EXPECT_TRUE(axis.fAutoScale);
  // Cancel stores nothing.
  const TAxisSetup before = axis;
  yaaf::XGTestDriver::QueueDialog({Click(kAxisAuto), Type(kAxisLabel, "x"), Click(101)});
  EXPECT_FALSE(TxAxisDlog(&axis, false).Run());
  EXPECT_EQ(axis.fKind, before.fKind);
  EXPECT_STREQ(axis.fLabel, "Volts");
}

// OK with a limit or spacing in use that is not a number names the field
// and stays; the axis is unchanged. Limits left to Auto are not read.
TEST_F(GraphDialogs, TheAxisDialogRefusesLimitsThatAreNotNumbers) {
  const struct {
    int32_t item;
    const char* text;
    const char* label;
  } cases[] = {{kAxisMax, "abc", "Max"}, {kAxisMin, "low", "Min"}, {kAxisDelta, "?", "Grid Delta"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TAxisSetup axis;
    std::strcpy(axis.fMin, "1");
    std::strcpy(axis.fMax, "2");
    std::strcpy(axis.fDelta, "0.5");
    axis.fAutoScale = false;
    axis.fAutoGrid = false;
    const size_t alerts = yaaf::XGTestDriver::AlertLog().size();
    yaaf::XGTestDriver::QueueAlertAnswer(1);
    yaaf::XGTestDriver::QueueDialog({Type(c.item, c.text), Click(100), Click(101)});
    EXPECT_FALSE(TxAxisDlog(&axis, false).Run());
    ASSERT_EQ(yaaf::XGTestDriver::AlertLog().size(), alerts + 1);
    EXPECT_EQ(yaaf::XGTestDriver::AlertLog().back().message, "\"" + std::string(c.text) + "\" is not a Valid Number");
    EXPECT_EQ(yaaf::XGTestDriver::AlertLog().back().explanation.rfind(c.label, 0), 0u);
    EXPECT_STREQ(axis.fMax, "2");
    EXPECT_STREQ(axis.fMin, "1");
    EXPECT_STREQ(axis.fDelta, "0.5");
  }
  // With Auto Scale ticked the limits are not read.
  TAxisSetup axis;
  yaaf::XGTestDriver::QueueDialog({Type(kAxisMax, "abc"), Click(100)});  // Min is blank: Auto stays
  const size_t alerts = yaaf::XGTestDriver::AlertLog().size();
  EXPECT_TRUE(TxAxisDlog(&axis, false).Run());
  EXPECT_EQ(yaaf::XGTestDriver::AlertLog().size(), alerts);
}

// A limit that cannot be read (a file written by hand) falls back to Auto
// with one whole line in the log.
TEST_F(GraphWindow, AnUnreadableAxisLimitLogsOneWholeLine) {
  TGraph* g = Graph("out");
  std::strcpy(g->fSetup.fYAxis.fMax, "abc");
  std::strcpy(g->fSetup.fYAxis.fMin, "0");
  g->fSetup.fYAxis.fAutoScale = false;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(g->PlotGraph());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Maximum axis value is not valid. Using Auto Mode.\n"), std::string::npos) << log;
}

TEST_F(GraphDialogs, TheYAxisDialogOffersAutoAndLinearOnly) {
  TAxisSetup axis;
  axis.fKind = 2;
  yaaf::XGTestDriver::QueueDialog({Click(kAxisLinear), Click(100)});
  ASSERT_TRUE(TxAxisDlog(&axis, true).Run());
  EXPECT_EQ(axis.fKind, 1);
}

TEST_F(GraphDialogs, TraceStylesApplyFactoryDefaultsAndMakeDefault) {
  TGraph* g = Graph();
  // Trace 1 red (index 4), its line dashed; Cancel after Apply keeps them.
  yaaf::XGTestDriver::QueueDialog({Pop(3, 5), Pop(kStyleFirstTraceLine, 3), Click(kStyleApply), Pop(4, 1),
                                   Click(kStyleCancel)});
  EXPECT_FALSE(TTraceStyleDlog(g).Run());
  EXPECT_EQ(g->fColorIndex[2], 4);
  EXPECT_EQ(g->fLineStyle[3], 2);
  EXPECT_EQ(g->fColorIndex[3], gIntPrefs[3].value);
  // Factory defaults then Cancel change nothing.
  yaaf::XGTestDriver::QueueDialog({Click(kStyleFactory), Click(kStyleCancel)});
  EXPECT_FALSE(TTraceStyleDlog(g).Run());
  EXPECT_EQ(g->fColorIndex[2], 4);
  // OK with Make Default: the next graph takes the colours.
  static int saves = 0;
  TTraceStyleDlog::sSavePreferences = [] { return ++saves > 0; };
  yaaf::XGTestDriver::QueueDialog({Pop(4, 16), Click(kStyleMakeDefault), Click(kStyleOK)});
  EXPECT_TRUE(TTraceStyleDlog(g).Run());
  TTraceStyleDlog::sSavePreferences = nullptr;
  EXPECT_TRUE(g->fStylesChanged);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(g->fColorIndex[3], 15);
  TGraph* next = Graph();
  EXPECT_EQ(next->fColorIndex[2], 4);
  EXPECT_EQ(next->fColorIndex[3], 15);
  EXPECT_EQ(next->fLineStyle[3], 2);
  reset_preferences_to_defaults();
}

TEST_F(GraphDialogs, AxisAndStyleChoicesChangeTheDrawingAndGoThroughTheFile) {
  TGraph* g = Graph("sq+1");
  const Picture before = PictureOf(g);
  // Y axis logarithmic with a caption; trace 1 red and dotted.
  yaaf::XGTestDriver::QueueDialog({Click(kAxisLog), Type(kAxisLabel, "Square"), Click(100)});
  ASSERT_TRUE(g->SetupAxis(true)) << g->fMessageText->GetText();
  EXPECT_EQ(g->fRecord->y_axis.log, 1);
  yaaf::XGTestDriver::QueueDialog({Pop(3, 5), Pop(kStyleFirstTraceLine, 2), Click(kStyleOK)});
  EXPECT_EQ(Command(g, kCmdTraceStyle), 0);
  EXPECT_EQ(g->fColorIndex[2], 4);
  EXPECT_EQ(g->fLineStyle[3], 1);
  const Picture after = PictureOf(g);
  EXPECT_GT(DifferentPixels(before, after), 100);

  TGraph* copy = ReadBack(g);
  EXPECT_EQ(copy->fSetup.fYAxis.fKind & 0x10, 0x10);
  EXPECT_STREQ(copy->fSetup.fYAxis.fLabel, "Square");
  EXPECT_EQ(copy->fColorIndex[2], 4);
  EXPECT_EQ(copy->fLineStyle[3], 1);
  ASSERT_NE(copy->fRecord, nullptr);
  EXPECT_EQ(copy->fRecord->y_axis.log, 1);
  EXPECT_EQ(DifferentPixels(after, PictureOf(copy)), 0);
}

}  // namespace
