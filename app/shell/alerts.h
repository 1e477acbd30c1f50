// The program's alerts: the error alert (OK) and the caution alert (OK and
// Cancel), with texts given by the caller or taken from message catalogue
// 129 by code (catalogue << 16 | entry).
//
// While the peer program drives a run over the link (gLocalAlerts false),
// alerts are mirrored to it: an error alert is only sent, not shown; a
// caution alert waits hidden until either side answers. The link code
// installs an AlertPeer; without one (or without a connected peer) nothing
// is mirrored.
//
// Threads: GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace yaaf {
class XGDialog;
}

// The link's side of mirroring.
class AlertPeer {
 public:
  virtual ~AlertPeer() = default;
  // A peer stream is connected.
  virtual bool IsConnected() = 0;
  // Queues 'Dlog': title, message, explanation, "OK" and, with Cancel, "Cancel".
  virtual void SendDialog(const std::string& title, const std::string& message, const std::string& explanation,
                          bool withCancel) = 0;
  // Queues 'Dism' (the local user answered): cancel true for Cancel.
  virtual void SendDismiss(bool cancel) = 0;
};
// Installs the peer (not owned; null removes it).
void SetAlertPeer(AlertPeer* peer);

// Alerts are shown locally (false only while a link command runs analyses).
extern std::atomic<bool> gLocalAlerts;

// Message code the link sends to the caution dialog when the peer answered;
// the argument is the peer's value (1 Cancel, 0 OK).
inline constexpr uint32_t kMsgPeerDialogAnswer = 0x53446C67u;  // 'SDlg'
// Layout of the caution dialog: text 200 message, 201 explanation, button
// 100 OK (default), 101 Cancel.
inline constexpr int32_t kCautionLayout = 173;

[[nodiscard]] constexpr int32_t MakeAlertCode(int32_t catalogue, int32_t entry) { return (catalogue << 16) | entry; }
[[nodiscard]] constexpr int32_t LowWord(int32_t code) { return code & 0xFFFF; }
[[nodiscard]] constexpr int32_t HighWord(int32_t code) { return (code >> 16) & 0xFFFF; }

void ShowErrorAlert(const std::string& message, const std::string& explanation);
void ShowErrorAlertByCode(int32_t code);
// True when the answer is Cancel.
bool ShowCautionAlert(const std::string& message, const std::string& explanation);
bool ShowCautionAlertByCode(int32_t code);
// Sends the alert to a connected peer and marks it mirrored; false (nothing
// sent) without a connected peer.
bool MirrorAlertToPeer(const std::string& title, const std::string& message, const std::string& explanation,
                       bool withCancel);
// The caution dialog's callback.
int32_t CautionDialogCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg);
