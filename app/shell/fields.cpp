// Form field helpers: pop-up filling, blank tests, numeric field check and
// the name orders.
#include "app/shell/fields.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/preferences.h"
#include "input/numbers.h"
#include "platform/yaaf/gui/alert.h"
#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/handle.h"

namespace {

// Gives dialogs their checks on typed text and name lists their ordering. The three sort callbacks
// and the search callback settle missing records first, then take the name from the start of each
// record. The hierarchical order cuts names into segments from the right and hands each pair to
// the natural comparison, which in turn uses the digit-run and byte helpers. Spans let those
// helpers work on part of a name without copying or altering it. Nothing is kept between calls,
// but the hierarchical order reads the SubDelim preference each time.
constexpr const char* kBlanks = " \t\v\n\r\f";
constexpr int32_t kNotValidNumberCode = (129 << 16) | 16;

// The test for '\0' is needed because strchr also finds the terminator of kBlanks.
bool IsBlank(char c) { return c != '\0' && std::strchr(kBlanks, c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Sign(long long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// A view of part of a name: [text, text + length); its end acts as the
// terminator.
struct Span {
  const char* text;
  std::size_t length;
  // The character at i as a signed byte, 0 at the end.
  int At(std::size_t i) const { return i < length ? static_cast<signed char>(text[i]) : 0; }
};

// Value of the digit run at s[i] (as strtol reads it, saturating) and the
// index after the run.
long long DigitRun(const Span& s, std::size_t i, std::size_t& end) {
  long long v = 0;
  end = i;
  while (end < s.length && IsDigit(s.text[end])) {
    // The bound keeps v * 10 + 9 within long long. Once it is reached, further digits leave v
    // alone, but end still moves past the whole run.
    if (v < LLONG_MAX / 10) v = v * 10 + (s.text[end] - '0');
    ++end;
  }
  return v;
}

// Plain byte comparison (strcmp: unsigned bytes) of two spans from i and j.
int CompareBytes(const Span& l, std::size_t i, const Span& r, std::size_t j) {
  for (;; ++i, ++j) {
    int a = i < l.length ? static_cast<unsigned char>(l.text[i]) : 0;
    int b = j < r.length ? static_cast<unsigned char>(r.text[j]) : 0;
    if (a != b || a == 0) return a - b;
  }
}

// Everything before i is equal and free of paired digits, so both runs start exactly at i. The
// first pair of runs settles the result: "a2b10" against "a2b9" finds 2 equal to 2, then compares
// "b10" with "b9" as bytes and puts "b10" first. "a02" and "a2" compare equal, so 0 does not mean
// identical text.
int CompareNaturalSpans(const Span& l, const Span& r) {
  for (std::size_t i = 0;; ++i) {
    int a = l.At(i), b = r.At(i);
    if (a == 0 || b == 0) return a - b;
    if (IsDigit(static_cast<char>(a)) && IsDigit(static_cast<char>(b))) {
      std::size_t endL, endR;
      long long vl = DigitRun(l, i, endL);
      long long vr = DigitRun(r, i, endR);
      if (vl != vr) return Sign(vl - vr);
      return Sign(CompareBytes(l, endL, r, endR));
    }
    if (a != b) return a - b;
  }
}

// Index of the last c in the span, or -1.
long LastIndexOf(const Span& s, char c) {
  for (std::size_t i = s.length; i > 0; --i)
    if (s.text[i - 1] == c) return static_cast<long>(i - 1);
  return -1;
}

const char* NameOf(const void* record) { return *static_cast<const char* const*>(record); }

// The null rule of the callbacks; true when it decided (result in out).
bool CompareMissing(const void* l, const void* r, int& out) {
  if (l && r) return false;
  out = !l && !r ? 0 : (!l ? -1 : 1);
  return true;
}

}  // namespace

void FillHierarchyPopup(yaaf::XGPopControl* popup) {
  if (!popup) return;
  static const char* const kItems[] = {"All",     "Top Level", "1 Level", "2 Level", "3 Level",
                                       "4 Level", "5 Level",   "6 Level", "7 Level", "8 Level"};
  for (const char* item : kItems) popup->AppendItem(item, 0);
}

// Relies on the item order above: value 1 gives -1, value 2 gives 0 and value 3 gives 1. A null
// pop-up counts as "All".
int32_t HierarchyPopupLevel(const yaaf::XGPopControl* popup) { return popup ? popup->GetValue() - 2 : -1; }

bool HasNonBlankText(const char* text) {
  if (!text) return false;
  for (std::size_t i = std::strlen(text); i > 0; --i)
    if (!IsBlank(text[i - 1])) return true;
  return false;
}

bool HandleHasNonBlankText(yaaf::XGHandle& handle) {
  if (handle.IsEmpty()) return false;
  const char* bytes = handle.Lock();
  bool found = false;
  // NUL bytes are excluded here because IsBlank does not count them as blank. The loop ends
  // through found, not a return, so Unlock is always reached.
  for (std::size_t i = handle.GetSize(); i > 0 && !found; --i)
    found = bytes[i - 1] != '\0' && !IsBlank(bytes[i - 1]);
  handle.Unlock();
  return found;
}

const char* FindChar(const char* text, char c) { return text ? std::strchr(text, c) : nullptr; }
const char* FindLastChar(const char* text, char c) { return text ? std::strrchr(text, c) : nullptr; }

bool CheckNumericField(const char* text) {
  if (!text) return false;
  std::size_t n = std::strlen(text);
  if (n == 0) return true;
  if (n == 1 && (text[0] == '+' || text[0] == '-' || text[0] == '.')) return true;
  int points = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '.') continue;
    if (i == n - 1) return true;
    ++points;
  }
  if (points > 1) return false;
  const char* cursor = text;
  UnitsCode units{};
  // Only success matters here; the parsed value and units are dropped.
  if (parse_number_with_units(&cursor, &units) != nullptr) return true;
  yaaf::XGErrorAlert(kNotValidNumberCode, {std::string(text)});
  return false;
}

int CompareNatural(const char* left, const char* right) {
  if (!left || !right) return !left && !right ? 0 : (!left ? -1 : 1);
  return CompareNaturalSpans({left, std::strlen(left)}, {right, std::strlen(right)});
}

int CompareHierNames(const char* left, const char* right) {
  if (!left || !right) return !left && !right ? 0 : (!left ? -1 : 1);
  char delimiter = '_';
  char delimiterText[4] = {};
  if (copy_string_pref("SubDelim", delimiterText, sizeof delimiterText) && delimiterText[0] != '\0')
    delimiter = delimiterText[0];
  Span l{left, std::strlen(left)}, r{right, std::strlen(right)};
  for (;;) {
    long pl = LastIndexOf(l, delimiter);
    long pr = LastIndexOf(r, delimiter);
    if (pl < 0 || pr < 0) {
      if (pl >= 0) return 1;
      if (pr >= 0) return -1;
      return CompareNaturalSpans(l, r);
    }
    // Each segment keeps its leading delimiter. With '_', "R1_X1_X2" and "R3_X2" tie on "_X2" and
    // shrink to "R1_X1" and "R3"; the second has no delimiter left, so it sorts first.
    Span segL{l.text + pl, l.length - static_cast<std::size_t>(pl)};
    Span segR{r.text + pr, r.length - static_cast<std::size_t>(pr)};
    if (int c = CompareNaturalSpans(segL, segR); c != 0) return c;
    // Drops the delimiter along with the segment, so the names shrink every round and the loop
    // must end.
    l.length = static_cast<std::size_t>(pl);
    r.length = static_cast<std::size_t>(pr);
  }
}

int SortByNameCallback(const void* left, const void* right) {
  int out;
  if (CompareMissing(left, right, out)) return out;
  const char* a = NameOf(left);
  const char* b = NameOf(right);
  // strcmp cannot take null, so missing names need the same rule as missing records.
  if (CompareMissing(a, b, out)) return out;
  return std::strcmp(a, b);
}

int SortNaturalCallback(const void* left, const void* right) {
  int out;
  if (CompareMissing(left, right, out)) return out;
  return CompareNatural(NameOf(left), NameOf(right));
}

int SortHierarchicalCallback(const void* left, const void* right) {
  int out;
  if (CompareMissing(left, right, out)) return out;
  return CompareHierNames(NameOf(left), NameOf(right));
}

// The key is the name itself, not a record, so only the right side goes through NameOf. SubDelim
// must be the same as when the array was sorted, or the search may miss names.
int SearchHierarchicalCallback(const void* key, const void* record) {
  int out;
  if (CompareMissing(key, record, out)) return out;
  return CompareHierNames(static_cast<const char*>(key), NameOf(record));
}

void AddBroadcastReceiver(yaaf::XGDispatch* receiver) {
  if (receiver) yaaf::XGSend::AddReceiver(receiver);
}
