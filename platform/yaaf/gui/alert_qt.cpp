// Alerts shown with QMessageBox, or answered by the test driver.
#include "platform/yaaf/gui/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/console.h"
#include "platform/yaaf/gui/qt_private.h"
#include "platform/yaaf/gui/test_driver.h"

namespace yaaf {
namespace {

// buttons: texts in order; the answer is the 1-based number of the button
// chosen. The last button is the one Escape chooses.
int32_t ShowAlert(const char* kind, const std::string& message, const std::string& explanation,
                  const std::vector<std::string>& buttons) {
  if (!IsGuiThread() || XGConsole::InsideHook()) {
    // Widgets belong to the GUI thread, and a modal loop must not run while
    // the console lock is held: show it on the GUI thread, later.
    std::string k = kind, m = message, e = explanation;
    std::vector<std::string> b = buttons;
    PostToGui([k, m, e, b] { ShowAlert(k.c_str(), m, e, b); });
    return 0;
  }
  if (XGTestDriver::Enabled()) {
    int32_t answer = 0;
    if (!XGTestDriver::NextAlertAnswer(answer)) {
      if (buttons.size() > 1) XGTestDriver::Unanswered("alert", message);
      answer = buttons.size() > 1 ? static_cast<int32_t>(buttons.size()) : 1;
    }
    if (answer < 1 || answer > static_cast<int32_t>(buttons.size())) answer = static_cast<int32_t>(buttons.size());
    XGTestDriver::LogAlert({kind, message, explanation, answer});
    return answer;
  }
  QMessageBox box;
  std::string k = kind;
  box.setIcon(k == "error" ? QMessageBox::Critical : k == "note" ? QMessageBox::Information : QMessageBox::Warning);
  box.setWindowTitle(QCoreApplication::applicationName());
  box.setText(qt::ToQ(message));
  box.setInformativeText(qt::ToQ(explanation));
  std::vector<QAbstractButton*> made;
  for (size_t i = 0; i < buttons.size(); ++i) {
    QMessageBox::ButtonRole role = i == 0 ? QMessageBox::AcceptRole
                                   : i + 1 == buttons.size() ? QMessageBox::RejectRole
                                                             : QMessageBox::DestructiveRole;
    made.push_back(box.addButton(qt::ToQ(buttons[i]), role));
  }
  if (!made.empty()) {
    box.setDefaultButton(static_cast<QPushButton*>(made.front()));
    box.setEscapeButton(made.back());
  }
  QPointer<QWidget> before = QApplication::activeWindow();
  box.exec();
  qt::ActivateAgain(before);
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int32_t>(i + 1);
  return static_cast<int32_t>(buttons.size());
}

}  // namespace

int32_t XGErrorAlertText(const std::string& message, const std::string& explanation) {
  return ShowAlert("error", message, explanation, {"OK"});
}

int32_t XGWarningAlertText(const std::string& message, const std::string& explanation) {
  return ShowAlert("warning", message, explanation, {"OK"});
}

int32_t XGCautionAlertText(const std::string& message, const std::string& explanation) {
  return ShowAlert("caution", message, explanation, {"OK", "Cancel"});
}

int32_t XGAskSaveChanges(const std::string& documentName) {
  std::string explanation;
  const std::string message = XGSaveChangesQuestion(documentName, &explanation);
  return ShowAlert("caution", message, explanation, {"Save", "Don't Save", "Cancel"});
}

}  // namespace yaaf
