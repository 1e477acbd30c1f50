// File and folder choosers over QFileDialog, or answered by the test driver.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>

#include "platform/yaaf/gui/qt_private.h"
#include "platform/yaaf/gui/test_driver.h"
#include "platform/yaaf/gui/window.h"

namespace yaaf {
namespace {

// "Text File|*.TXT|All Files|*.*|" -> "Text File (*.TXT *.txt);;All Files (*)"
QString QtFilters(const std::string& filters) {
  QStringList parts = qt::ToQ(filters).split('|');
  QStringList out;
  // Labels and patterns alternate, so i steps by pairs. "Text File|*.TXT|All Files|*.*|" splits
  // into five parts; the loop runs for 0 and 2 and stops at 4, since the empty part after the last
  // bar has no partner.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) continue;
    QStringList globs = parts[i + 1].split(';', Qt::SkipEmptyParts);
    QStringList both;
    for (const QString& g : globs) {
      QString t = g.trimmed();
      // As a glob, *.* would demand a dot in the name; * also shows files such as Makefile.
      if (t == "*.*") t = "*";
      both << t;
      // Extensions are matched without regard to case.
      if (t.toLower() != t) both << t.toLower();
    }
    out << parts[i] + " (" + both.join(' ') + ")";
  }
  return out.join(";;");
}

// True whenever the test driver is on, even with no answer queued, so a test never opens a real
// dialog. A missing answer is reported and leaves paths empty, which the callers return as a
// cancel.
bool Scripted(const char* what, const std::string& title, std::vector<std::string>& paths) {
  if (!XGTestDriver::Enabled()) return false;
  if (!XGTestDriver::NextChooserPaths(paths)) {
    XGTestDriver::Unanswered(what, title);
    paths.clear();
  }
  return true;
}

// A chooser gives the keyboard back to the window that had it, as a modal
// dialog does (without a window manager nothing else would), and that
// window's field shows its whole text selected.
class GiveKeyboardBack {
 public:
  GiveKeyboardBack() : fBefore(QApplication::activeWindow()) {}
  ~GiveKeyboardBack() {
    // With another modal widget still up, the keyboard is left to it.
    if (!QApplication::activeModalWidget()) qt::ActivateAgain(fBefore);
  }
  GiveKeyboardBack(const GiveKeyboardBack&) = delete;
  GiveKeyboardBack& operator=(const GiveKeyboardBack&) = delete;

 private:
  // Turns null by itself if the window is destroyed while the chooser runs.
  QPointer<QWidget> fBefore;
};

}  // namespace

std::vector<std::string> XGChooseOpenFiles(const std::string& title, const std::string& filters, bool multi,
                                           const std::string& folder) {
  std::vector<std::string> paths;
  if (Scripted("open chooser", title, paths)) {
    // A scripted answer may hold several paths; a single-file chooser keeps the first.
    if (!multi && paths.size() > 1) paths.resize(1);
    return paths;
  }
  // Tested after the script, so scripted answers work without a GUI application.
  if (!qt::HaveGuiApp()) return {};
  QString dir = qt::ToQ(folder);
  // Must be made before the dialog opens, while the earlier window is still the active one; its
  // destructor acts on return.
  GiveKeyboardBack back;
  if (multi) {
    for (const QString& s : QFileDialog::getOpenFileNames(nullptr, qt::ToQ(title), dir, QtFilters(filters)))
      paths.push_back(QFile::encodeName(s).toStdString());
  } else {
    QString s = QFileDialog::getOpenFileName(nullptr, qt::ToQ(title), dir, QtFilters(filters));
    // Cancel gives an empty string, which must not become an entry in the result.
    if (!s.isEmpty()) paths.push_back(QFile::encodeName(s).toStdString());
  }
  return paths;
}

std::string XGChooseSaveFile(const std::string& title, const std::string& defaultName, const std::string& filters,
                             const std::string& defaultExt) {
  std::vector<std::string> paths;
  std::string path;
  if (Scripted("save chooser", title, paths)) {
    if (paths.empty()) return {};
    path = paths.front();
  } else {
    if (!qt::HaveGuiApp()) return {};
    GiveKeyboardBack back;
    path = QFile::encodeName(QFileDialog::getSaveFileName(nullptr, qt::ToQ(title), qt::ToQ(defaultName), QtFilters(filters))).toStdString();
    // Leaves before the extension step; otherwise a cancel with extension "txt" would return
    // ".txt".
    if (path.empty()) return {};
  }
  if (!defaultExt.empty()) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot counts only in the last path component: "/a.b/notes" has its dot at 2 and last slash
    // at 4, so the extension is added, while "/a/notes.md" stays as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += "." + defaultExt;
  }
  return path;
}

std::string XGChooseFolder(const std::string& title, const std::string& start) {
  std::vector<std::string> paths;
  if (Scripted("folder chooser", title, paths)) return paths.empty() ? std::string() : paths.front();
  if (!qt::HaveGuiApp()) return {};
  GiveKeyboardBack back;
  return QFile::encodeName(QFileDialog::getExistingDirectory(nullptr, qt::ToQ(title), qt::ToQ(start))).toStdString();
}

}  // namespace yaaf
