// Engine error text: the code's text with the detecting routine when recorded.
#include "input/errtext.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/memory.h"

namespace {

struct RoutineGuard {
  const char* saved = engineErrorRoutine;
  ~RoutineGuard() {
    engineErrorRoutine = saved;
    set_allocation_failure_countdown(-1);
  }
};

std::string take(char* text) {
  std::string s = text ? text : "<null>";
  (void)checked_free(text);
  return s;
}

TEST(ErrorText, CodeTextWithAndWithoutRoutine) {
  RoutineGuard guard;
  struct Case {
    int code;
    const char* routine;
    const char* expected;
  } cases[] = {
      {ERR_BAD_PARAM, nullptr, "No such parameter on this device\n"},
      {ERR_BAD_PARAM, "BJTask", "No such parameter on this device detected in routine \"BJTask\"\n"},
      {ERR_PAUSE, nullptr, "Pause requested\n"},
      {12, nullptr, "Unknown error code\n"},
      {ERR_NO_MEMORY, "nireinit. Matrix is EMPTY!",
       "Out of Memory detected in routine \"nireinit. Matrix is EMPTY!\"\n"},
  };
  for (const Case& c : cases) {
    engineErrorRoutine = c.routine;
    EXPECT_EQ(take(INPerrorText(c.code)), c.expected) << c.code;
  }
}

TEST(ErrorText, ZeroAndNoMemoryGiveNull) {
  RoutineGuard guard;
  engineErrorRoutine = "X";
  EXPECT_EQ(INPerrorText(0), nullptr);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(INPerrorText(ERR_SINGULAR), nullptr);
}

}  // namespace
