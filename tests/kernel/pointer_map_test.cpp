// PointerMap: lookups, the first-kept and overwriting insertions, and
// deletion inside probe runs, checked against a node-based map.
#include "kernel/pointer_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <utility>

namespace {

TEST(PointerMap, EmplaceKeepsTheFirstValueAndAssignReplacesIt) {
  char keys[3] = {};
  int values[3] = {};
  PointerMap<char, int> m;
  EXPECT_EQ(m.find(&keys[0]), nullptr);  // empty map: nothing allocated yet
  ASSERT_TRUE(m.emplace(&keys[0], &values[0]));
  ASSERT_TRUE(m.emplace(&keys[0], &values[1]));
  EXPECT_EQ(m.find(&keys[0]), &values[0]);
  ASSERT_TRUE(m.assign(&keys[0], &values[2]));
  EXPECT_EQ(m.find(&keys[0]), &values[2]);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.find(&keys[1]), nullptr);
  m.erase(&keys[1]);  // absent: nothing happens
  EXPECT_EQ(m.size(), 1u);

  PointerMap<char, int> moved(std::move(m));
  EXPECT_EQ(moved.find(&keys[0]), &values[2]);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.find(&keys[0]), nullptr);
  m = std::move(moved);
  EXPECT_EQ(m.find(&keys[0]), &values[2]);
  m.clear();
  EXPECT_EQ(m.find(&keys[0]), nullptr);
  EXPECT_EQ(m.size(), 0u);
}

// Random insertions, replacements and deletions over a few thousand
// adjacent addresses (long probe runs, many growths): after every step
// batch the map answers every key as the reference does.
TEST(PointerMap, AgreesWithAReferenceMapThroughGrowthAndDeletion) {
  constexpr int kKeys = 3000;
  static char keys[kKeys];
  static int values[kKeys];
  PointerMap<char, int> m;
  std::unordered_map<const char*, int*> reference;
  std::mt19937 random(17);
  for (int round = 0; round < 20; ++round) {
    for (int step = 0; step < 1500; ++step) {
      const int k = static_cast<int>(random() % kKeys);
      const int v = static_cast<int>(random() % kKeys);
      switch (random() % 3) {
        case 0:
          ASSERT_TRUE(m.assign(&keys[k], &values[v]));
          reference[&keys[k]] = &values[v];
          break;
        case 1:
          ASSERT_TRUE(m.emplace(&keys[k], &values[v]));
          reference.emplace(&keys[k], &values[v]);
          break;
        default:
          m.erase(&keys[k]);
          reference.erase(&keys[k]);
          break;
      }
    }
    ASSERT_EQ(m.size(), reference.size()) << round;
    int wrong = 0;
    for (int k = 0; k < kKeys; ++k) {
      auto it = reference.find(&keys[k]);
      wrong += m.find(&keys[k]) != (it == reference.end() ? nullptr : it->second);
    }
    ASSERT_EQ(wrong, 0) << round;
    std::size_t visited = 0;
    m.for_each([&](const char* key, int* value) {
      ++visited;
      EXPECT_EQ(reference.at(key), value);
    });
    EXPECT_EQ(visited, reference.size());
  }
}

}  // namespace
