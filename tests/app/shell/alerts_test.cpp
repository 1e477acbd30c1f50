// Alerts: catalogue texts by code, the caution alert's answers, mirroring to
// a connected peer, engine alerts raised on the analysis thread, and number
// formatting buffers per thread.
#include "app/shell/alerts.h"

#include <thread>

#include "input/numbers.h"
#include "kernel/report/engine_hooks.h"
#include "platform/yaaf/gui/alert.h"
#include "shell_fixture.h"

namespace {

class AlertsTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeApp();
    gLocalAlerts.store(true);
  }
  void TearDown() override {
    gLocalAlerts.store(true);
    SetAlertPeer(nullptr);
    ShellTest::TearDown();
  }
};

// A peer that records what the link would send.
struct RecordingPeer : AlertPeer {
  bool connected = true;
  std::vector<std::string> sent;
  bool IsConnected() override { return connected; }
  void SendDialog(const std::string& title, const std::string& message, const std::string& explanation,
                  bool withCancel) override {
    sent.push_back("Dlog " + title + "|" + message + "|" + explanation + (withCancel ? "|cancel" : ""));
  }
  void SendDismiss(bool cancel) override { sent.push_back(cancel ? "Dism 1" : "Dism 0"); }
};

TEST_F(AlertsTest, CatalogueTextsByCode) {
  struct Case {
    int32_t code;
    const char* message;
    const char* explanation;
  };
  const Case cases[] = {
      {0x810002, "Unable to open file", "File:  #1S"},
      {0x810003, "Conversion Error", "Could not convert text file. Format specifier is incorrect"},
      {0x810005, "Circuit Disk File Is Newer",
       "You have edited the circuit file, do you want to use newer one on the Disk?"},
      {0x810006, "There were Circuit Build Errors.", "See Ohmrix's Message Log Window"},
      {0x810007, "Ran out of memory reading file.", "Allocate more application memory"},
      {0x81000D, "The Circuit has changed",
       "Loading a new circuit will abort the paused analysis. Abort the paused analysis?"},
      {0x81000E, "The Circuit has changed",
       "Loading a new circuit will abort the current analysis. Abort the running Analysis?"},
      {0x81000F, "Analysis is running", "Abort the running Analysis?"},
      {0x810010, "\"#1S\" is not a Valid Number", ""},
      {0x810011, "Netlist is unknown to sketchon", ""},
      {0x810012, "No Circuit Error", "Load a Circuit file in Ohmrix using \"Open\" from the File Menu."},
      {0x810014, "Insufficient memory to read entire file", "Partial file contents read"},
      {0x810015, "Could not read file", "It is either corrupt or a newer version"},
  };
  for (const Case& c : cases) {
    yaaf::XGTestDriver::Reset();
    ShowErrorAlertByCode(c.code);
    const auto& log = yaaf::XGTestDriver::AlertLog();
    ASSERT_EQ(log.size(), 1u) << std::hex << c.code;
    EXPECT_EQ(log[0].kind, "error");
    EXPECT_EQ(log[0].message, c.message) << std::hex << c.code;
    EXPECT_EQ(log[0].explanation, c.explanation) << std::hex << c.code;
    EXPECT_EQ(HighWord(c.code), 129);
  }
  EXPECT_EQ(LowWord(0x81000F), 15);
  EXPECT_EQ(MakeAlertCode(129, 16), 0x810010);
}

TEST_F(AlertsTest, CautionAlertAnswers) {
  yaaf::XGTestDriver::QueueDialog({{yaaf::kMsgClick, 101, 0, {}}});
  EXPECT_TRUE(ShowCautionAlertByCode(0x81000F));  // Cancel
  yaaf::XGTestDriver::QueueDialog({{yaaf::kMsgClick, 100, 0, {}}});
  EXPECT_FALSE(ShowCautionAlert("Analysis is running", "Abort the running Analysis?"));  // OK
  EXPECT_EQ(fApp->fCautionText, nullptr);  // only set while the alert is up
}

