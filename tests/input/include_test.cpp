// Tests of ".include" files, ".lib" sections and piecewise-linear data files:
// the search folders, name conversion, nesting by file identity and depth.
#include "input/include_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "deck_fixture.h"
#include "input/deck.h"

namespace {

using deck_test::Card;
using deck_test::DeckFiles;
using deck_test::DeckHolder;
using deck_test::Flatten;
using deck_test::Texts;

TEST(IncludeNames, SeparatorsAndColonPathsBecomeSlashes) {
  struct Case {
    const char* name;
    const char* converted;
  };
  const Case cases[] = {
      {"models.lib", "models.lib"},
      {"sub\\models.lib", "sub/models.lib"},
      {"sub/deeper/x.inc", "sub/deeper/x.inc"},
      {":sub:x.inc", "sub/x.inc"},         // leading ":" is this folder
      {"sub:x.inc", "sub/x.inc"},
      {"::lib:x.inc", "../lib/x.inc"},     // two colons: one folder up
      {":::lib:x.inc", "../../lib/x.inc"},
      {"a::b", "a/../b"},
      {"c:\\models\\x.lib", "/models/x.lib"},  // drive letter: from the root
      {"C:/models/x.lib", "/models/x.lib"},
      {"c:x.lib", "/x.lib"},
      {"/abs/x.lib", "/abs/x.lib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert_include_name(c.name), c.converted);
  }
}

TEST_F(DeckFiles, IncludedCardsFollowTheirIncludeCard) {
  Write("sub/part.inc", "* header comment\nR5 5 0 1K\n+ tc=1\n\nc5 5 0 1p\n");
  DeckHolder d(Read("title\nr1 1 0 1\n.include sub/part.inc\nr2 2 0 1\n"));
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 6u);
  EXPECT_EQ(cards[2].text, ".include sub/part.inc");
  EXPECT_EQ(cards[2].flags, DECK_INCLUDE_READ);
  EXPECT_EQ(cards[2].origin, -1);
  EXPECT_EQ(cards[3].text, "r5 5 0 1k  tc=1");
  EXPECT_EQ(cards[3].line, 2u);  // line numbers within the included file
  EXPECT_EQ(cards[3].origin, 2);
  EXPECT_EQ(cards[4].text, "c5 5 0 1p");
  EXPECT_EQ(cards[4].line, 5u);
  EXPECT_EQ(cards[4].origin, 2);
  EXPECT_EQ(cards[5].text, "r2 2 0 1");
  EXPECT_EQ(cards[5].line, 4u);
  EXPECT_EQ(cards[5].origin, -1);
  EXPECT_EQ(readError, 0);
  EXPECT_EQ(open_include_file_count(), 0);
}

TEST_F(DeckFiles, PathIsTakenAsWrittenThenAnyCaseAndBackslashes) {
  Write("Models/Parts.INC", "r7 7 0 1\n");
  Write("Exact.inc", "r8 8 0 1\n");
  Write("exact.inc", "r9 9 0 1\n");
  DeckHolder d(Read("t\n.include models\\parts.inc\n.INCLUDE Exact.inc\n.include MODELS:PARTS.inc\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".include models\\parts.inc", "r7 7 0 1",
                                                     ".include exact.inc", "r8 8 0 1",
                                                     ".include models:parts.inc", "r7 7 0 1"}));
  EXPECT_EQ(readError, 0);
}

// The path as written survives a backslash continuation (the line's own
// text, not its lower-cased one, is joined), and a line already in lower
// case is taken as written too.
TEST_F(DeckFiles, ContinuedPathIsTakenAsWritten) {
  Write("Dir/Part.inc", "r7 7 0 1\n");
  Write("dir/part.inc", "r9 9 0 1\n");
  Write("Lower.inc", "r8 8 0 1\n");
  Write("lower.inc", "r6 6 0 1\n");
  DeckHolder d(Read("t\n.include Dir/\\\nPart.inc\n.include lower.inc\n"));
  EXPECT_EQ(Texts(d.deck),
            (std::vector<std::string>{"t", ".include dir/part.inc", "r7 7 0 1", ".include lower.inc", "r6 6 0 1"}));
  EXPECT_EQ(readError, 0);
}

