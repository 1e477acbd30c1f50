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
  bool IsDialogUp() override { return dynamic_cast<yaaf::XGDialog*>(yaaf::XGForm::GetFrontWindow()) != nullptr; }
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

}  // namespace

LinkAppHost& ProgramLinkHost() { return gHost; }

void InstallLink() {
  gLinkHooks.start = StartLink;
  gLinkHooks.stop = StopLink;
  gLinkHooks.handleNextMessage = HandleNextMessage;
  SetAlertPeer(&gAlertPeer);
  // The link's lines go where the program's output goes: the message log.
  SetLinkLogSink(nullptr);
}
