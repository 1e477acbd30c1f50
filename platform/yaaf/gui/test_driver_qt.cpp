// The test driver's event pumping over Qt's event loop.
#include "platform/yaaf/gui/test_driver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace yaaf {

void XGTestDriver::Pump() {
  if (!QCoreApplication::instance()) return;
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool XGTestDriver::PumpUntil(const std::function<bool()>& done, int32_t timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeoutMs) return done();
    Pump();
    // Give timers (idle passes) and threads posting work a moment.
    QThread::msleep(1);
  }
  return true;
}

}  // namespace yaaf
