// The application's commands over the analysis windows and the circuit
// editor, in a whole TOhmrixApp: New Analysis and its Ctrl+N, opening a
// circuit, Load Circuit with "Create Analyses", a run whose end the message
// log shows, Run and Run All enabling, and the editor's change notice.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <iterator>

#include "program_fixture.h"
#include "analysis/windows/analysis.h"
#include "analysis/windows/analysis_host.h"
#include "analysis/windows/tran_analysis.h"
#include "editor/circuit_editor.h"
#include "platform/yaaf/fourcc.h"
#include "app/shell/message_log.h"
#include "app/shell/status_window.h"

namespace {

using namespace yaaf;

class Commands : public ProgramTest {
 protected:
  std::string LogText() {
    Pump([] { return false; }, 100);  // let the log take its queued text
    return gMessages && gMessages->GetLogText() ? gMessages->GetLogText()->GetText() : std::string();
  }
  bool Enabled(int32_t command) {
    bool on = false;
    XGMessage msg{kMsgStatus, command, 0, nullptr, &on};
    fApp->Dispatch(msg);
    return on;
  }
};

TEST_F(Commands, NewAnalysisMakesNamedWindowsAndMovesCtrlN) {
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewTransient), 0);
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewTransient), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  EXPECT_EQ(gAnalyses[0]->GetTitle(), "Transient");
  EXPECT_EQ(gAnalyses[1]->GetTitle(), "Transient 1");
  EXPECT_EQ(gLastAnalysisType, cmdNewTransient);
  EXPECT_EQ(fApp->GetMenuBar()->GetCommandKey(cmdNewTransient), 'N');
  EXPECT_EQ(fApp->GetMenuBar()->GetCommandKey(cmdNewOperatingPoint), 0);
  EXPECT_NE(LogText().find("Transient Analysis"), std::string::npos);
  // Run All needs a window and no run; Run (stop) needs a run.
  EXPECT_TRUE(Enabled(cmdRunAll));
  EXPECT_FALSE(Enabled(cmdRun));
}

TEST_F(Commands, ImportDataMakesAnImportWindowAndLeavesCtrlNAlone) {
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewTransient), 0);
  ASSERT_TRUE(Enabled(cmdImportData));
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdImportData), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  EXPECT_EQ(gAnalyses[1]->GetTitle(), "Import Format");
  EXPECT_FALSE(gAnalyses[1]->NeedsCircuit());
  EXPECT_EQ(fApp->GetMenuBar()->GetCommandKey(cmdNewTransient), 'N');
}

