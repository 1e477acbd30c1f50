// Test program of the circuit editor: headless on Qt's offscreen platform
// with the layer's test driver on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"

int main(int argc, char** argv) {
  yaaf::XGTestDriver::UseTestPlatform();
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  yaaf::XGAppMultiWindow app("Ohmrix Test", argc, argv);
  yaaf::XGTestDriver::Enable(true);
  return RUN_ALL_TESTS();
}