TEST_F(DeckFiles, IncludeProblemsAreMessagesOnTheCard) {
  Write("folder.inc/x", "");
  struct Case {
    const char* card;
    const char* message;
  };
  const Case cases[] = {
      {".include Missing.inc", "Could not open include file: \"Missing.inc\" \n"},
      {".include \"quoted.inc\"", "Could not open include file: \"\"quoted.inc\"\" \n"},
      {".include", "Error: .include filename missing\n"},
      {".include   ;comment", "Error: .include filename missing\n"},
      {".include folder.inc", "Unknown include error for file: \"folder.inc\".\n"},
      {".lib Missing.lib tt", "Could not open library file: \"Missing.lib\" \n"},
      {".lib", "Error: .lib filename missing\n"},
      {".lib folder.inc", "Unknown library error for file: \"folder.inc\".\n"},
  };
  Write("quoted.inc", "r1 1 0 1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    DeckHolder d(Read(std::string("t\n") + c.card + "\nr2 2 0 1\n"));
    std::vector<Card> cards = Flatten(d.deck);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[1].message, c.message);
    EXPECT_EQ(cards[1].flags, DECK_ERROR);
    EXPECT_EQ(cards[2].text, "r2 2 0 1");  // reading goes on
    EXPECT_EQ(readError, DECK_ERROR);
  }
}

// Names that are not readable files, for each card that reads a file: a
// folder, a FIFO (which must not be waited on), a path under a file, an empty
// file, a regular file whose every read fails (/proc/self/mem) and, when the
// tests do not run as root, a file without read permission. The card gets
// its message (none for a file that opens and yields nothing), and reading
// goes on with the next card.
TEST_F(DeckFiles, FilesThatCannotBeReadAreMessagesOnTheirCards) {
  Write("folder.inc/x", "");
  Write("plain.txt", "r9 9 0 1\n");
  Write("empty.inc", "");
  ASSERT_EQ(::mkfifo(Path("pipe.inc").c_str(), 0600), 0);
  std::error_code ec;
  std::filesystem::create_symlink("/proc/self/mem", Path("mem.inc"), ec);
  ASSERT_FALSE(ec);
  struct Kind {
    const char* name;
    enum { kNotFound, kOpenFails, kOpens } outcome;
  };
  std::vector<Kind> kinds = {{"folder.inc", Kind::kOpenFails},
                             {"pipe.inc", Kind::kOpenFails},
                             {"plain.txt/x.inc", Kind::kNotFound},
                             {"empty.inc", Kind::kOpens},
                             {"mem.inc", Kind::kOpens}};
  if (::geteuid() != 0) {
    Write("locked.inc", "r8 8 0 1\n");
    std::filesystem::permissions(Path("locked.inc"), std::filesystem::perms::none);
    kinds.push_back({"locked.inc", Kind::kOpenFails});
  }
  for (const Kind& k : kinds) {
    const std::string name = k.name;
    struct Card {
      std::string text, notFound, openFails;
    };
    const Card cards[] = {
        {".include " + name, "Could not open include file: \"" + name + "\" \n",
         "Unknown include error for file: \"" + name + "\".\n"},
        {".lib " + name, "Could not open library file: \"" + name + "\" \n",
         "Unknown library error for file: \"" + name + "\".\n"},
        {"v1 1 0 pwl file " + name, "Could not open PWL file: \"" + name + "\" \n",
         "Could not open PWL file: \"" + name + "\" \n"},
    };
    for (const Card& c : cards) {
      SCOPED_TRACE(c.text);
      DeckHolder d(Read("t\n" + c.text + "\nr2 2 0 1\n"));
      std::vector<deck_test::Card> got = Flatten(d.deck);
      ASSERT_EQ(got.size(), 3u);
      EXPECT_EQ(got[2].text, "r2 2 0 1");  // reading goes on
      const std::string expected = k.outcome == Kind::kNotFound    ? c.notFound
                                   : k.outcome == Kind::kOpenFails ? c.openFails
                                                                   : std::string();
      EXPECT_EQ(got[1].message, expected);
      EXPECT_EQ(open_include_file_count(), 0);
    }
  }
}