TEST_F(Commands, OpenedCircuitMakesItsCardWindowsAndRunsToTheLog) {
  const std::string path = WriteCircuit("rc.cir",
                                        "rc filter\r\nv1 in 0 pulse(0 1 0 1n 1n 1 2)\r\nr1 in out 1k\r\n"
                                        "c1 out 0 1n\r\n.op\r\n.tran 10n 3u\r\n.tf v(out) v1\r\n.end\r\n");
  std::string file = path;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(fApp->fCircuitEditor, gCircuitEditor);
  EXPECT_TRUE(Enabled(cmdCircuitEditor));
  // Load with "Create Analyses": one window per card in card order.
  gCircuitEditor->FindView(2)->SetValue(1);
  ASSERT_EQ(gCircuitEditor->Dispatch(kMsgMenu, cmdLoadCircuit), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  EXPECT_EQ(gAnalyses[0]->GetKind(), FourCC("SPa6"));
  EXPECT_EQ(gAnalyses[1]->GetKind(), FourCC("SPa5"));
  EXPECT_NE(LogText().find("Transfer Analysis is not implemented!"), std::string::npos);
  TAnalysis* tran = gAnalyses[1];
  ASSERT_EQ(tran->Run(), 0);
  EXPECT_TRUE(Enabled(cmdRun));
  ASSERT_TRUE(Pump([&] { return !tran->HasRunThread(); }, 60000));
  EXPECT_EQ(tran->GetState(), kStateCompleted);
  EXPECT_NE(LogText().find("Simulation Completed"), std::string::npos);
  // An edit reaches the application: every window must parse again.
  tran->fCircuitChanged = false;
  gCircuitEditor->View()->Dispatch(kMsgKey, 0, ' ');
  EXPECT_TRUE(tran->fCircuitChanged);
  EXPECT_TRUE(fApp->fReparseCircuit);
  EXPECT_TRUE(gCircuitEditor->Doc()->IsDirty());
}

// Edit > Preferences closed with Escape hands the keyboard back to the
// field of the window behind it: the field's whole text is selected, and
// what is typed replaces it. (The caret came back where it stood, so "10"
// typed after "1k" made "1k10".)
TEST_F(Commands, AFieldGivenTheKeyboardBackByPreferencesTakesWhatIsTyped) {
  // The program's window active, as after a click into it (on a real X
  // server without a window manager nothing else activates it).
  static_cast<QWidget*>(fApp->GetMainWidget())->activateWindow();
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewAC), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  Pump([] { return qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) != nullptr; });
  auto* start = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget());
  ASSERT_NE(start, nullptr);
  ASSERT_EQ(start->toPlainText().toStdString(), "1k");
  QWindow* main = static_cast<QWidget*>(fApp->GetMainWidget())->windowHandle();
  QTest::keyClick(main, Qt::Key_End);
  ASSERT_FALSE(start->textCursor().hasSelection());
  XGTestDriver::Enable(false);
  QTimer::singleShot(100, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
  });
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdPreferences), 0);
  XGTestDriver::Enable(true);
  Pump([] { return false; }, 50);
  ASSERT_EQ(QApplication::focusWidget(), start);
  EXPECT_EQ(start->textCursor().selectedText().toStdString(), "1k");
  QTest::keyClick(main, '1');
  QTest::keyClick(main, '0');
  EXPECT_EQ(start->toPlainText().toStdString(), "10");
}

// As `ohmrix --run a.cir b.cir c.cir` opens its files: each circuit replaces
// the one before it in the editor, and the one left there, the last, is
// loaded and run; the log names each circuit that was not run.
TEST_F(Commands, RunOnTheCommandLineRunsTheLastCircuitAndLogsTheOthersAsNotRun) {
  std::vector<std::string> files;
  for (const char* name : {"a", "b", "c"})
    files.push_back(WriteCircuit(std::string(name) + ".cir", std::string(name) + "\nv1 1 0 1\nr1 1 0 1k\n.op\n.end\n"));
  fApp->fRunOnOpen = true;
  for (std::string path : files) ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &path), 0);
  ASSERT_TRUE(Pump([] { return gAnalyses.size() == 1 && gAnalyses[0]->GetState() == kStateCompleted && !RunningAnalysis(); },
                   60000));
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "c.cir");
  const std::string log = LogText();
  EXPECT_NE(log.find("a.cir was not run: --run runs only the last circuit given (c.cir).\n"), std::string::npos) << log;
  EXPECT_NE(log.find("b.cir was not run: --run runs only the last circuit given (c.cir).\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("c.cir was not run"), std::string::npos) << log;
  // One circuit alone: nothing is said.
  CloseWindowsUnasked();
  fApp->fRunOnOpen = true;
  std::string path = files[0];
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &path), 0);
  ASSERT_TRUE(Pump([] { return gAnalyses.size() == 1 && gAnalyses[0]->GetState() == kStateCompleted && !RunningAnalysis(); },
                   60000));
  EXPECT_EQ(LogText().find("was not run"), std::string::npos) << LogText();
}

TEST_F(Commands, OneCircuitPerOpenAndAnUnsavedEditorMayRefuse) {
  const std::string a = WriteCircuit("a.cir", "a\nr1 1 0 1\n.end\n");
  const std::string b = WriteCircuit("b.cir", "b\nr1 1 0 1\n.end\n");
  XGTestDriver::QueueChooserPaths({a, b});
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "a.cir");
  // With unsaved edits the editor asks; Cancel keeps everything as it was.
  gCircuitEditor->View()->Dispatch(kMsgKey, 0, 'x');
  TEditCircuit* before = gCircuitEditor;
  XGTestDriver::QueueChooserPaths({b});
  XGTestDriver::QueueAlertAnswer(3);
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  EXPECT_EQ(gCircuitEditor, before);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "*a.cir");
  // A file that cannot be read is reported, the others still open.
  gCircuitEditor->Doc()->SetDirty(false);
  XGTestDriver::QueueChooserPaths({fConfigDir + "/missing.cir", b});
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  EXPECT_EQ(XGTestDriver::AlertLog().back().message, "Unable to open file");
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_EQ(gCircuitEditor->GetTitle(), "b.cir");
}

