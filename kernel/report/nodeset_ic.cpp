// Reading an analysis window's node-set and initial-condition list.
#include "kernel/report/nodeset_ic.h"

#include <cstring>

// Copies one list entry into the caller's fixed-size record, checking the arguments before the
// first write.
bool GetNodeSetICEntry(int index, const NodeSetICList* list, NodeSetICEntry* out) {
  if (!list || !out || index < 0) return false;
  if (static_cast<std::size_t>(index) >= list->entries.size()) return false;
  const NodeSetICItem& item = list->entries[static_cast<std::size_t>(index)];
  std::size_t n = item.name.size();
  // The buffer has 256 bytes, so a 300-character name keeps 255 and the terminator lands at index
  // 255.
  if (n > static_cast<std::size_t>(kNodeSetICNameMax)) n = kNodeSetICNameMax;
  std::memcpy(out->name, item.name.data(), n);
  out->name[n] = '\0';
  out->value = item.value;
  out->isIC = item.isIC ? 1 : 0;
  return true;
}
