// Dispatch of inbound link messages.
#include "app/link/queries/link_dispatch.h"

#include <memory>

#include "app/link/link_replies.h"
#include "app/link/queries/link_queries.h"
#include "app/link/tcp_link.h"

namespace {

// Routes each inbound link message by its four-character id to a handler, which acts through the
// host, queues a reply, or both. HandleTCPMessage owns the message until it returns, except for an
// echo, which goes back into the queue. Requests about an analysis look it up by words 4 and 3,
// and the reply makers are called even when none is found. Replies built from results are made
// under a ResultLock.
constexpr uint32_t Id(const char (&t)[5]) { return yaaf::FourCC(t); }

// Holds an analysis's result lock for a scope.
class ResultLock {
 public:
  // A null analysis is allowed, so callers can lock before testing what the lookup found.
  explicit ResultLock(LinkAnalysis* a) : fA(a) {
    if (fA) fA->LockResults();
  }
  ~ResultLock() {
    if (fA) fA->UnlockResults();
  }
  // A copy would unlock the same analysis a second time.
  ResultLock(const ResultLock&) = delete;
  ResultLock& operator=(const ResultLock&) = delete;

 private:
  LinkAnalysis* fA;
};

// Without an analysis the source keeps its default values. Both callers hold a ResultLock while
// this reads the results.
LinkResultSource SourceOf(LinkAnalysis* a) {
  LinkResultSource s;
  if (!a) return s;
  s.found = true;
  s.ids = a->Ids();
  s.results = a->Results();
  s.lastRun = a->RanLast();
  s.circuit = a->Circuit();
  return s;
}

// Clears the local-alerts flag for a scope, so the alerts of a run the peer
// started go to the peer.
class MirrorAlerts {
 public:
  // The destructor sets the flag to true and not to its earlier value, so a nested scope would end
  // the outer one's effect early.
  explicit MirrorAlerts(LinkAppHost& host) : fHost(host) { fHost.SetLocalAlerts(false); }
  ~MirrorAlerts() { fHost.SetLocalAlerts(true); }
  MirrorAlerts(const MirrorAlerts&) = delete;
  MirrorAlerts& operator=(const MirrorAlerts&) = delete;

 private:
  LinkAppHost& fHost;
};

void RunOne(const TCPMessage& m, LinkAppHost& host) {
  LinkAnalysis* a = host.FindAnalysis(m.fWord4, m.fWord3);
  if (!a) return;
  host.SetRemoteRunMode(m.fWord5 & 0xF);
  // The low four bits of word 5 are the run mode; the next four, when not zero, skip the pause and
  // resume handling. So 0x02 resumes a paused analysis, while 0x12 goes straight to command 402
  // with the same mode 2.
  if ((m.fWord5 & 0xF0) == 0) {
    if (a->IsPaused() || a->IsRunning()) {
      a->SendMenu(403);  // resume, or pause while running
      return;
    }
    // Another run is asked to stop first.
    if (host.AnotherAnalysisRuns(a)) a->SendMenu(402);
  }
  MirrorAlerts mirror(host);
  a->SendMenu(402);
}

void RunAll(const TCPMessage& m, LinkAppHost& host) {
  // Word 5 is the load flag here, not a mode, so the mode a single run may have left in the host
  // is reset.
  host.SetRemoteRunMode(0);
  MirrorAlerts mirror(host);
  // The load comes after the mirror is set up, so its alerts go to the peer too.
  if (m.fWord5 == 1) host.LoadCircuit(m.fID == Id("Remb") ? 1 : 0);
  host.RunAllAnalyses();
}

void Open(const TCPMessage& m, LinkAppHost& host) {
  std::string path, why;
  if (!CheckLinkOpenRequest(m, path, why)) {
    // The message may hold no string at all, and a long name is cut to 255 bytes for the log.
    const std::string named = m.fStrings.Count() > 0 ? m.fStrings.Get(0).substr(0, 255) : std::string();
    host.Log("Sketchon+ asked to open \"" + named + "\": refused, " + why + "\n");
    return;
  }
  host.OpenFile(path);
}

}  // namespace

