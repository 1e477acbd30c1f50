// Error and caution alerts, shown locally or mirrored to the peer.
#include "app/shell/alerts.h"

#include "app/shell/app.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/window.h"

std::atomic<bool> gLocalAlerts{true};

namespace {

AlertPeer* gPeer = nullptr;

// The texts of the caution alert on screen (the application's members when
// it exists).
std::string gCautionText;
std::string gCautionExplanation;

bool& AlertMirrored() {
  static bool standalone = false;
  return gMainApp ? gMainApp->fAlertMirrored : standalone;
}

}  // namespace

void SetAlertPeer(AlertPeer* peer) { gPeer = peer; }

bool MirrorAlertToPeer(const std::string& title, const std::string& message, const std::string& explanation,
                       bool withCancel) {
  if (!gPeer || !gPeer->IsConnected()) return false;
  gPeer->SendDialog(title, message, explanation, withCancel);
  AlertMirrored() = true;
  return true;
}

void ShowErrorAlert(const std::string& message, const std::string& explanation) {
  // An alert that cannot be mirrored (no peer connected) is shown here, so
  // it is never lost.
  if (!gLocalAlerts.load() && MirrorAlertToPeer("Error", message, explanation, false)) return;
  yaaf::XGErrorAlertText(message, explanation);
}

void ShowErrorAlertByCode(int32_t code) {
  std::string message, explanation;
  if (!yaaf::XGGetErrorMessage(code, message, explanation, 255)) {
    // An unknown code still says something.
    yaaf::XGErrorAlert(code);
    return;
  }
  ShowErrorAlert(message, explanation);
}

bool ShowCautionAlert(const std::string& message, const std::string& explanation) {
  gCautionText = message;
  gCautionExplanation = explanation;
  if (gMainApp) {
    gMainApp->fCautionText = gCautionText.c_str();
    gMainApp->fCautionExplanation = gCautionExplanation.c_str();
  }
  AlertMirrored() = false;
  if (!gLocalAlerts.load()) (void)MirrorAlertToPeer("Caution", message, explanation, true);
  int32_t result = yaaf::XGDialog::RunModalDialog(kCautionLayout, CautionDialogCallback, nullptr);
  if (gMainApp) gMainApp->fCautionText = gMainApp->fCautionExplanation = nullptr;
  return result != 0;
}

bool ShowCautionAlertByCode(int32_t code) {
  std::string message, explanation;
  if (!yaaf::XGGetErrorMessage(code, message, explanation, 255)) {
    yaaf::XGErrorAlert(code);
    return true;  // nothing was asked: take it as Cancel, the safe answer
  }
  return ShowCautionAlert(message, explanation);
}

int32_t CautionDialogCallback(yaaf::XGDialog* dlg, uint32_t code, int32_t item, intptr_t arg) {
  switch (code) {
    case yaaf::kMsgDialog:
      if (arg != 2) return -1;
      dlg->SetItemText(200, gCautionText);
      dlg->SetItemText(201, gCautionExplanation);
      // Hidden only while the peer has the alert.
      if (gLocalAlerts.load() || !AlertMirrored()) dlg->Show();
      return 0;
    case yaaf::kMsgActivateApp:
      if (arg) {
        dlg->Show();
        dlg->BringToFront();
      } else {
        dlg->Hide();
      }
      return 0;
    case yaaf::kMsgClick:
      if (item != 100 && item != 101) return -1;
      if (AlertMirrored() && gPeer && gPeer->IsConnected()) gPeer->SendDismiss(item == 101);
      AlertMirrored() = false;
      dlg->EndDialog(item == 101 ? 1 : 0);
      return 0;
    case kMsgPeerDialogAnswer:
      AlertMirrored() = false;
      dlg->EndDialog(static_cast<int32_t>(arg));
      return 0;
    case yaaf::MsgCode("Clos"):
      // The peer that had the alert has gone: it can only be answered here
      // now, so it must not stay hidden.
      if (!AlertMirrored()) return -1;
      AlertMirrored() = false;
      dlg->Show();
      dlg->BringToFront();
      return 0;
    default: return -1;
  }
}
