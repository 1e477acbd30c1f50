// Flat, hierarchical and bias-solution writers: exact text, wrapping at
// blanks after 61 characters, CR LF line ends, and refused writes.
#include "input/writers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input/deck.h"
#include "input/loaded_circuit.h"
#include "kernel/circuit.h"
#include "kernel/memory.h"

namespace {

DeckLine* make_deck(const std::vector<std::string>& texts) {
  DeckLine* first = nullptr;
  DeckLine** link = &first;
  for (const std::string& t : texts) {
    auto* card = static_cast<DeckLine*>(checked_alloc(sizeof(DeckLine)));
    card->text = deck_copy_text(t.c_str());
    *link = card;
    link = &card->next;
  }
  return first;
}

// What the writer put into a temporary file.
template <class Writer>
std::string written(Writer writer, const LoadedCircuit* circuit, int* rc = nullptr) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  int code = writer(f, circuit);
  if (rc) *rc = code;
  std::rewind(f);
  std::string out;
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST(FlatNetlist, WrapsAtBlanksAfterSixtyOneCharacters) {
  const std::string noBlank = "r1 " + std::string(67, 'a');           // 70 characters, one word
  std::string words;                                                  // 20 words of 9 characters
  for (int i = 0; i < 20; ++i) words += (i ? " w" : "w") + std::to_string(10000000 + i);
  LoadedCircuit c;
  c.expanded_deck = make_deck({"title card", noBlank, words, "\t* .end"});
  int rc = 1;
  std::string out = written(write_flat_netlist, &c, &rc);
  EXPECT_EQ(rc, 0);
  // Characters 1-61 of the word card end inside the seventh word, so the
  // break comes at the blank after it (after 69 characters); the blank opens
  // the next line as its first character, which again runs to the first blank
  // after 61 characters (70 characters, as 61 falls on the last of a word).
  const std::string expected = "title card\r\n" + noBlank + "\r\n" + words.substr(0, 69) + "\r\n+" +
                               words.substr(69, 70) + "\r\n+" + words.substr(139) + "\r\n\t* .end\r\n";
  EXPECT_EQ(out, expected);
  free_deck(c.expanded_deck);
}

TEST(HierarchicalNetlist, CardsAsTheyStand) {
  LoadedCircuit c;
  c.sorted_deck = make_deck({"amp test", ".subckt amp in out", "r1 in out 1k", ".ends", ".param g=2"});
  EXPECT_EQ(written(write_hierarchical_netlist, &c),
            "amp test\r\n.subckt amp in out\r\nr1 in out 1k\r\n.ends\r\n.param g=2\r\n");
  EXPECT_EQ(written(write_flat_netlist, &c), "");  // no expanded deck: nothing
  free_deck(c.sorted_deck);
}

TEST(BiasSolution, OneNodesetLinePerEquation) {
  LoadedCircuit c;
  EXPECT_EQ(written(write_bias_solution, &c), "");  // never built: nothing at all
  EngineCircuit* e = nullptr;
  ASSERT_EQ(CKTinit(&e), 0);
  CircuitNode* in = nullptr;
  CircuitNode* out = nullptr;
  ASSERT_EQ(CKTaddNode(e, &in, "in"), 0);
  ASSERT_EQ(CKTaddNode(e, &out, "out"), 0);
  double solution[3] = {0.0, 5.0, 1.0 / 3.0};
  e->solution = solution;
  c.engine_circuit = e;
  EXPECT_EQ(written(write_bias_solution, &c),
            ".nodeset \r\n+ V(in)\t5\r\n+ V(out)\t0.33333333333333\r\n");
  e->solution = nullptr;
  (void)CKTdelete(e);
  // Named nodes belong to the symbol table, which this test does without.
  checked_free(in);
  checked_free(out);
}

TEST(Writers, AFullDiskIsReported) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  LoadedCircuit c;
  c.expanded_deck = make_deck({"title", "r1 a b 1k"});
  c.sorted_deck = c.expanded_deck;
  EXPECT_EQ(write_flat_netlist(full, &c), kWriteFailed);
  std::clearerr(full);
  EXPECT_EQ(write_hierarchical_netlist(full, &c), kWriteFailed);
  std::fclose(full);
  free_deck(c.expanded_deck);
}

}  // namespace
