// Tests of the line reader and the deck reader's cards: continuations,
// comments, lower-casing, ".end", the interactive field, copies and memory failures.
#include "input/deck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "kernel/memory.h"

namespace {

using deck_test::Card;
using deck_test::DeckFiles;
using deck_test::DeckHolder;
using deck_test::Flatten;
using deck_test::Texts;

// Every line the reader gives for the bytes, read in one mode; with
// bufferBytes, through a stream buffer of that size.
std::vector<std::string> ReadLines(const std::string& bytes, bool squeeze, std::size_t bufferBytes = 0) {
  std::FILE* f = std::tmpfile();
  std::vector<char> room(bufferBytes);
  if (bufferBytes != 0) {
    EXPECT_EQ(std::setvbuf(f, room.data(), _IOFBF, room.size()), 0);
  }
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  while (char* line = read_text_line(f, squeeze)) {
    lines.emplace_back(line);
    checked_free(line);
  }
  std::fclose(f);
  return lines;
}

// The copy's cards match the list's: line, flags, text and message, and with
// origins the origin's place in the list.
void ExpectSameCards(const DeckLine* list, const DeckLine* copy, bool origins) {
  std::vector<Card> a = Flatten(list), b = Flatten(copy);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i].line, a[i].line);
    EXPECT_EQ(b[i].flags, a[i].flags);
    EXPECT_EQ(b[i].text, a[i].text);
    EXPECT_EQ(b[i].message, a[i].message);
    if (origins) { EXPECT_EQ(b[i].origin, a[i].origin); }
  }
}

