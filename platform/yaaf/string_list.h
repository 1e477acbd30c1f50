// yaaf::XGStringList: an ordered list of owned single-byte texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace yaaf {

// True when the two single-byte texts differ only in the case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

class XGStringList {
 public:
  std::size_t Count() const { return fItems.size(); }
  bool IsEmpty() const { return fItems.empty(); }

  // The text at index (0-based); an index past the end gives an empty text.
  const std::string& Get(std::size_t index) const;

  void Append(std::string_view text) { fItems.emplace_back(text); }
  // Removes the entry at index; an index past the end does nothing.
  void Remove(std::size_t index);
  void Clear() { fItems.clear(); }

  // Index of the first entry equal to text (ASCII case ignored when
  // ignoreCase is set), or -1.
  [[nodiscard]] long Find(std::string_view text, bool ignoreCase = false) const;

 private:
  std::vector<std::string> fItems;
};

}  // namespace yaaf