TEST_F(DeckFiles, FileIncludedTwiceInSequenceIsReadTwice) {
  Write("r.inc", "r1 1 0 1\n");
  DeckHolder d(Read("t\n.include r.inc\n.include R.INC\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".include r.inc", "r1 1 0 1", ".include r.inc",
                                                     "r1 1 0 1"}));
  EXPECT_EQ(readError, 0);
}

TEST_F(DeckFiles, CycleThroughAnotherSpellingOrALinkIsRefused) {
  Write("a.inc", "ra 1 0 1\n.include LINK.inc\n");
  ASSERT_EQ(::symlink("a.inc", Path("link.inc").c_str()), 0);
  Write("b.inc", "rb 1 0 1\n.include ./sub/../B.INC\n");
  std::filesystem::create_directories(Path("sub"));
  DeckHolder d(Read("t\n.include a.inc\n.include b.inc\n"));
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[3].text, ".include link.inc");
  EXPECT_EQ(cards[3].message, "Nested include error for file: \"LINK.inc\".\n");
  EXPECT_EQ(cards[3].flags, DECK_ERROR);
  EXPECT_EQ(cards[6].message, "Nested include error for file: \"./sub/../B.INC\".\n");
  EXPECT_EQ(readError, DECK_ERROR);
}

// The editor's own document is entered in the open lists first, so a
// netlist including itself (under any case) is refused.
const yaaf::XGFileSpecifier* gEditorFile = nullptr;
const yaaf::XGFileSpecifier* EditorFile() { return gEditorFile; }

TEST_F(DeckFiles, EditorDocumentIncludingItselfIsNested) {
  Write("lib/shared.inc", "rs 1 0 1\n");
  Write("Circuit.cir", "t\n.include CIRCUIT.CIR\n.include shared.inc\n");
  yaaf::XGFileSpecifier editor(Path("Circuit.cir"));
  gEditorFile = &editor;
  set_circuit_file_provider(&EditorFile);
  add_search_path(Path("deleted-folder").c_str());  // skipped without a message
  add_search_path(Path("lib").c_str());
  std::FILE* f = std::fopen(Path("Circuit.cir").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  int err = 0;
  DeckHolder d(read_deck(f, nullptr, err, nullptr, nullptr));
  std::fclose(f);
  EXPECT_EQ(open_include_file_count(), 1);  // the editor's file stays open until closing all
  close_all_include_files();
  EXPECT_EQ(open_include_file_count(), 0);
  gEditorFile = nullptr;
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 4u);
  EXPECT_EQ(cards[1].message, "Nested include error for file: \"CIRCUIT.CIR\".\n");
  EXPECT_EQ(cards[2].flags, DECK_INCLUDE_READ);  // found through the search paths
  EXPECT_EQ(cards[3].text, "rs 1 0 1");
}

TEST_F(DeckFiles, SearchOrderEditorThenAnalysisDocumentThenSearchPaths) {
  Write("editor/x.inc", "r_editor\n");
  Write("analysis/x.inc", "r_analysis\n");
  Write("analysis/y.inc", "r_analysis_y\n");
  Write("paths/x.inc", "r_paths\n");
  Write("paths/y.inc", "r_paths_y\n");
  Write("paths/z.inc", "r_paths_z\n");
  Write("editor/e.cir", "t\n");
  yaaf::XGFileSpecifier editor(Path("editor/e.cir"));
  gEditorFile = &editor;
  set_circuit_file_provider(&EditorFile);
  add_search_path(Path("paths").c_str());
  DeckHolder d(Read("t\n.include x.inc\n.include y.inc\n.include z.inc\n", "analysis/a.cir"));
  gEditorFile = nullptr;
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".include x.inc", "r_editor", ".include y.inc",
                                                     "r_analysis_y", ".include z.inc", "r_paths_z"}));
}