TEST_F(AlertsTest, LocalAlertsSendNothingEvenWithAPeer) {
  RecordingPeer peer;
  SetAlertPeer(&peer);
  ShowErrorAlert("There were Circuit Build Errors.", "See Ohmrix's Message Log Window");
  EXPECT_EQ(yaaf::XGTestDriver::AlertLog().size(), 1u);
  EXPECT_TRUE(peer.sent.empty());
  EXPECT_FALSE(fApp->fAlertMirrored);
}

TEST_F(AlertsTest, MirroredAlertsGoToThePeer) {
  RecordingPeer peer;
  SetAlertPeer(&peer);
  gLocalAlerts.store(false);
  // An error alert is only sent; its empty explanation is still sent.
  ShowErrorAlert("No Circuit Error", "");
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
  ASSERT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(peer.sent[0], "Dlog Error|No Circuit Error|");
  EXPECT_TRUE(fApp->fAlertMirrored);

  // A caution alert answered by the peer with Cancel.
  peer.sent.clear();
  yaaf::XGTestDriver::QueueDialog({{kMsgPeerDialogAnswer, 0, 1, {}}});
  EXPECT_TRUE(ShowCautionAlert("Analysis is running", "Abort the running Analysis?"));
  EXPECT_EQ(peer.sent, std::vector<std::string>{"Dlog Caution|Analysis is running|Abort the running Analysis?|cancel"});
  EXPECT_FALSE(fApp->fAlertMirrored);

  // Answered here with OK: the peer is told to dismiss its copy.
  peer.sent.clear();
  yaaf::XGTestDriver::QueueDialog({{yaaf::kMsgClick, 100, 0, {}}});
  EXPECT_FALSE(ShowCautionAlert("Analysis is running", "Abort the running Analysis?"));
  ASSERT_EQ(peer.sent.size(), 2u);
  EXPECT_EQ(peer.sent[1], "Dism 0");

  // Without a connected peer a mirrored error alert is shown here, not lost.
  peer.connected = false;
  peer.sent.clear();
  ShowErrorAlert("not lost", "");
  EXPECT_TRUE(peer.sent.empty());
  ASSERT_EQ(yaaf::XGTestDriver::AlertLog().size(), 1u);
  EXPECT_EQ(yaaf::XGTestDriver::AlertLog()[0].message, "not lost");
}

TEST_F(AlertsTest, EngineAlertFromTheAnalysisThreadIsShownOnTheGuiThread) {
  std::thread reader([] {
    ShowEngineAlert(0, 0x810007);
    ShowEngineAlert(1, 0x810007);  // a non-zero low half shows nothing
  });
  reader.join();
  EXPECT_TRUE(yaaf::XGTestDriver::AlertLog().empty());
  ASSERT_TRUE(Pump([] { return !yaaf::XGTestDriver::AlertLog().empty(); }));
  Pump([] { return false; }, 30);
  const auto& log = yaaf::XGTestDriver::AlertLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].message, "Ran out of memory reading file.");
}

TEST(NumberFormatting, EachThreadHasItsOwnBuffer) {
  // Two threads format different numbers at the same time; each must read
  // back its own text, never the other's.
  auto worker = [](double value, const char* expected, bool* ok) {
    for (int i = 0; i < 2000 && *ok; ++i) {
      const char* text = format_number(value, UnitsCode{}, 4);
      if (std::string(text) != expected) *ok = false;
    }
  };
  std::string one = format_number(1.5e-3, UnitsCode{}, 4);
  std::string two = format_number(2.25e6, UnitsCode{}, 4);
  ASSERT_NE(one, two);
  bool ok1 = true, ok2 = true;
  std::thread a(worker, 1.5e-3, one.c_str(), &ok1);
  std::thread b(worker, 2.25e6, two.c_str(), &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
