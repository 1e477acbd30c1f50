// The link joined to the desktop program.
#include "app/link/shell/link_shell.h"

#include <map>
#include <memory>
#include <string>

#include "analysis/windows/analysis.h"
#include "editor/window_helpers.h"
#include "app/link/link_replies.h"
#include "app/link/queries/graph_requests.h"
#include "app/link/queries/link_queries.h"
#include "app/link/tcp_link.h"
#include "app/shell/alerts.h"
#include "app/shell/app.h"
#include "app/shell/prefs_store.h"
#include "graph/link/analysis_graphs.h"
#include "platform/yaaf/errors.h"
#include "platform/yaaf/files.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/preferences.h"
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

// An analysis window as the link sees it.
class WindowAnalysis : public LinkAnalysis {
 public:
  explicit WindowAnalysis(TAnalysis* a) : fA(a) {}
  LinkAnalysisIds Ids() override { return {fA->fProjectId1, fA->GetAnalysisId()}; }
  NodeSetICList* Conditions() override { return &fA->fRunLists.fConditions; }
  RunDate LastRunDate() override {
    const std::tm& t = fA->fRunDate;
    return {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
  }
  void LockResults() override { fA->LockResults(); }
  void UnlockResults() override { fA->UnlockResults(); }
  DataPlot* Results() override { return fA->GetResults(); }
  bool RanLast() override { return fA->fLastRun; }
  // No circuit while a sweep of a ".param" value rebuilds it: the peer's
  // device parameters then come from the results.
  LoadedCircuit* Circuit() override { return ReadableEngineCircuit(fA->Circuit()) ? fA->Circuit() : nullptr; }
  bool IsPaused() override { return fA->GetState() == kStatePaused; }
  bool IsRunning() override { return RunningAnalysis() == fA; }
  void SendMenu(int32_t command) override { (void)fA->Dispatch(yaaf::MsgCode("menu"), command); }
  TAnalysis* Window() const { return fA; }

 private:
  TAnalysis* fA;
};

class ProgramHost : public LinkAppHost, public LinkGraphHost {
 public:
  // A modal dialog runs (it may be hidden while it waits for the peer).
  bool IsDialogUp() override {  // both hosts
    return yaaf::GetModalTarget() != nullptr ||
           dynamic_cast<yaaf::XGDialog*>(yaaf::XGForm::GetFrontWindow()) != nullptr;
  }
  int32_t SendToTarget(uint32_t code, int32_t value) override { return yaaf::SendToTarget(code, 0, value); }
  // One adapter per request: the dispatch uses it only while it handles it.
  LinkAnalysis* FindAnalysis(int32_t id, int32_t projectId1) override {
    TAnalysis* a = ::FindAnalysis(id, projectId1);
    if (!a) return nullptr;
    fFound = std::make_unique<WindowAnalysis>(a);
    return fFound.get();
  }
  bool AnotherAnalysisRuns(LinkAnalysis* analysis) override {
    TAnalysis* running = RunningAnalysis();
    auto* w = static_cast<WindowAnalysis*>(analysis);
    return running && (!w || running != w->Window());
  }
  void AnnounceAllAnalyses(int32_t sequence) override { ::AnnounceAllAnalyses(sequence); }
  void OpenFile(const std::string& path) override {
    if (!gMainApp) return;
    // 'odoc' carries the path as a std::string.
    std::string file = path;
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

  // Graph requests, on the graphs of the analysis windows.
  void GraphRequest(const TCPMessage& message) override {
    HandleGraphRequest(message, *this);
    fGraphs = nullptr;
  }
  int32_t OfferExpression(const char* expression, bool append) override {
    return yaaf::SendToTarget(yaaf::MsgCode("AGph"), 0, append ? 1 : 0, const_cast<char*>(expression));
  }
  bool ChooseAnalysis(int32_t analysisId, int32_t projectId1) override {
    TAnalysis* a = ::FindAnalysis(analysisId, projectId1);
    fGraphs = a ? AnalysisGraphs(a) : nullptr;
    return fGraphs != nullptr;
  }
  bool HasGraph(int32_t graphId) override { return fGraphs && fGraphs->FindGraph(graphId); }
  void ModifyGraph(int32_t graphId, const std::string& expression, bool append) override {
    if (TGraph* g = fGraphs ? fGraphs->FindGraph(graphId) : nullptr) (void)g->Modify(expression.c_str(), append);
  }
  void ShowGraph(int32_t graphId) override {
    if (TGraph* g = fGraphs ? fGraphs->FindGraph(graphId) : nullptr) g->ShowGraph();
  }
  int32_t NewGraph(const std::string& expression) override {
    TGraph* g = fGraphs ? fGraphs->NewGraph(expression.c_str(), false) : nullptr;
    return g ? g->fGraphID : 0;
  }

 private:
  std::unique_ptr<WindowAnalysis> fFound;
  TAnalysisGraphs* fGraphs = nullptr;
};

ProgramAlertPeer gAlertPeer;
ProgramHost gHost;



// The link listens on the loopback address; the setting TCPListenAddress
// (a dotted IPv4 address, "0.0.0.0" for every interface) widens it.
std::string ReadListenAddressSetting() {
  std::string address;
  try {
    yaaf::XGPreferences prefs("Zelk Inc.", "Ohmrix", "3.1.5");
    (void)prefs.ReadString("TCPListenAddress", address);
  } catch (const yaaf::XGYAAFError&) {
    address.clear();
  }
  return address;
}

yaaf::XGThread* StartLink() {
  LinkSettings s;
  s.hostID = gTCPHostID;
  s.peerPort = gIPport != 0 ? gIPport : kDefaultPeerPort;
  s.listenPort = gOhmrixIPport != 0 ? gOhmrixIPport : kDefaultListenPort;
  s.listenAddress = ReadListenAddressSetting();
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
  // One message per idle pass; the next pass follows at once for the rest.
  if (gTCPInQueue.Count() > 0) yaaf::XGAppCore::Wake();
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

TCPMessage* MakeWindowLinkMessage(const TLinkMessageOut& out) {
  auto* m = new TCPMessage(out.code);
  if (out.sequence != 0) m->fSequence = out.sequence;
  m->fWord3 = out.word3;
  m->fWord4 = out.word4;
  m->fWord5 = out.word5;
  m->fWord6 = out.word6;
  if (!out.extras.empty()) m->fStrings = yaaf::XGStringList(4);
  for (std::size_t i = 0; i < out.strings.size(); ++i) {
    m->AddString(out.strings[i]);
    if (!out.extras.empty()) {
      (void)m->fStrings.SetExtraInt32(m->fStrings.Count() - 1, i < out.extras.size() ? out.extras[i] : 0);
    }
  }
  return m;
}

void SendWindowLinkMessage(const TLinkMessageOut& out) { (void)QueueTCPMessage(MakeWindowLinkMessage(out)); }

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
  // A message from Sketchon+ is handled at once, not at the next idle tick.
  gTCPInQueue.SetPushHook(&yaaf::XGAppCore::Wake);
  SetAlertPeer(&gAlertPeer);
  // The windows' alerts reach Sketchon+ while it runs analyses; otherwise
  // they stay the framework's own.
  WindowAlertHooks alerts;
  alerts.error = [](const std::string& message, const std::string& explanation) {
    ShowErrorAlert(message, explanation);
  };
  alerts.caution = [](const std::string& message, const std::string& explanation) {
    if (gLocalAlerts.load()) return yaaf::XGCautionAlertText(message, explanation) == 1;
    return !ShowCautionAlert(message, explanation);
  };
  // The three-way close question becomes a caution while Sketchon+ drives
  // the program: OK saves, Cancel closes without saving (the load or run
  // Sketchon+ asked for goes on either way).
  alerts.saveChanges = [](const std::string& name) -> int32_t {
    if (gLocalAlerts.load()) return yaaf::XGAskSaveChanges(name);
    return ShowCautionAlert(yaaf::XGSaveChangesQuestion(name), "OK saves it; Cancel closes it without saving.") ? 2 : 1;
  };
  alerts.mirrored = [] { return !gLocalAlerts.load(); };
  SetWindowAlertHooks(std::move(alerts));
  gLinkHooks.connected = [] { return IsLinkPeerConnected(); };
  gLinkHooks.prefsApplied = [] { ForgetLinkSessionPrefs(); };
  gLinkHooks.sendWindowMessage = [](const TLinkMessageOut& m) { SendWindowLinkMessage(m); };
  gLinkHooks.queryNetlistChanged = [](int32_t projectId1, int32_t projectId2) {
    return QueryNetlistChangedOverLink(gMainApp ? gMainApp->fRemoteRunMode : 0, projectId1, projectId2);
  };
  // The link's lines go where the program's output goes: the message log.
  SetLinkLogSink(nullptr);
}