void HandleTCPMessage(TCPMessage* raw, LinkAppHost& host) {
  std::unique_ptr<TCPMessage> m(raw);
  const uint32_t id = m->fID;
  // Read once, before any handler runs. Open and run requests that arrive during a dialog are
  // dropped without a reply.
  const bool dialogUp = host.IsDialogUp();

  if (id == Id("Null")) return;
  if (id == Id("Echo")) {
    // The same object is sent back, so its origin is changed before release() gives it up to the
    // queue.
    m->fOrigin = TCPMessage::kOriginThisProgram;
    (void)QueueTCPMessage(m.release());
    return;
  }
  if (id == Id("AllA")) {
    host.AnnounceAllAnalyses(m->fSequence);
    return;
  }
  if (id == Id("Clos")) {
    (void)host.SendToTarget(Id("Clos"), m->fWord4);
    return;
  }
  if (id == Id("Dirt")) {
    if (dialogUp) (void)host.SendToTarget(Id("Dirt"), m->fWord4);
    return;
  }
  if (id == Id("Dism") || id == Id("Dlog")) {
    if (dialogUp) (void)host.SendToTarget(kLinkMsgPeerAnswer, m->fWord5);
    return;
  }
  if (id == Id("Open")) {
    if (!dialogUp) Open(*m, host);
    return;
  }
  if (id == Id("RAna")) {
    if (!dialogUp) RunOne(*m, host);
    return;
  }
  if (id == Id("Rall") || id == Id("Remb")) {
    if (!dialogUp) RunAll(*m, host);
    return;
  }
  if (id == Id("AGph") || id == Id("RGph") || id == Id("AGpc") || id == Id("RGpc")) {
    // Passed on even with a dialog up, as that dialog may be the one that takes the expressions.
    host.GraphRequest(*m);
    return;
  }
  if (id == Id("Pref")) {
    (void)QueueTCPMessage(HandlePrefMessage(*m));
    return;
  }
  if (id == Id("Ggmt")) {
    LinkAnalysis* a = host.FindAnalysis(m->fWord4, m->fWord3);
    // A null date, not this default one, tells the reply maker that no analysis was found.
    RunDate date;
    if (a) date = a->LastRunDate();
    (void)QueueTCPMessage(MakeRunDateReply(*m, a ? &date : nullptr));
    return;
  }
  if (id == Id("Gnic") || id == Id("Gnst")) {
    LinkAnalysis* a = host.FindAnalysis(m->fWord4, m->fWord3);
    (void)QueueTCPMessage(GetNodeConditions(*m, a ? a->Conditions() : nullptr, a ? a->Ids() : LinkAnalysisIds{}));
    return;
  }
  if (id == Id("Snst")) {
    // The result is dropped: setting a condition sends no reply.
    LinkAnalysis* a = host.FindAnalysis(m->fWord4, m->fWord3);
    (void)SetNodeCondition(*m, a ? a->Conditions() : nullptr);
    return;
  }
  if (id == Id("NVal")) {
    LinkAnalysis* a = host.FindAnalysis(m->fWord4, m->fWord3);
    // Held until the reply is built and queued, so the results stay locked while the values are
    // read.
    ResultLock lock(a);
    (void)QueueTCPMessage(GetVectorValues(*m, SourceOf(a)));
    return;
  }
  if (id == Id("DPar") || id == Id("Plst")) {
    LinkAnalysis* a = host.FindAnalysis(m->fWord4, m->fWord3);
    ResultLock lock(a);
    (void)QueueTCPMessage(GetDeviceParams(*m, SourceOf(a), id == Id("Plst")));
    return;
  }
  (void)QueueTCPMessage(MakeNotUnderstoodReply(*m));
}
