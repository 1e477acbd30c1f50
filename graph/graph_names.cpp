// Unique graph names in a bounded buffer.
#include "graph/graph_names.h"

#include <algorithm>
#include <cstdio>

std::string unique_graph_name(const std::string& base, const std::function<bool(const std::string&)>& is_free,
                              int max_tries) {
  std::string stem = base.substr(0, kGraphNameMax);
  if (is_free(stem)) return stem;
  char buffer[kGraphNameMax + 1];
  std::string candidate = stem;
  for (int n = 1; n <= max_tries; n++) {
    char number[16];
    const int digits = std::snprintf(number, sizeof number, " %d", n);
    // Cut the base so that the blank and the number always fit.
    const std::size_t keep = kGraphNameMax - static_cast<std::size_t>(digits);
    std::snprintf(buffer, sizeof buffer, "%.*s%s", static_cast<int>(std::min(keep, stem.size())), stem.c_str(), number);
    candidate = buffer;
    if (is_free(candidate)) return candidate;
  }
  return candidate;
}
