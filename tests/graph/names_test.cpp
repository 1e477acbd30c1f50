// Unique graph names stay within their buffer however long the base name.
#include <gtest/gtest.h>

#include <set>

#include "graph/graph_names.h"

namespace {

TEST(GraphNames, NumbersFromTheUnchangedBaseAndBoundedLength) {
  std::set<std::string> taken = {"Graph", "Graph 1"};
  auto is_free = [&](const std::string& s) { return !taken.count(s); };
  EXPECT_EQ(unique_graph_name("Plot", is_free), "Plot");
  EXPECT_EQ(unique_graph_name("Graph", is_free), "Graph 2");

  const std::string long_name(400, 'g');
  taken = {long_name.substr(0, kGraphNameMax)};
  const std::string made = unique_graph_name(long_name, is_free);
  EXPECT_EQ(made.size(), kGraphNameMax);
  EXPECT_EQ(made.substr(made.size() - 2), " 1");
  // Nothing free: the search ends.
  EXPECT_EQ(unique_graph_name("G", [](const std::string&) { return false; }, 50), "G 50");
}

}  // namespace
