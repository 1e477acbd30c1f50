// Test program of the plotting core and the graph window: runs headless on
// Qt's offscreen platform (the bundled font measures text; pictures are
// written as PNG) with the layer's test driver on, so nothing modal waits.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  yaaf::XGTestDriver::UseTestPlatform();
  yaaf::XGAppMultiWindow app("Ohmrix Test", argc, argv);
  yaaf::XGTestDriver::Enable(true);
  return RUN_ALL_TESTS();
}
