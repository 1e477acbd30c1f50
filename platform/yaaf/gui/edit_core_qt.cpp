// The text clipboard and the beep of the editing engine, over Qt.
#include "platform/yaaf/gui/edit_core.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace yaaf {

// Carries text between the engine and the Qt clipboard as Latin-1 and sounds the beep; without a
// clipboard object, setting does nothing and reading gives an empty string.
void XGClipboardSetText(const std::string& latin1) {
  if (QClipboard* c = QGuiApplication::clipboard())
    c->setText(QString::fromLatin1(latin1.data(), static_cast<qsizetype>(latin1.size())));
}

std::string XGClipboardGetText() {
  QClipboard* c = QGuiApplication::clipboard();
  if (!c) return {};
  // One byte must stand for one character here, so characters outside Latin-1 are lost.
  QByteArray bytes = c->text().toLatin1();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool XGClipboardHasText() {
  QClipboard* c = QGuiApplication::clipboard();
  const QMimeData* m = c ? c->mimeData() : nullptr;
  return m && m->hasText();
}

void XGBeep() { QApplication::beep(); }

}  // namespace yaaf
