// Test program of the link in the desktop program: headless on Qt's
// offscreen platform with the layer's test driver on, one Qt application
// object for the whole program and a TOhmrixApp per test.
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
