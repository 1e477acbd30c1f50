// Text helpers, word lists and name patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/patterns.h"
#include "frontend/savewords.h"
#include "frontend/strings.h"
#include "frontend/wordlist.h"
#include "kernel/memory.h"

namespace {

// Exercises the text helpers, word lists, wildcard matcher and save-card parser by direct calls on
// literal text, with no circuit loaded. words_of follows next_node and copies the words into a
// vector, so a whole list can be compared at once while the test keeps ownership of it. Null words
// show up as a marker instead of crashing the copy. The tests also pin down who frees what and
// which node a list call returns, since callers must keep their head pointer current.
std::vector<std::string> words_of(const WordList* list) {
  std::vector<std::string> out;
  for (; list; list = list->next_node) out.push_back(list->word ? list->word : "<null>");
  return out;
}

}  // namespace

TEST(Strings, NextWordKeepsCommasInsideParentheses) {
  const char* cursor = "v(a,b), c  d";
  std::vector<std::string> got;
  // Each call moves the cursor on and returns an allocated word that the caller frees. The doubled
  // blank yields no empty word, and null marks the end.
  while (char* w = next_word(&cursor)) {
    got.push_back(w);
    checked_free(w);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"v(a,b)", "c", "d"}));
  EXPECT_EQ(*cursor, '\0');
}

TEST(Strings, NextWordCutsOverlongWords) {
  std::string big(2000, 'x');
  const char* cursor = big.c_str();
  char* w = next_word(&cursor);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::strlen(w), static_cast<size_t>(kMaxWordLength));
  // The part beyond the limit is skipped, not returned as a second word.
  EXPECT_EQ(*cursor, '\0');
  checked_free(w);
}

TEST(Strings, CutTokenAndCaseHelpers) {
  char text[] = "  (a, bc)d";
  char* cursor = text;
  // Blanks, commas and both parentheses all separate tokens here, unlike in next_word, so runs of
  // them give no empty tokens.
  EXPECT_STREQ(cut_token(&cursor), "a");
  EXPECT_STREQ(cut_token(&cursor), "bc");
  EXPECT_STREQ(cut_token(&cursor), "d");
  EXPECT_EQ(cut_token(&cursor), nullptr);

  EXPECT_TRUE(prefix_of("ab", "abc"));
  EXPECT_FALSE(prefix_of("aB", "abc"));
  EXPECT_TRUE(prefix_of_nocase("aB", "abc"));
  // The first argument is the prefix, so one longer than the text cannot match.
  EXPECT_FALSE(prefix_of_nocase("abcd", "abc"));
  EXPECT_TRUE(equal_nocase("TRAN", "tran"));
  EXPECT_FALSE(equal_nocase("TRAN", "tran1"));
  char lower[] = "V(OUT)";
  lower_case(lower);
  EXPECT_STREQ(lower, "v(out)");
  lower_case(nullptr);
}

TEST(Strings, HierarchyLevel) {
  EXPECT_EQ(hierarchy_level("x1_x2_out"), 2);
  EXPECT_EQ(hierarchy_level("out"), 0);
  // Two adjacent underscores count as two levels, even with no name between them.
  EXPECT_EQ(hierarchy_level("a__b"), 2);
}

TEST(WordLists, BuildJoinAndPrint) {
  WordList* list = words_from_line("a, b(1, 2) c");
  // A blank inside parentheses still ends a word.
  EXPECT_EQ(words_of(list), (std::vector<std::string>{"a", "b(1,", "2)", "c"}));
  words_free(list);

  WordList* w = nullptr;
  w = words_add(w, copy_string("a"));
  // words_add stores the word as given, so the blank inside the parentheses survives, whereas
  // words_from_line would split there. It returns the head, which is why w is reassigned.
  w = words_add(w, copy_string("b(1, 2)"));
  words_add_copy(w->next_node, "c");
  EXPECT_EQ(words_count(w), 3);
  char* text = words_to_string(w);
  EXPECT_STREQ(text, "a b(1, 2) c");
  checked_free(text);

  WordList* copy = words_copy(w);
  EXPECT_EQ(words_of(copy), words_of(w));
  EXPECT_EQ(words_find(copy, "c"), copy->next_node->next_node);
  EXPECT_EQ(words_find(copy, "C"), nullptr);
  // Joining links the existing nodes without copying them. From here w, copy and joined share one
  // list and must be freed only once.
  WordList* joined = words_join(w, copy);
  EXPECT_EQ(words_count(joined), 6);
  EXPECT_EQ(copy->previous_node->word[0], 'c');
  words_free(copy);  // goes back to the first node of the joined list

  char* empty = words_to_string(nullptr);
  EXPECT_STREQ(empty, "");
  checked_free(empty);
}

