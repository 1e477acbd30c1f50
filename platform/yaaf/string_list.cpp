// yaaf::XGStringList: an ordered list of owned single-byte texts.
#include "platform/yaaf/string_list.h"

namespace yaaf {

namespace {

unsigned char FoldAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

const std::string& XGStringList::Get(std::size_t index) const {
  static const std::string kEmpty;
  if (index >= fItems.size()) return kEmpty;
  return fItems[index];
}

void XGStringList::Remove(std::size_t index) {
  if (index >= fItems.size()) return;
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(index));
}

long XGStringList::Find(std::string_view text, bool ignoreCase) const {
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    if (ignoreCase ? EqualIgnoringCase(fItems[i], text) : fItems[i] == text) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace yaaf
