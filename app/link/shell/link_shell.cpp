// The link joined to the desktop program.
#include "app/link/shell/link_shell.h"

#include <map>
#include <string>

#include "app/link/link_replies.h"
#include "app/link/queries/link_queries.h"
#include "app/link/tcp_link.h"
#include "app/shell/alerts.h"
#include "app/shell/app.h"
#include "app/shell/prefs_store.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/threads.h"

namespace {

class ProgramAlertPeer : public AlertPeer {
 public:
  bool IsConnected() override { return IsLinkPeerConnected(); }
  void SendDialog(const std::string& title, const std::string& message, const std::string& explanation,
                  bool withCancel) override {
    (void)QueueTCPMessage(MakeDlogMessage(title, message, explanation, withCancel));
  }
  void SendDismiss(bool cancel) override { (void)QueueTCPMessage(MakeDismMessage(cancel)); }
};

class ProgramHost : public LinkAppHost {
 public:
  // A modal dialog runs (it may be hidden while it waits for the peer).
  bool IsDialogUp() override {
    return yaaf::GetModalTarget() != nullptr ||
           dynamic_cast<yaaf::XGDialog*>(yaaf::XGForm::GetFrontWindow()) != nullptr;
  }
  int32_t SendToTarget(uint32_t code, int32_t value) override { return yaaf::SendToTarget(code, 0, value); }
  // The analysis windows answer through the hooks below once they exist.
  LinkAnalysis* FindAnalysis(int32_t, int32_t) override { return nullptr; }
  bool AnotherAnalysisRuns(LinkAnalysis*) override { return false; }
  void AnnounceAllAnalyses(int32_t) override {}
  void OpenFile(const std::string& path) override {
    if (!gMainApp) return;
    yaaf::XGFileSpecifier file(path);
    (void)gMainApp->Dispatch(yaaf::MsgCode("odoc"), 0, 0, &file);
  }
  void LoadCircuit(int32_t flag) override {
    if (gMainApp) (void)gMainApp->Dispatch(yaaf::MsgCode("Ldck"), 0, flag);
  }
  void RunAllAnalyses() override {
    if (gMainApp) (void)gMainApp->Dispatch(yaaf::MsgCode("menu"), 411);
  }
  void SetRemoteRunMode(int32_t mode) override {
    if (gMainApp) gMainApp->fRemoteRunMode = mode;
  }
  void SetLocalAlerts(bool local) override { gLocalAlerts.store(local); }
  void Log(const std::string& line) override { LinkLog("%s", line.c_str()); }
};

ProgramAlertPeer gAlertPeer;
ProgramHost gHost;

yaaf::XGThread* StartLink() {
  LinkSettings s;
  s.hostID = gTCPHostID;
  s.peerPort = gIPport != 0 ? gIPport : kDefaultPeerPort;
  s.listenPort = gOhmrixIPport != 0 ? gOhmrixIPport : kDefaultListenPort;
  SetLinkSettings(s);
  (void)StartLinkThread();
  return GetLinkThread();
}

void StopLink(yaaf::XGThread*) {
  StopLinkThread();
  // Settings the peer changed live for this run only: the values from
  // before go back before the program saves its settings.
  RestoreLinkSessionPrefs();
}

void HandleNextMessage() {
  if (TCPMessage* m = PopInboundTCPMessage()) HandleTCPMessage(m, gHost);
}

constexpr int32_t kWaitLayout = 168;
constexpr int32_t kShowWaitAfterMs = 500;

struct NetlistQueryState {
  uint32_t deadline = 0;
  bool shown = false;
  bool active = true;
};

int32_t NetlistQueryCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  auto* q = static_cast<NetlistQueryState*>(dlg->GetUserData());
  switch (code) {
    case yaaf::kMsgDialog:
      if (arg != 2) return -1;
      q->deadline = yaaf::TickCount() + kShowWaitAfterMs;
      q->shown = false;
      q->active = true;
      return 0;
    case yaaf::kMsgIdle:
      // A quick answer never shows the dialog.
      if (!q->shown && q->active && static_cast<int32_t>(yaaf::TickCount() - q->deadline) >= 0) {
        q->shown = true;
        dlg->Show();
        dlg->BringToFront();
      }
      // Not handled: the application's idle pass runs too, and hands the
      // peer's answer to this dialog.
      return -1;
    case yaaf::kMsgActivateApp:
      q->active = arg != 0;
      if (q->active) {
        dlg->Show();
        dlg->BringToFront();
      } else {
        dlg->Hide();
      }
      return 0;
    case yaaf::MsgCode("Dirt"):
      dlg->EndDialog(static_cast<int32_t>(arg));
      return 0;
    case yaaf::MsgCode("Clos"):
      dlg->EndDialog(0);
      return 0;
    case yaaf::kMsgClick:
      if (item != 101) return -1;
      dlg->EndDialog(0);
      return 0;
    default: return -1;
  }
}

}  // namespace

LinkAppHost& ProgramLinkHost() { return gHost; }

bool QueryNetlistChangedOverLink(int32_t mode, int32_t projectId1, int32_t projectId2) {
  if (mode == 0) return false;
  if (mode == 1) return true;
  if (mode != 2 || !IsLinkPeerConnected()) return false;
  auto* dirt = new TCPMessage(yaaf::FourCC("Dirt"));
  dirt->fWord3 = projectId1;
  dirt->fWord4 = projectId2;
  if (!QueueTCPMessage(dirt)) return false;
  NetlistQueryState state;
  const int32_t answer = yaaf::XGDialog::RunModalDialog(kWaitLayout, NetlistQueryCallback, &state);
  if (answer == 2) {
    ShowErrorAlertByCode(MakeAlertCode(129, 17));  // "Netlist is unknown to sketchon"
    return false;
  }
  return answer == 1;
}

void InstallLink() {
  gLinkHooks.start = StartLink;
  gLinkHooks.stop = StopLink;
  gLinkHooks.handleNextMessage = HandleNextMessage;
  SetAlertPeer(&gAlertPeer);
  // The link's lines go where the program's output goes: the message log.
  SetLinkLogSink(nullptr);
}
