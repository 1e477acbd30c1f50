// The preferences dialog and the link: a new peer port typed in the dialog
// restarts the link, which reaches the peer on that port and tells it of
// every analysis; values the old peer set for its session stay as the
// dialog stored them.
#include "app/shell/prefs_dialog.h"
#include "tests/app/link/shell/link_shell_fixture.h"

namespace {

using yaaf::XGDialogEvent;

TEST_F(LinkShellTest, NewPeerPortFromThePreferencesRestartsTheLink) {
  SketchPeer first;
  StartWithPeer(first);
  ASSERT_EQ(fApp->Dispatch(kMsgNewAnalysis, 701, 0, nullptr), 0);
  ASSERT_EQ(gAnalyses.size(), 1u);

  // The peer changes a netlist setting for its session only.
  PeerMessage set;
  set.id = "Pref";
  set.word4 = static_cast<int32_t>(yaaf::FourCC("ScSp"));
  set.word5 = 1;
  set.strings = {"."};
  ASSERT_TRUE(Ask(first, set).has_value());
  ASSERT_STREQ(string_pref("SubDelim"), ".");

  SketchPeer second;
  const uint16_t port = second.Listen();
  ASSERT_NE(port, 0);
  yaaf::XGTestDriver::QueueDialog({{yaaf::kMsgListValue, 102, 5, {}},
                                   {yaaf::kMsgKeyChange, 410, 0, std::to_string(port)},
                                   {yaaf::kMsgClick, 100, 0, {}}});
  ASSERT_EQ(fApp->Dispatch(kMsgPreferences), 0);
  EXPECT_EQ(fApp->fPrefsChanges & kPrefsLinkChanged, kPrefsLinkChanged);
  EXPECT_EQ(gIPport, port);
  EXPECT_EQ(ReadSettings()["IPport"], std::to_string(port));

  // The old peer saw the link close; the new one is reached on its port
  // and told of the analysis window.
  EXPECT_TRUE(Pump([&] { return first.ReadEnded(); }, 5000));
  ASSERT_TRUE(second.Accept(5000));
  ASSERT_TRUE(Pump([] { return IsLinkPeerConnected(); }));
  std::optional<PeerMessage> added = AwaitId(second, "AddA", 10000);
  ASSERT_TRUE(added.has_value());
  EXPECT_EQ(added->word4, gAnalyses[0]->GetAnalysisId());
  PeerMessage echo;
  echo.id = "Echo";
  echo.strings = {"here"};
  std::optional<PeerMessage> r = Ask(second, echo);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->strings, std::vector<std::string>{"here"});

  // The dialog stored the session value it showed: stopping the old link
  // did not put the earlier one back.
  EXPECT_STREQ(string_pref("SubDelim"), ".");
  EXPECT_EQ(ReadSettings()["SubDelim"], ".");
}

// Cancel after typing a port leaves the link alone.
TEST_F(LinkShellTest, CancelledPortChangeKeepsTheLink) {
  SketchPeer peer;
  StartWithPeer(peer);
  const uint16_t port = gIPport;
  yaaf::XGTestDriver::QueueDialog({{yaaf::kMsgListValue, 102, 5, {}},
                                   {yaaf::kMsgKeyChange, 410, 0, "4321"},
                                   {yaaf::kMsgClick, 101, 0, {}}});
  ASSERT_EQ(fApp->Dispatch(kMsgPreferences), 0);
  EXPECT_EQ(fApp->fPrefsChanges, 0);
  EXPECT_EQ(gIPport, port);
  EXPECT_TRUE(IsLinkPeerConnected());
  EXPECT_FALSE(peer.ReadEnded());
}

}  // namespace