TEST_F(DeckFiles, CloseAllEmptiesTheListsAndClearsTheAnalysisDocument) {
  Write("a.inc", "x\n");
  yaaf::XGFileSpecifier doc(Path("main.cir"));
  set_analysis_document_file(&doc);
  int result = -1;
  std::FILE* a = open_include_file("a.inc", "r", result);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(result, INCLUDE_OPENED);
  std::FILE* again = open_include_file("A.INC", "r", result);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(result, INCLUDE_NESTED);
  EXPECT_EQ(open_include_file_count(), 1);
  close_all_include_files();
  EXPECT_EQ(open_include_file_count(), 0);
  EXPECT_EQ(analysis_document_file(), nullptr);
  EXPECT_EQ(open_include_file("a.inc", "r", result), nullptr);  // no folder to search now
  EXPECT_EQ(result, INCLUDE_NOT_FOUND);
}

TEST_F(DeckFiles, NestingDepthIsBounded) {
  const int files = kMaxIncludeDepth + 6;
  for (int i = 0; i < files; ++i)
    Write("f" + std::to_string(i) + ".inc", "r" + std::to_string(i) + " 1 0 1\n.include f" + std::to_string(i + 1) + ".inc\n");
  DeckHolder d(Read("t\n.include f0.inc\n"));
  std::vector<Card> cards = Flatten(d.deck);
  // Title, the main include card, then kMaxIncludeDepth files of two cards each.
  ASSERT_EQ(cards.size(), static_cast<std::size_t>(2 + 2 * kMaxIncludeDepth));
  const Card& last = cards.back();
  EXPECT_EQ(last.text, ".include f" + std::to_string(kMaxIncludeDepth) + ".inc");
  EXPECT_EQ(last.message, "Include files nested too deeply (more than 64 levels) at file: \"f64.inc\".\n");
  EXPECT_EQ(last.flags, DECK_ERROR);
  EXPECT_EQ(readError, DECK_ERROR);
  EXPECT_EQ(open_include_file_count(), 0);
}

TEST_F(DeckFiles, LibSectionIsPickedFromTheLibraryFile) {
  Write("Corners.LIB",
        "* corner library\n"
        ".model before nmos\n"
        ".LIB TT\n"
        ".model mtt nmos level=1\n"
        ".endl tt\n"
        ".lib ff\n"
        ".model mff nmos\n"
        "+ vto=0.5\n"
        ".endl\n"
        ".model after nmos\n");
  DeckHolder d(Read("t\n.lib Corners.LIB ff\n.lib corners.lib TT\n.lib corners.lib ss\nr1 1 0 1\n"));
  std::vector<Card> cards = Flatten(d.deck);
  ASSERT_EQ(cards.size(), 7u);
  EXPECT_EQ(cards[1].text, ".lib corners.lib ff");
  EXPECT_EQ(cards[1].flags, DECK_LIB_READ);
  EXPECT_EQ(cards[2].text, ".model mff nmos  vto=0.5");
  EXPECT_EQ(cards[2].line, 7u);
  EXPECT_EQ(cards[2].origin, 1);
  EXPECT_EQ(cards[4].text, ".model mtt nmos level=1");
  EXPECT_EQ(cards[4].origin, 3);
  EXPECT_EQ(cards[5].text, ".lib corners.lib ss");  // missing section: nothing, no message
  EXPECT_EQ(cards[5].flags, DECK_LIB_READ);
  EXPECT_EQ(cards[5].message, "");
  EXPECT_EQ(cards[6].text, "r1 1 0 1");
  EXPECT_EQ(readError, 0);
}

