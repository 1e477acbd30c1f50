// Small helpers the windows and dialogs share: the hierarchy-level pop-up,
// blank-text tests, the check run on every change of a numeric field, the
// two orders of name lists (natural, and by subcircuit instance) with their
// sort and search callbacks, and registering for application broadcasts.
// They keep no state, so any thread may call them (CheckNumericField and
// FillHierarchyPopup touch widgets and belong to the GUI thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace yaaf {
class XGDispatch;
class XGHandle;
class XGPopControl;
}  // namespace yaaf

// Appends "All", "Top Level", "1 Level" ... "8 Level", each with item data 0.
void FillHierarchyPopup(yaaf::XGPopControl* popup);
// The hierarchy level the pop-up's choice stands for: -1 every level ("All"),
// 0 top level, n names with exactly n subcircuit delimiters. (The pop-up's
// value counts from 1, so "All" is value 1.)
[[nodiscard]] int32_t HierarchyPopupLevel(const yaaf::XGPopControl* popup);

// True when the text holds a character other than blank, tab, vertical tab,
// line feed, carriage return and form feed; false for null and "".
[[nodiscard]] bool HasNonBlankText(const char* text);
// The same over a handle's bytes (locked while read); false when empty.
[[nodiscard]] bool HandleHasNonBlankText(yaaf::XGHandle& handle);

// strchr and strrchr; null for a null string.
[[nodiscard]] const char* FindChar(const char* text, char c);
[[nodiscard]] const char* FindLastChar(const char* text, char c);

// Run on every change of a numeric edit field: true when the text may stay.
// "", "+", "-", "." and any text ending in its only '.' are accepted as the
// user types; two points are refused silently; otherwise the text must begin
// with a number (scale suffix and units word allowed, StictNum honoured),
// else the alert "\"<text>\" is not a Valid Number" is shown (locally) and
// the change refused.
[[nodiscard]] bool CheckNumericField(const char* text);

// Natural order: bytes compared as signed characters, except that the first
// pair of digit runs met at the same place compares by value (a2 < a10);
// when those values are equal the rest compares as plain bytes. A null
// string sorts first.
[[nodiscard]] int CompareNatural(const char* left, const char* right);
// Order by subcircuit instance: names compare by their last segment (from
// the last delimiter, SubDelim's first character, to the end) in natural
// order, then by the segment before it, and so on; at the first level where
// one name has no further delimiter, that name sorts first. Names without
// any delimiter compare naturally. The strings are not changed, so other
// threads may read them meanwhile.
[[nodiscard]] int CompareHierNames(const char* left, const char* right);

// Callbacks over records whose first member is the name (const char*), as
// qsort and bsearch take them. Two missing records compare equal, a missing
// left one sorts first, a missing right one last.
[[nodiscard]] int SortByNameCallback(const void* left, const void* right);
[[nodiscard]] int SortNaturalCallback(const void* left, const void* right);
[[nodiscard]] int SortHierarchicalCallback(const void* left, const void* right);
// key: a const char* name; record: as above. For bsearch over an array sorted
// with SortHierarchicalCallback.
[[nodiscard]] int SearchHierarchicalCallback(const void* key, const void* record);

// Registers the view or form for the application-wide broadcasts ('GPrf',
// 'NPrf', 'TPrf' after preference changes).
void AddBroadcastReceiver(yaaf::XGDispatch* receiver);
