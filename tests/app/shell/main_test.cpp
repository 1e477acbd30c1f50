// Test program of the application shell: runs headless on Qt's offscreen
// platform with the layer's test driver on. One Qt application object lives
// for the whole program, so each test can make and delete its own
// TOhmrixApp. Captured output is echoed to the real streams, so the test
// framework's own messages stay visible while the console hook is in place.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

#include "app/shell/message_log.h"
#include "platform/yaaf/gui/test_driver.h"

int main(int argc, char** argv) {
  yaaf::XGTestDriver::UseTestPlatform();
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication qt(argc, argv);
  yaaf::XGTestDriver::Enable(true);
  TOutText::SetEcho(true);
  return RUN_ALL_TESTS();
}