TEST(WordLists, DeleteInsertAndUnlink) {
  WordList* first = words_from_line("a b c");
  WordList* second = first->next_node;
  // Deleting the head also moves first to the following node, which is the node returned.
  EXPECT_EQ(words_delete(first, &first), second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->previous_node, nullptr);

  WordList* x = words_insert(first->next_node, copy_string("x"));
  EXPECT_EQ(words_of(first), (std::vector<std::string>{"b", "x", "c"}));
  // The new node goes before the given one, but first is not updated, so inserting at the head
  // requires taking the return value.
  WordList* front = words_insert(first, copy_string("f"));
  first = front;
  EXPECT_EQ(words_of(first), (std::vector<std::string>{"f", "b", "x", "c"}));

  EXPECT_EQ(words_unlink(x, &first)->word[0], 'c');
  // Unlinking must clear both links: words_free walks back to the first node, so a leftover link
  // would make freeing x take the rest of the list too.
  EXPECT_EQ(x->next_node, nullptr);
  EXPECT_EQ(x->previous_node, nullptr);
  words_free(x);
  EXPECT_EQ(words_of(first), (std::vector<std::string>{"f", "b", "c"}));
  words_free(first->next_node->next_node);
}

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
  int32_t capture;
};

TEST(Patterns, Table) {
  // Brackets with a colon hold a number range, others a character set. A letter in a bound makes
  // the range hexadecimal: bit12 reads as 18, within 10 to 31. The number is captured even when it
  // lies outside the range, as with x7, and bit0f gives 0 because decimal reading stops at the f.
  // After a leading @, a single bracket group is literal, but two groups act as sets.
  const PatternCase cases[] = {
      {"v(*)", "v(out)", true, -1},
      {"v(*)", "v()", true, -1},
      {"v(*)", "i(out)", false, -1},
      {"v(?)", "v(1)", true, -1},
      {"v(?)", "v(12)", false, -1},
      {"x[1:5]", "x3", true, 3},
      {"x[1:5]", "x7", false, 7},
      {"x[1:5]", "x", false, -1},
      {"bit[a:1f]", "bit12", true, 18},
      {"bit[10:20]", "bit15", true, 15},
      {"bit[10:20]", "bit0f", false, 0},
      {"[!ab]c", "xc", true, -1},
      {"[!ab]c", "ac", false, -1},
      {"[a-c]x", "bx", true, -1},
      {"[-a]x", "-x", true, -1},
      {"[]a]x", "]x", true, -1},
      {"@m1[id]", "@m1[id]", true, -1},
      {"@m1[id]", "@m1i", false, -1},
      {"@m[12][id]", "@m2i", true, -1},
      {"@m[12][id]", "@m2[id]", false, -1},
      {"a\\*b", "a*b", true, -1},
      {"a\\*b", "axb", false, -1},
      {"", "", true, -1},
      {"", "a", false, -1},
      {"*", "anything", true, -1},
      {"*", "", true, -1},
      {"*?", "", false, -1},
      {"*?", "a", true, -1},
      {"a*b*c", "aXbYbZc", true, -1},
      {"a*b", "aXbYc", false, -1},
      {"*[1:3]", "v2", true, -1},  // a range after a star does not capture
      {"x[1:5", "x3", false, -1},   // an unclosed range matches nothing
      {"x[ab", "xa", false, -1},   // nor does an unclosed set
      {"v(out", "V(out", false, -1},
  };
  for (const auto& c : cases) {
    // Reset for each row, so that -1 afterwards means that no number was captured.
    int32_t capture = -1;
    EXPECT_EQ(match_wildcard(c.pattern, c.name, false, &capture), c.matches)
        << c.pattern << " vs " << c.name;
    EXPECT_EQ(capture, c.capture) << c.pattern << " vs " << c.name;
  }
}

TEST(Patterns, LiteralBracketsAndWellFormedness) {
  int32_t capture = -1;
  // With the third argument true, brackets stand for themselves, so the range no longer matches
  // x3. The same switch makes an unclosed bracket well formed below.
  EXPECT_TRUE(match_wildcard("x[1:5]", "x[1:5]", true, &capture));
  EXPECT_FALSE(match_wildcard("x[1:5]", "x3", true, &capture));
  EXPECT_TRUE(pattern_is_well_formed("v([1:3])", false));
  EXPECT_TRUE(pattern_is_well_formed("[]a]", false));
  EXPECT_FALSE(pattern_is_well_formed("v([1:3)", false));
  EXPECT_FALSE(pattern_is_well_formed("v([ab", false));
  EXPECT_TRUE(pattern_is_well_formed("v([ab", true));
  EXPECT_TRUE(pattern_is_well_formed("@m1[id", false));
  EXPECT_TRUE(pattern_is_well_formed("a\\[b", false));
}

TEST(SaveWords, OutputNamesOfSaveCards) {
  testing::internal::CaptureStderr();
  WordList* w = parse_save_args("v(1) v(2,3) i(vin) @m1[id] all vdb(out) (x) a)b(c v(out v(4,5");
  std::string err = testing::internal::GetCapturedStderr();
  // v(2,3) gives two names, i(vin) becomes a branch name, and (x) gives neither a word nor a
  // message. The unclosed v(4,5 is still accepted because of its comma, while v(out is reported.
  EXPECT_EQ(words_of(w), (std::vector<std::string>{"1", "2", "3", "vin#branch", "@m1[id]", "all", "out", "4", "5"}));
  EXPECT_EQ(err, "Error: bad save word: a)b(c\nError: bad save word: v(out\n");
  // This list is linked forward only, so the loop below frees it node by node and reads next_node
  // before the node is gone.
  for (WordList* n = w; n && n->next_node; n = n->next_node) EXPECT_EQ(n->next_node->previous_node, nullptr);
  while (w) {
    WordList* next = w->next_node;
    checked_free(w->word);
    checked_free(w);
    w = next;
  }
}