TEST_F(Commands, EditsThroughTheMenusMarkTheCircuitAndExitAsksToSaveIt) {
  const std::string path = WriteCircuit("q.cir", "q\nr1 1 0 1\n.end\n");
  std::string file = path;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  ASSERT_NE(gCircuitEditor, nullptr);
  XGEditCore* core = gCircuitEditor->View()->Engine();
  XGMenuBar* bar = fApp->GetMenuBar();
  // Cut and Paste chosen as Ctrl+X and Ctrl+V choose them: through the
  // front window's target.
  for (int32_t command : {cmdCut, cmdPaste}) {
    gCircuitEditor->Doc()->SetDirty(false);
    if (command == cmdCut) core->SetSelection(2, 4);  // "r1"
    else core->SetSelection(0, 0);
    ASSERT_TRUE(bar->ChooseItem(command)) << command;
    EXPECT_TRUE(gCircuitEditor->Doc()->IsDirty()) << command;
  }
  EXPECT_EQ(gCircuitEditor->GetTitle(), "*q.cir");
  // Exit asks about the unsaved circuit; Cancel keeps the program whole.
  const size_t asked = XGTestDriver::AlertLog().size();
  XGTestDriver::QueueAlertAnswer(3);
  EXPECT_EQ(fApp->Dispatch(kMsgMenu, cmdQuit), 0);
  ASSERT_EQ(XGTestDriver::AlertLog().size(), asked + 1);
  EXPECT_NE(XGTestDriver::AlertLog().back().message.find("q.cir"), std::string::npos);
  ASSERT_NE(gCircuitEditor, nullptr);
  EXPECT_NE(gMessages, nullptr);
  EXPECT_NE(gStatus, nullptr);
  // Save writes the edit and the quit goes on.
  XGTestDriver::QueueAlertAnswer(1);
  EXPECT_EQ(fApp->Dispatch(kMsgMenu, cmdQuit), 0);
  EXPECT_EQ(gCircuitEditor, nullptr);
  EXPECT_EQ(gMessages, nullptr);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            "r1q\n 1 0 1\n.end\n");
}

TEST_F(Commands, OpenMakesTheWindowsOfAnalysisFilesOnce) {
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdNewTransient), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);
  gAnalyses[0]->FindView(kItemNetlist)->SetText("r1 1 0 1k\n");
  const std::string spi = fConfigDir + "/bias.spi";
  XGTestDriver::QueueChooserPaths({spi});
  ASSERT_TRUE(gAnalyses[0]->Doc()->SaveAs());
  // The same analysis under a name without the extension: found by its kind code.
  const std::string other = fConfigDir + "/copy.dat";
  std::filesystem::copy_file(spi, other);
  gAnalyses[0]->Close();
  ASSERT_TRUE(gAnalyses.empty());

  XGTestDriver::QueueChooserPaths({spi, other});
  ASSERT_EQ(fApp->Dispatch(kMsgMenu, cmdOpen), 0);
  ASSERT_EQ(gAnalyses.size(), 2u);
  EXPECT_EQ(gAnalyses[0]->GetTitle(), "bias");
  EXPECT_EQ(gAnalyses[0]->GetKind(), FourCC("SPa5"));
  EXPECT_EQ(gAnalyses[1]->GetTitle(), "copy.dat");
  EXPECT_EQ(gAnalyses[1]->FindView(kItemNetlist)->GetText(), "r1 1 0 1k\n");
  EXPECT_EQ(gCircuitEditor, nullptr);
  // Opening an open file again only brings its window to front.
  std::string file = spi;
  ASSERT_EQ(fApp->Dispatch(kMsgOpenDoc, 0, 0, &file), 0);
  EXPECT_EQ(gAnalyses.size(), 2u);
}

}  // namespace
