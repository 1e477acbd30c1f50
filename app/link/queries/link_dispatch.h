// Dispatch of inbound link messages (one per idle pass, on the GUI thread).
//
// The application supplies a LinkAppHost: the few things the dispatch needs
// of windows (whether a dialog is up, the current target, the analysis
// windows, opening files and running analyses). The dispatch owns the
// message it is given, queues every reply on gTCPOutQueue, and deletes the
// message unless it is sent back ('Echo').
//
//   id            condition         action                         reply
//   AllA                            every window announces itself  'AddA' each
//   Clos                            'Clos' to the current target   -
//   DPar, Plst                      parameter query                yes
//   Dirt          a dialog is up    'Dirt' (word 4) to the target  -
//   Dism, Dlog    a dialog is up    'SDlg' (word 5) to the target  -
//   Echo                            sent back with origin 1        itself
//   Ggmt, Gnic, Gnst, NVal, Pref    queries                        yes
//   Null                            nothing                        -
//   Open          no dialog is up   checked, then opened           -
//   RAna          no dialog is up   run one analysis               ('Cmpl' later)
//   Rall, Remb    no dialog is up   run all analyses               ('Cmpl' later)
//   Snst                            set a node condition           -
//   AGph RGph AGpc RGpc             graph requests, to the host    -
//   any other                                                      'Erro'
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/link/queries/result_queries.h"
#include "app/link/tcp_message.h"

// One analysis window as the link sees it.
class LinkAnalysis {
 public:
  virtual ~LinkAnalysis() = default;
  virtual LinkAnalysisIds Ids() = 0;
  // Its own node condition list (node sets and initial conditions).
  virtual NodeSetICList* Conditions() = 0;
  // Date of its last run (year 0: never run).
  virtual RunDate LastRunDate() = 0;
  // The result lock held around Results(): LockResults, UnlockResults.
  virtual void LockResults() = 0;
  virtual void UnlockResults() = 0;
  virtual DataPlot* Results() = 0;
  // It ran last, and its circuit (null while its engine circuit may not be
  // read).
  virtual bool RanLast() = 0;
  virtual LoadedCircuit* Circuit() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsRunning() = 0;
  // Sends the window a menu command (402 run or stop, 403 pause or resume).
  virtual void SendMenu(int32_t command) = 0;
};

class LinkAppHost {
 public:
  virtual ~LinkAppHost() = default;
  // The front window is a dialog.
  virtual bool IsDialogUp() = 0;
  // Sends code with an integer argument to the current target; -1 when not
  // handled.
  virtual int32_t SendToTarget(uint32_t code, int32_t value) = 0;
  // The window for words 4 (analysis id) and 3 (first project id), or null.
  virtual LinkAnalysis* FindAnalysis(int32_t analysisId, int32_t projectId1) = 0;
  // Some analysis other than this one is running.
  virtual bool AnotherAnalysisRuns(LinkAnalysis* analysis) = 0;
  // 'AddA' for every window, newest first, with this sequence number.
  virtual void AnnounceAllAnalyses(int32_t sequence) = 0;
  // Opens a circuit or analysis file as the Open command does.
  virtual void OpenFile(const std::string& path) = 0;
  // Loads the circuit file ('Ldck', flag 1 also makes the card analyses),
  // then runs all analyses (command 411).
  virtual void LoadCircuit(int32_t flag) = 0;
  virtual void RunAllAnalyses() = 0;
  virtual void SetRemoteRunMode(int32_t mode) = 0;
  // Mirrors alerts to the peer while false.
  virtual void SetLocalAlerts(bool local) = 0;
  // Graph requests ('AGph', 'RGph', 'AGpc', 'RGpc').
  virtual void GraphRequest(const TCPMessage& message) { (void)message; }
  // A line for the message log.
  virtual void Log(const std::string& line) = 0;
};

// Message code the caution dialog gets when the peer answered ('SDlg').
inline constexpr uint32_t kLinkMsgPeerAnswer = yaaf::FourCC("SDlg");

// Handles one inbound message; takes ownership.
void HandleTCPMessage(TCPMessage* message, LinkAppHost& host);
