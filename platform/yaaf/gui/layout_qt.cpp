// Compiled-in resources: layouts and message catalogues.
#include "platform/yaaf/gui/layout.h"

#include <QFile>

namespace yaaf {

// Loads layouts and message catalogues by number from Qt's compiled-in resources, copying the
// whole file's bytes into text unconverted; when the resource can't be opened, the answer is false
// and text keeps its old contents.
bool ReadLayoutResource(int32_t id, std::string& text) {
  QFile f(QStringLiteral(":/yaaf/layouts/%1.lay").arg(id));
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray b = f.readAll();
  text.assign(b.constData(), static_cast<size_t>(b.size()));
  return true;
}

bool ReadCatalogueResource(int32_t catalogue, std::string& text) {
  QFile f(QStringLiteral(":/yaaf/messages/%1.txt").arg(catalogue));
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray b = f.readAll();
  text.assign(b.constData(), static_cast<size_t>(b.size()));
  return true;
}

}  // namespace yaaf
