// Allocation failure reporting, the handler stack and result-code texts.
#include "kernel/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/errors.h"

namespace {

int gCalls = 0;
int gLastCode = 0;
int gLastDetail = 0;
void countingHandler(int code, int detail) {
  ++gCalls;
  gLastCode = code;
  gLastDetail = detail;
}
void otherHandler(int, int) {}

struct HandlerGuard {
  ~HandlerGuard() {
    pop_memory_failure_handler();
    pop_memory_failure_handler();
    set_allocation_failure_countdown(-1);
  }
};

TEST(Memory, ZeroSizeGivesNullWithoutReport) {
  HandlerGuard guard;
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  EXPECT_EQ(checked_alloc(0), nullptr);
  EXPECT_EQ(gCalls, 0);
}

TEST(Memory, BlocksAreZeroed) {
  auto* p = static_cast<unsigned char*>(checked_alloc(64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(checked_free(p), nullptr);
  EXPECT_EQ(checked_free(nullptr), nullptr);
}

TEST(Memory, FailureReportsOnceWithCodeAndDetail) {
  HandlerGuard guard;
  set_allocation_failure_countdown(0);
  EXPECT_EQ(checked_alloc(16), nullptr);  // no handler: silent
  gCalls = 0;
  push_memory_failure_handler(countingHandler);
  set_allocation_failure_countdown(1);
  void* first = checked_alloc(16);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(checked_alloc(16), nullptr);
  EXPECT_EQ(gCalls, 1);
  EXPECT_EQ(gLastCode, 8);
  EXPECT_EQ(gLastDetail, 65539);
  set_allocation_failure_countdown(0);
  EXPECT_EQ(checked_realloc(first, 128), nullptr);  // old block still ours
  EXPECT_EQ(gCalls, 2);
  checked_free(first);
}

TEST(Memory, HandlerStackIsOneLevelDeep) {
  HandlerGuard guard;
  push_memory_failure_handler(countingHandler);
  push_memory_failure_handler(otherHandler);
  pop_memory_failure_handler();
  EXPECT_EQ(current_memory_failure_handler(), &countingHandler);
  pop_memory_failure_handler();
  EXPECT_EQ(current_memory_failure_handler(), nullptr);
}

TEST(ErrorText, CodesAndUnknownValues) {
  EXPECT_EQ(CKTerrorText(0), nullptr);
  struct Row { int code; const char* text; };
  const Row rows[] = {
      {-1, "Pause requested"},        {-2, "Unknown error code"},
      {12, "Unknown error code"},     {113, "Unknown error code"},
      {8, "Out of Memory"},           {102, "Matrix is singular"},
      {106, "Timestep too small"},    {119, "Output is shorted"},
  };
  for (const Row& r : rows) {
    char* t = CKTerrorText(r.code);
    ASSERT_NE(t, nullptr) << r.code;
    EXPECT_STREQ(t, r.text) << r.code;
    checked_free(t);
  }
}

}  // namespace