TEST_F(DeckFiles, LibWithoutSectionReadsTheWholeFile) {
  Write("all.lib", ".model a d\n.model b d\n");
  DeckHolder d(Read("t\n.lib all.lib\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".lib all.lib", ".model a d", ".model b d"}));
}

TEST_F(DeckFiles, CaseSensitiveSectionNamesMatchExactly) {
  ASSERT_TRUE(set_int_pref("CaseSensitive", 1));
  Write("c.lib", ".lib TT\nR1 1 0 1\n.endl\n.lib tt\nR2 1 0 1\n.endl\n");
  DeckHolder d(Read("T\n.lib c.lib tt\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"T", ".lib c.lib tt", "R2 1 0 1"}));
}

TEST_F(DeckFiles, EndInsideAnIncludedFileEndsOnlyThatFile) {
  Write("e.inc", "r1 1 0 1\n.end\nr2 2 0 1\n");
  DeckHolder d(Read("t\n.include e.inc\nr3 3 0 1\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".include e.inc", "r1 1 0 1", "*end", "r3 3 0 1"}));
}

TEST_F(DeckFiles, PlusLineAtTheTopOfAnIncludedFileContinuesTheIncludeCard) {
  Write("p.inc", "+ extra\nr1 1 0 1\n");
  DeckHolder d(Read("t\n.include p.inc\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", ".include p.inc  extra", "r1 1 0 1"}));
}

TEST_F(DeckFiles, PwlValuesAreReadFromTheNamedFile) {
  Write("Wave.TXT", "0 0\n1M   5\n\n2m 0\n");
  struct Case {
    const char* card;
    const char* text;
  };
  const Case cases[] = {
      {"V1 1 0 PWL FILE=\"Wave.TXT\" td=1", "v1 1 0 pwl 0 0 1m 5  2m 0  td=1"},
      {"i1 1 0 pwl file wave.txt", "i1 1 0 pwl 0 0 1m 5  2m 0 "},
      {"v2 1 0 pwl file 'WAVE.txt' ; comment", "v2 1 0 pwl 0 0 1m 5  2m 0  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    DeckHolder d(Read(std::string("t\n") + c.card + "\n"));
    std::vector<Card> cards = Flatten(d.deck);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].text, c.text);
    EXPECT_EQ(cards[1].message, "");
    EXPECT_EQ(readError, 0);
  }
}

TEST_F(DeckFiles, PwlProblemsKeepTheCardCut) {
  struct Case {
    const char* card;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"v1 1 0 pwl file none.txt r=0", "v1 1 0 pwl", "Could not open PWL file: \"none.txt\" \n"},
      {"v1 1 0 pwl file", "v1 1 0 pwl", "No File name found:\n"},
      {"v1 1 0 pwl file=\"\"", "v1 1 0 pwl", "No File name found:\n"},
      {"v1 1 0 pwl file main.cir", "v1 1 0 pwl", "Could not open PWL file: \"main.cir\" \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    DeckHolder d(c.card == std::string("v1 1 0 pwl file main.cir")
                     ? nullptr
                     : Read(std::string("t\n") + c.card + "\n"));
    if (d.deck == nullptr) {
      // A data file that is the netlist being read is open already.
      Write("main.cir", std::string("t\n") + c.card + "\n");
      yaaf::XGFileSpecifier doc(Path("main.cir"));
      set_analysis_document_file(&doc);
      int result = -1;
      std::FILE* self = open_include_file("main.cir", "r", result);
      ASSERT_NE(self, nullptr);
      readError = 0;
      d.deck = read_deck(self, nullptr, readError, nullptr, nullptr);
      close_all_include_files();
    }
    std::vector<Card> cards = Flatten(d.deck);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[1].text, c.text);
    EXPECT_EQ(cards[1].message, c.message);
    EXPECT_EQ(cards[1].flags, DECK_ERROR);
    EXPECT_EQ(readError, DECK_ERROR);
  }
}

TEST_F(DeckFiles, OnlyPwlFileSourcesReadFiles) {
  DeckHolder d(Read("t\nvpwlfile 1 0 dc 1\nv2 1 0 pwl(0 0 1 1) ; profile\nr1 pwl file\n"));
  EXPECT_EQ(Texts(d.deck), (std::vector<std::string>{"t", "vpwlfile 1 0 dc 1", "v2 1 0 pwl(0 0 1 1) ; profile",
                                                     "r1 pwl file"}));
  EXPECT_EQ(readError, 0);
}

}  // namespace
