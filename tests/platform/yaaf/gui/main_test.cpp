// Test program of the windowed platform layer: runs headless on Qt's
// offscreen platform with the test driver on, so nothing waits for a person.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/yaaf/gui/test_driver.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no application.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  yaaf::XGTestDriver::Enable(true);
  return RUN_ALL_TESTS();
}