TEST(ReadTextLine, LineEndsControlsAndSqueezing) {
  struct Case {
    std::string bytes;
    bool squeeze;
    std::vector<std::string> lines;
  };
  const std::string longLine(1000, 'x');
  const Case cases[] = {
      {"", false, {}},
      {"\n", false, {""}},
      {"a\nb", false, {"a", "b"}},
      {"a\r\nb\n\rc\rd\n", false, {"a", "b", "c", "d"}},
      {"a\n\nb\r\r", false, {"a", "", "b", ""}},  // "\n\n" and "\r\r" are two line ends
      {"  a  b \t\n", false, {"  a  b \t"}},
      {"  a  b \t\n", true, {"a b"}},
      {"\ta\t\t b\n", true, {"a\tb"}},  // the first white space of a run stays as it is
      {"x\x01y\x7fz\tw\n", false, {"xyz\tw"}},
      {"\xb5V \xe9t\xe9\n", true, {"\xb5V \xe9t\xe9"}},  // Latin-1 letters are kept
      {"   \n", true, {""}},
      {longLine + "\n" + longLine, true, {longLine, longLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    EXPECT_EQ(ReadLines(c.bytes, c.squeeze), c.lines);
  }
}

// The lines of the bytes as the reader's rules give them, worked out on the
// whole text at once: "\n", "\r", "\n\r" and "\r\n" end a line, control
// characters but tab are dropped, and squeezing drops leading blanks,
// repeated ones and trailing white space.
std::vector<std::string> ExpectedLines(const std::string& bytes, bool squeeze) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    while (i < bytes.size() && bytes[i] != '\n' && bytes[i] != '\r') {
      const unsigned char c = static_cast<unsigned char>(bytes[i++]);
      if ((c < 0x20 && c != '\t') || c == 0x7F) continue;
      const bool blank = c == ' ' || c == '\t';
      if (squeeze && blank && (line.empty() || line.back() == ' ' || line.back() == '\t')) continue;
      line.push_back(static_cast<char>(c));
    }
    if (i < bytes.size()) {
      const char end = bytes[i++];
      if (i < bytes.size() && bytes[i] != end && (bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    }
    if (squeeze)
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The reader copies runs of characters out of the stream's buffer: lines and
// line-end pairs that straddle refills of a tiny buffer, NUL and other
// control bytes, Latin-1 bytes and a missing last line end read as the
// rules say, in both modes, over a seeded sweep of random texts.
TEST(ReadTextLine, BufferRefillsMatchTheRules) {
  std::mt19937 random(70);
  const char alphabet[] = {'a', 'Z', '1', ' ', ' ', '\t', '\n', '\n', '\r', '\0', '\x01', '\x7f', '\xe9', '+'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes(random() % 200, ' ');
    for (char& c : bytes) c = alphabet[random() % sizeof alphabet];
    const bool squeeze = round % 2 == 1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Buffers of 1 to 16 bytes: every place a refill can fall.
    EXPECT_EQ(ReadLines(bytes, squeeze, 1 + round % 16), ExpectedLines(bytes, squeeze));
  }
}

// A character pushed back onto the stream is read before the buffer's, and
// the reader leaves the stream just after the line end it took.
TEST(ReadTextLine, PushedBackCharacterAndStreamPosition) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("ab\r\ncd\n\nef", f);
  std::rewind(f);
  ASSERT_EQ(std::fgetc(f), 'a');
  ASSERT_EQ(std::ungetc('x', f), 'x');
  char* line = read_text_line(f, false);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "xb");
  checked_free(line);
  EXPECT_EQ(std::ftell(f), 4);
  EXPECT_EQ(std::fgetc(f), 'c');
  line = read_text_line(f, false);
  EXPECT_STREQ(line, "d");
  checked_free(line);
  EXPECT_EQ(std::fgetc(f), '\n');
  std::fclose(f);
}

struct DeckCase {
  const char* netlist;
  std::vector<std::string> texts;
};

TEST_F(DeckFiles, ContinuationsCommentsAndCase) {
  const DeckCase cases[] = {
      {"Title\nR1 1 2\n+ 10k\n", {"Title", "r1 1 2  10k"}},
      {"  My  Title  \nr1 1 2\n", {"  My  Title  ", "r1 1 2"}},
      {"Title\n+ more title\nr1 1 2\n", {"Title  more title", "r1 1 2"}},
      {"t\nr1 1 2\\\n   10k\n", {"t", "r1 1 2   10k"}},
      {"t\nr1 1 2 \\\\\n   10k\n", {"t", "r1 1 210k"}},
      {"t\nr1 a\\b 2\nr2 1 2 x\\y\\\n", {"t", "r1 a\\b 2", "r2 1 2 x\\y\\"}},
      {"t\nr1 1 2\\\n* comment\nr2 3 4\n", {"t", "r1 1 2", "r2 3 4"}},
      {"t\nr1 1 2\\\n+ 5\n", {"t", "r1 1 2  5"}},
      {"t\n* c\n# c\n$ c\n@ c\n; c\n\n   \nC1   A  B\t\t1u\n", {"t", "c1 a b\t1u"}},
      {"t\n.END\nr9 9 9\n", {"t", "*end"}},
      {"t\n.end;x\nr9 9 9\n", {"t", "*end;x"}},
      {"t\n.ends\n.endl x\n.endif\nr1 1 2\n", {"t", ".ends", ".endl x", ".endif", "r1 1 2"}},
      {"t\n.end  \n", {"t", "*end"}},
      {"only a title", {"only a title"}},
  };
  for (const DeckCase& c : cases) {
    SCOPED_TRACE(c.netlist);
    DeckHolder d(Read(c.netlist));
    EXPECT_EQ(Texts(d.deck), c.texts);
    EXPECT_EQ(readError, 0);
  }
}

// Cards of every text length from 1 to 300 characters (pooled texts of each
// size and heap blocks beyond), every third one continued by a "+" line that
// moves its text to a longer block: each reads back whole, and the deck and
// a card taken out alone free cleanly (the sanitizers see any overrun).
TEST_F(DeckFiles, CardsOfEveryLengthReadWholeAndFree) {
  std::string netlist = "title\n";
  std::vector<std::string> texts{"title"};
  for (std::size_t n = 1; n <= 300; ++n) {
    std::string text = "r" + std::string(n - 1, static_cast<char>('a' + n % 26));
    netlist += text + "\n";
    if (n % 3 == 0) {
      netlist += "+ 1k\n";
      text += "  1k";
    }
    texts.push_back(text);
  }
  DeckHolder d(Read(netlist));
  EXPECT_EQ(Texts(d.deck), texts);
  d.deck->next = free_deck_line(d.deck->next);
  texts.erase(texts.begin() + 1);
  EXPECT_EQ(Texts(d.deck), texts);
}

TEST_F(DeckFiles, EmptyStreamGivesNoDeck) {
  DeckHolder d(Read(""));
  EXPECT_EQ(d.deck, nullptr);
}

TEST_F(DeckFiles, LineNumbersCountEveryPhysicalLine) {
  DeckHolder d(Read("title\n\n* comment\nr1 1 2\n+ 3\nr2 1 2\\\n 4\n\nr3 5 6\n"));
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[0].line, 1u);
  EXPECT_EQ(cards[1].line, 4u);
  EXPECT_EQ(cards[2].line, 6u);
  EXPECT_EQ(cards[3].line, 9u);
  for (const Card& c : cards) {
    EXPECT_EQ(c.origin, -1);
    EXPECT_EQ(c.flags, 0u);
  }
}

TEST_F(DeckFiles, CaseSensitiveKeepsCase) {
  ASSERT_TRUE(set_int_pref("CaseSensitive", 1));
  DeckHolder d(Read("T\nR1 In Out 1K\n.END\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"T", "R1 In Out 1K", "*END"}));
}

TEST_F(DeckFiles, CommentPreferencesAreRead) {
  ASSERT_TRUE(set_string_pref("LineCom", "!"));
  ASSERT_TRUE(set_string_pref("InLinCom", "%"));
  DeckHolder d(Read("t\n! comment\n* card\n.end%x\nr1\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", "* card", "*end%x"}));
}

TEST_F(DeckFiles, NextDeckStartsAfterEnd) {
  Write("two.cir", "first\nr1 1 2\n.end\nsecond\nr2 3 4\n");
  std::FILE* f = std::fopen(Path("two.cir").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int err = 0;
  DeckHolder a(read_deck(f, nullptr, err, nullptr, nullptr));
  DeckHolder b(read_deck(f, nullptr, err, nullptr, nullptr));
  DeckHolder c(read_deck(f, nullptr, err, nullptr, nullptr));
  std::fclose(f);
  EXPECT_EQ(Texts(a.deck), (std::vector<std::string>{"first", "r1 1 2", "*end"}));
  EXPECT_EQ(Texts(b.deck), (std::vector<std::string>{"second", "r2 3 4"}));
  EXPECT_EQ(c.deck, nullptr);
}

TEST_F(DeckFiles, InteractiveFieldFollowsTheDeck) {
  DeckHolder d(Read("t\n* c\nr1 1 2\n.end\nignored\n", "main.cir", "\nR9 9 0 1\n.tran 1n 1u\n"));
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[3].text, "*********  From Interactive Analysis Field ************");
  EXPECT_EQ(cards[3].line, 4u);  // the line of ".end", the last one read
  EXPECT_EQ(cards[3].origin, -1);
  EXPECT_EQ(cards[4].text, "r9 9 0 1");
  EXPECT_EQ(cards[4].line, 2u);
  EXPECT_EQ(cards[4].origin, 3);
  EXPECT_EQ(cards[5].text, ".tran 1n 1u");
  EXPECT_EQ(cards[5].origin, 3);
}

TEST_F(DeckFiles, CopyKeepsEverythingAndFreeReleasesIt) {
  DeckHolder d(Read("t\nr1 1 2\nr2 3 4\n"));
  ASSERT_TRUE(deck_add_message(d.deck->next, "first", true));
  ASSERT_TRUE(deck_add_message(d.deck->next, "second", false));
  EXPECT_STREQ(d.deck->next->message, "first\nsecond");
  d.deck->next->next->origin = d.deck->next;
  DeckHolder copy(copy_deck(d.deck));
  ExpectSameCards(d.deck, copy.deck, false);
  EXPECT_NE(copy.deck->next->text, d.deck->next->text);
  EXPECT_EQ(copy.deck->next->next->origin, d.deck->next);  // origins are shared, not copied
  EXPECT_EQ(copy_deck(nullptr), nullptr);
  DeckLine* rest = free_deck_line(copy.deck);
  copy.deck = rest;
  EXPECT_EQ(Texts(copy.deck), (std::vector<std::string>{"r1 1 2", "r2 3 4"}));
}

// The packed copy: every card as in the list, the field header's cards naming
// the packed header, an outside origin shared; messages stay changeable,
// free_deck releases it whole (the sanitizers see a leak or a double free),
// and a memory failure at any allocation gives null without a leak.
TEST_F(DeckFiles, PackedCopyKeepsEverythingAndFreesWhole) {
  DeckHolder d(Read("t\n* c\nr1 1 2\n.end\n", "main.cir", "\nR9 9 0 1\n.tran 1n 1u\n"));
  ASSERT_TRUE(deck_add_message(d.deck->next->next, "first", true));
  DeckLine outside{};
  d.deck->next->origin = &outside;
  DeckLine* packed = pack_deck(d.deck);
  ASSERT_NE(packed, nullptr);
  ASSERT_EQ(Flatten(packed).size(), 6u);
  ExpectSameCards(d.deck, packed, true);
  EXPECT_EQ(packed->next->origin, &outside);
  EXPECT_NE(packed->next->next->message, d.deck->next->next->message);
  ASSERT_TRUE(deck_add_message(packed->next->next, "second", false));
  EXPECT_STREQ(packed->next->next->message, "first\nsecond");
  DeckHolder copy(copy_deck(packed));
  EXPECT_EQ(Texts(copy.deck), Texts(d.deck));
  free_deck(packed);
  EXPECT_EQ(pack_deck(nullptr), nullptr);

  bool succeeded = false;
  for (long k = 0; k < 20 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    set_allocation_failure_countdown(k);
    DeckLine* p = pack_deck(d.deck);
    set_allocation_failure_countdown(-1);
    succeeded = p != nullptr;
    if (p) { EXPECT_EQ(Texts(p), Texts(d.deck)); }
    free_deck(p);
  }
  EXPECT_TRUE(succeeded);
}

// A packed deck sharing the texts of another: the cards equal to the other's,
// in about its order (one card dropped, one inserted, one changed), use its
// texts; the rest are copies; a list that is not packed shares nothing.
TEST_F(DeckFiles, PackedCopySharesTheTextsOfAnotherPackedDeck) {
  DeckHolder d(Read("t\nr1 1 2\nr2 2 3\nr3 3 4\nr4 4 5\nr5 5 6\n"));
  DeckLine* sorted = pack_deck(d.deck);
  ASSERT_NE(sorted, nullptr);
  EXPECT_TRUE(is_packed(sorted));
  EXPECT_FALSE(is_packed(d.deck));
  // t, r1, (r2 dropped), x9 inserted, r3, r4 changed, r5.
  DeckLine* dropped = d.deck->next->next;
  d.deck->next->next = dropped->next;
  dropped->next = nullptr;
  free_deck(dropped);
  ASSERT_TRUE(deck_add_message(d.deck->next, "note", false));
  DeckLine* r4 = d.deck->next->next->next;
  r4->text[1] = '9';
  DeckHolder inserted(Read("t\nx9 9 0\n"));
  DeckLine* x9 = inserted.deck->next;
  inserted.deck->next = nullptr;
  x9->next = d.deck->next->next;
  d.deck->next->next = x9;
  DeckLine* working = pack_deck(d.deck, sorted);
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(Texts(working), (std::vector<std::string>{"t", "r1 1 2", "x9 9 0", "r3 3 4", "r9 4 5", "r5 5 6"}));
  std::vector<const DeckLine*> w, s;
  for (const DeckLine* c = working; c; c = c->next) w.push_back(c);
  for (const DeckLine* c = sorted; c; c = c->next) s.push_back(c);
  EXPECT_EQ(w[0]->text, s[0]->text);
  EXPECT_EQ(w[1]->text, s[1]->text);
  EXPECT_EQ(w[3]->text, s[3]->text);
  EXPECT_EQ(w[5]->text, s[5]->text);
  for (const DeckLine* c = sorted; c; c = c->next) EXPECT_NE(w[2]->text, c->text);
  EXPECT_NE(w[4]->text, s[4]->text);
  EXPECT_STREQ(w[1]->message, "note");
  DeckLine* unshared = pack_deck(d.deck, d.deck);
  ASSERT_NE(unshared, nullptr);
  EXPECT_NE(unshared->text, d.deck->text);
  EXPECT_EQ(Texts(unshared), Texts(d.deck));
  free_deck(unshared);
  free_deck(working);
  free_deck(sorted);
}

// The cards that end the list as the shared packed deck ends are that deck's
// own cards (its title never): the working deck is the rest, and freeing it
// leaves the shared deck whole (the sanitizers see a double free or a use
// after free). A message, other flags or a changed text keep a card and the
// cards before it apart, and so does a card that another card names as its
// origin.
TEST_F(DeckFiles, PackedCopySharesTheCardsThatEndLikeTheOtherDeck) {
  struct Case {
    const char* name;
    void (*change)(DeckLine* list);  // applied to the list before packing it beside the sorted deck
    std::size_t sharedFrom;          // index of the first shared card; 0: none shared
  };
  const Case cases[] = {
      {"unchanged", [](DeckLine*) {}, 1},
      {"title flags", [](DeckLine* l) { l->flags |= DECK_ERROR; }, 1},
      {"message", [](DeckLine* l) { ASSERT_TRUE(deck_add_message(l->next->next, "w", false)); }, 3},
      {"flags", [](DeckLine* l) { l->next->next->next->flags |= DECK_ERROR; }, 4},
      {"last text", [](DeckLine* l) { l->next->next->next->next->text[1] = '9'; }, 0},
      {"origin in the tail", [](DeckLine* l) { l->next->origin = l->next->next->next; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeckHolder d(Read("t\nr1 1 2\nr2 2 3\nr3 3 4\nr4 4 5\n"));
    DeckLine* sorted = pack_deck(d.deck);
    ASSERT_NE(sorted, nullptr);
    c.change(d.deck);
    DeckLine* working = pack_deck(d.deck, sorted);
    ASSERT_NE(working, nullptr);
    ExpectSameCards(d.deck, working, false);
    std::vector<const DeckLine*> w, s;
    for (const DeckLine* k = working; k; k = k->next) w.push_back(k);
    for (const DeckLine* k = sorted; k; k = k->next) s.push_back(k);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_NE(w[0], s[0]);
    for (std::size_t i = 1; i < w.size(); ++i)
      EXPECT_EQ(w[i] == s[i], c.sharedFrom != 0 && i >= c.sharedFrom) << i;
    if (c.sharedFrom == 0) { EXPECT_EQ(w[4]->next, nullptr); }
    free_deck(working);
    EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"t", "r1 1 2", "r2 2 3", "r3 3 4", "r4 4 5"}));
    free_deck(sorted);
  }
  // Lists of other lengths line up on their ends.
  DeckHolder longer(Read("t\nr0 0 1\nr1 1 2\nr2 2 3\n"));
  DeckHolder shorter(Read("t\nr2 2 3\n"));
  DeckLine* sorted = pack_deck(longer.deck);
  shorter.deck->next->line_number = sorted->next->next->next->line_number;
  DeckLine* working = pack_deck(shorter.deck, sorted);
  ASSERT_NE(working, nullptr);
  EXPECT_EQ(working->next, sorted->next->next->next);
  free_deck(working);
  free_deck(sorted);
}

TEST(FindWordNocase, ComparesTheTextLowerCased) {
  const char* text = "V1 1 0 PWL FILE x";
  EXPECT_EQ(find_word_nocase(text, "pwl"), text + 7);
  EXPECT_EQ(find_word_nocase(text, "file"), text + 11);
  EXPECT_EQ(find_word_nocase(text, "PWL"), nullptr);  // the word is not lower-cased
  EXPECT_EQ(find_word_nocase(text, "sin"), nullptr);
  EXPECT_EQ(find_word_nocase(text, ""), text);
  EXPECT_EQ(find_word_nocase(text, nullptr), text);
}

// Every allocation of a read fails once in turn: the reader never crashes or
// leaks, reports the failure, and keeps a well-formed partial deck.
TEST_F(DeckFiles, EachAllocationFailureIsReported) {
  Write("inc.txt", "r5 5 0 1\n");
  Write("pwl.txt", "0 0\n1 1\n");
  const char* netlist = "title\nr1 1 2\n+ 3\n.include inc.txt\nv1 1 0 pwl file=\"pwl.txt\"\nr2 2 3\\\n 4\n";
  std::vector<std::string> full;
  {
    DeckHolder d(Read(netlist));
    full = Texts(d.deck);
    ASSERT_EQ(full.size(), 6u);
  }
  static int handlerCalls;
  handlerCalls = 0;
  push_memory_failure_handler([](int code, int) { handlerCalls += code == 8 ? 1 : 0; });
  bool succeeded = false;
  for (long k = 0; k < 500 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    set_allocation_failure_countdown(k);
    handlerCalls = 0;
    DeckHolder d(Read(netlist));
    set_allocation_failure_countdown(-1);
    if (handlerCalls == 0) {
      EXPECT_EQ(readError, 0);
      EXPECT_EQ(Texts(d.deck), full);
      succeeded = true;
      continue;
    }
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_EQ(readError, DECK_ERROR);
    if (d.deck != nullptr) {
      EXPECT_NE(d.deck->flags & DECK_ERROR, 0u);
      EXPECT_LE(Texts(d.deck).size(), full.size());
    }
    EXPECT_EQ(open_include_file_count(), 0);
  }
  pop_memory_failure_handler();
  EXPECT_TRUE(succeeded);
}

}  // namespace
