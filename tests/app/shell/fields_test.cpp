// Form field helpers: numeric field check, name orders and their callbacks,
// blank tests, the hierarchy pop-up.
#include <cstdlib>
#include <cstring>

#include "app/shell/fields.h"
#include "platform/yaaf/gui/layout.h"
#include "platform/yaaf/gui/window.h"
#include "platform/yaaf/handle.h"
#include "shell_fixture.h"

namespace {

// Alerts are shown on the GUI thread of an application object.
class FieldsTest : public ShellTest {
 protected:
  // The base fixture is set up first and the application object is made after it, so each test
  // body starts with both in place.
  void SetUp() override {
    ShellTest::SetUp();
    MakeApp();
  }
};

// Reduces a comparison result to -1, 0 or 1, because the tables fix only the sign and not the
// size: a result of -5 or -1 matches the same row. It also lets the swapped call be checked by
// plain negation.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST_F(FieldsTest, CheckNumericFieldAcceptsTypingAndRefusesNonNumbers) {
  struct Case {
    const char* text;
    bool accepted;
    const char* alert;  // message of the alert raised, or null for none
  };
  const Case cases[] = {
      {"", true, nullptr},       {"-", true, nullptr},      {"+", true, nullptr},
      {".", true, nullptr},      {"1.", true, nullptr},     {"abc.", true, nullptr},  // a final point ends the check
      {"1.2.3", false, nullptr},                                                      // two points: refused silently
      {"10k", true, nullptr},    {"2.5meg", true, nullptr}, {"-1e-3V", true, nullptr},
      {"5 volts", true, nullptr},                                                     // what follows is not examined
      {"abc", false, "\"abc\" is not a Valid Number"},
      {"k10", false, "\"k10\" is not a Valid Number"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case logged. Without it the "k10" case would still find the alert
    // of "abc" and the count of one would fail.
    yaaf::XGTestDriver::Reset();
    EXPECT_EQ(CheckNumericField(c.text), c.accepted) << c.text;
    const auto& log = yaaf::XGTestDriver::AlertLog();
    if (!c.alert) {
      EXPECT_TRUE(log.empty()) << c.text;
      continue;
    }
    // Stops the test here if no alert was logged, since the lines below index the first record.
    ASSERT_EQ(log.size(), 1u) << c.text;
    EXPECT_EQ(log[0].kind, "error");
    EXPECT_EQ(log[0].message, c.alert);
    EXPECT_EQ(log[0].explanation, "");
  }
  // Null is refused, although the empty string in the table is accepted.
  EXPECT_FALSE(CheckNumericField(nullptr));
}

TEST_F(FieldsTest, CompareNaturalTable) {
  struct Case {
    const char* left;
    const char* right;
    int sign;
  };
  // In "a1b10" against "a1b9" the first runs tie at 1 and the rest goes by character, where '1'
  // sorts before '9'. "a10" and "a010" show that different texts can compare equal. The
  // twenty-digit number is too large for 64 bits, yet must still rank above 1.
  const Case cases[] = {
      {"a2", "a10", -1},     {"a10", "a010", 0},   {"a1b10", "a1b9", -1},  // only the first digit runs by value
      {"abc", "abcd", -1},   {"b", "a", 1},        {"v(3)", "v(12)", -1},
      {"x7y", "x7z", -1},    {"7", "7", 0},        {"99999999999999999999", "1", 1},
      {nullptr, "a", -1},    {"a", nullptr, 1},    {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(CompareNatural(c.left, c.right)), c.sign) << (c.left ? c.left : "null") << " "
                                                            << (c.right ? c.right : "null");
    // Swapping the arguments must flip the sign, which a sort relies on to reach a consistent
    // order.
    EXPECT_EQ(Sign(CompareNatural(c.right, c.left)), -c.sign);
  }
}

TEST_F(FieldsTest, CompareHierNamesOrdersByOutermostInstanceAndKeepsTheNames) {
  struct Case {
    const char* left;
    const char* right;
    int sign;
  };
  const Case cases[] = {
      {"q1", "m1_x1", -1},           // top level before any subcircuit name
      {"m1_x1", "m1_x2_x1", -1},     // a direct member of x1 before a member of x2 inside x1
      {"r1_x2", "r1_x10", -1},       // instances 2 and 10 in natural order
      {"a_x2", "b_x1", 1},           // the outermost instance decides first
      {"m1_x1", "m1_x1", 0},
      {"q2", "q10", -1},
      {nullptr, "a", -1},
      {nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    // Copies taken before the calls let the checks below notice a comparison that alters its
    // caller's text. Null becomes an empty string because a std::string may not be built from
    // null.
    std::string l = c.left ? c.left : "", r = c.right ? c.right : "";
    EXPECT_EQ(Sign(CompareHierNames(c.left, c.right)), c.sign) << l << " " << r;
    EXPECT_EQ(Sign(CompareHierNames(c.right, c.left)), -c.sign) << l << " " << r;
    if (c.left) EXPECT_EQ(l, c.left);
    if (c.right) EXPECT_EQ(r, c.right);
  }
  // The delimiter is read from SubDelim at each call.
  ASSERT_TRUE(set_string_pref("SubDelim", "."));
  // Plain order would put 'm' before 'q'. The result is reversed only because "." now marks m1.x1
  // as lying inside a subcircuit.
  EXPECT_LT(CompareHierNames("q1", "m1.x1"), 0);
  EXPECT_GT(CompareHierNames("m1_x1", "a1_z9"), 0);  // no delimiter left: plain natural order
}

// The callbacks cannot know this local type and receive only element addresses, so the name
// pointer has to remain the first member.
struct NamePair {
  const char* name;
  int item;
};

TEST_F(FieldsTest, SortAndSearchCallbacks) {
  NamePair names[] = {{"m1_x10", 0}, {"q2", 1}, {"m1_x2", 2}, {"r1_x2_x1", 3}, {"q10", 4}};
  std::qsort(names, std::size(names), sizeof(NamePair), SortHierarchicalCallback);
  // Outermost instance first: r1_x2_x1 lies in x1, m1_x2 in x2.
  const char* hierarchical[] = {"q2", "q10", "r1_x2_x1", "m1_x2", "m1_x10"};
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(names[i].name, hierarchical[i]) << i;

  const char* key = "r1_x2_x1";
  // The key is the bare string, not a NamePair, so the search callback takes a string on one side
  // and a record on the other. The search must come before the next qsort, as it needs the array
  // in hierarchical order.
  auto* found = static_cast<NamePair*>(
      std::bsearch(key, names, std::size(names), sizeof(NamePair), SearchHierarchicalCallback));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->item, 3);
  EXPECT_EQ(std::bsearch("r1_x3", names, std::size(names), sizeof(NamePair), SearchHierarchicalCallback), nullptr);

  std::qsort(names, std::size(names), sizeof(NamePair), SortNaturalCallback);
  // Only the first digit runs (the 1 of m1) compare by value: "_x10" < "_x2".
  const char* natural[] = {"m1_x10", "m1_x2", "q2", "q10", "r1_x2_x1"};
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(names[i].name, natural[i]) << i;

  // Plain character order puts "q10" before "q2", since '1' is less than '2'.
  std::qsort(names, std::size(names), sizeof(NamePair), SortByNameCallback);
  const char* bytes[] = {"m1_x10", "m1_x2", "q10", "q2", "r1_x2_x1"};
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_STREQ(names[i].name, bytes[i]) << i;

  NamePair a{"a", 0};
  for (auto* callback : {SortByNameCallback, SortNaturalCallback, SortHierarchicalCallback}) {
    // Here the record addresses themselves are null, not the names in them: two nulls tie, and a
    // null sorts before a record.
    EXPECT_EQ(callback(nullptr, nullptr), 0);
    EXPECT_LT(callback(nullptr, &a), 0);
    EXPECT_GT(callback(&a, nullptr), 0);
  }
}

TEST_F(FieldsTest, BlankTexts) {
  EXPECT_FALSE(HasNonBlankText(nullptr));
  EXPECT_FALSE(HasNonBlankText(""));
  EXPECT_FALSE(HasNonBlankText(" \t\v\n\r\f "));
  EXPECT_TRUE(HasNonBlankText("  a  "));
  EXPECT_TRUE(HasNonBlankText("x\n\n"));

  yaaf::XGHandle empty;
  EXPECT_FALSE(HandleHasNonBlankText(empty));
  // The explicit length of 4 brings the final zero byte into the handle, so the test covers space,
  // newline, tab and NUL as blank.
  yaaf::XGHandle blank(std::string_view(" \n\t\0", 4));
  EXPECT_FALSE(HandleHasNonBlankText(blank));
  yaaf::XGHandle text(" x ");
  EXPECT_TRUE(HandleHasNonBlankText(text));
  // Any lock taken to read the text must have been released by the time the call returns.
  EXPECT_FALSE(text.IsLocked());

  EXPECT_EQ(FindChar(nullptr, 'a'), nullptr);
  const char* s = "a_b_c";
  EXPECT_EQ(FindChar(s, '_'), s + 1);
  EXPECT_EQ(FindLastChar(s, '_'), s + 3);
}

TEST_F(FieldsTest, HierarchyPopup) {
  yaaf::XGLayout layout;
  std::string error;
  ASSERT_TRUE(yaaf::ParseLayout("wind 999 0 0 120 40 \"t\" 0\npopm 1 0 0 100 20 \"\" 0\n", layout, error)) << error;
  yaaf::XGForm form;
  ASSERT_TRUE(form.BuildFromLayout(layout, error)) << error;
  auto* popup = form.FindItem<yaaf::XGPopControl>(1);
  ASSERT_NE(popup, nullptr);
  FillHierarchyPopup(popup);
  ASSERT_EQ(popup->GetCount(), 10);
  EXPECT_EQ(popup->GetItemText(1), "All");
  EXPECT_EQ(popup->GetItemText(2), "Top Level");
  EXPECT_EQ(popup->GetItemText(3), "1 Level");
  EXPECT_EQ(popup->GetItemText(10), "8 Level");
  // With the data 0 in each entry, the level can come only from the entry's position.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(popup->GetItemData(i), 0);
  struct Case {
    int32_t value;
    int32_t level;
  };
  // The level is the one-based position less 2: entry 1 (All) gives -1, entry 2 (Top Level) gives
  // 0 and entry 10 gives 8.
  for (const Case& c : {Case{1, -1}, Case{2, 0}, Case{3, 1}, Case{10, 8}}) {
    popup->SetValue(c.value);
    EXPECT_EQ(HierarchyPopupLevel(popup), c.level) << c.value;
  }
}

}  // namespace
