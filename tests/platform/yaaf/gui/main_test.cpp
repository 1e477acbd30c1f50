// Test program of the windowed platform layer: runs headless on Qt's
// offscreen platform with the test driver on, so nothing waits for a person.
//
// Run as `test_yaaf_gui --print-number` it only makes the application object
// and prints 1.5 with printf: the locale test runs it under a decimal-comma
// locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/yaaf/gui/app.h"
#include "platform/yaaf/gui/test_driver.h"

int main(int argc, char** argv) {
  yaaf::XGTestDriver::UseTestPlatform();
  if (argc == 2 && std::strcmp(argv[1], "--print-number") == 0) {
    yaaf::XGAppMultiWindow app("Ohmrix Test", argc, argv);
    std::printf("%.1f %s\n", 1.5, std::to_string(2.5).c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (at build time) needs no application.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  yaaf::XGAppMultiWindow app("Ohmrix Test", argc, argv);
  yaaf::XGTestDriver::Enable(true);
  return RUN_ALL_TESTS();
}
