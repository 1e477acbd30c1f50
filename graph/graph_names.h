// Unique graph names: "Graph", then "Graph 1", "Graph 2", ... until one is
// free. The text is built in a bounded buffer: a long base name is cut so
// that the number always fits, and the search ends after a bounded number
// of tries.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Longest name made, in characters.
inline constexpr std::size_t kGraphNameMax = 255;

// The base itself when is_free accepts it, else "%s %d" of the base with
// n = 1, 2, 3 ... (each try starts from the unchanged base). When no name is
// free after max_tries numbers, the last candidate is returned.
[[nodiscard]] std::string unique_graph_name(const std::string& base,
                                            const std::function<bool(const std::string&)>& is_free,
                                            int max_tries = 100000);
