// The text-editing engine: typing and deleting, find with its wrap and
// whole-word rules, go to line, caret moves, scroll bar figures.
#include "platform/yaaf/gui/edit_core.h"

#include <gtest/gtest.h>

namespace {

using namespace yaaf;

struct Editor {
  explicit Editor(std::string_view text) : handle(text) { core.SetText(&handle); }
  std::string Text() const { return std::string(handle.View()); }
  XGHandle handle;
  XGEditCore core;
};

TEST(EditCore, TypingBackspaceAndForwardDeleteChangeTheBuffer) {
  Editor e("ab\ncd");
  e.core.SetSelection(2, 2);
  EXPECT_TRUE(e.core.TypeChar('x'));
  EXPECT_EQ(e.Text(), "abx\ncd");
  EXPECT_TRUE(e.core.TypeChar(13));  // Return inserts one LF
  EXPECT_EQ(e.Text(), "abx\n\ncd");
  EXPECT_EQ(e.core.LineCount(), 3);
  EXPECT_TRUE(e.core.TypeChar(8));
  EXPECT_TRUE(e.core.TypeChar(8));
  EXPECT_EQ(e.Text(), "ab\ncd");
  // Forward delete takes the line end; at the end of the text nothing changes.
  EXPECT_TRUE(e.core.DeleteForward());
  EXPECT_EQ(e.Text(), "abcd");
  e.core.SetSelection(4, 4);
  EXPECT_FALSE(e.core.DeleteForward());
  e.core.SetSelection(0, 0);
  EXPECT_FALSE(e.core.TypeChar(8));
  // A selection is replaced by the typed character, deleted by backspace.
  e.core.SetSelection(1, 3);
  EXPECT_TRUE(e.core.TypeChar('Z'));
  EXPECT_EQ(e.Text(), "aZd");
  EXPECT_EQ(e.core.Caret(), 2);
  e.core.SetReadOnly(true);
  EXPECT_FALSE(e.core.TypeChar('q'));
  EXPECT_EQ(e.Text(), "aZd");
}

TEST(EditCore, AutoIndentRepeatsTheLeadingBlanksOfTheLine) {
  Editor e("  \tr1 a b");
  e.core.SetAutoIndent(true);
  e.core.SetSelection(9, 9);
  EXPECT_TRUE(e.core.TypeChar(13));
  EXPECT_EQ(e.Text(), "  \tr1 a b\n  \t");
  EXPECT_EQ(e.core.Caret(), 13);
}

TEST(EditCore, ClipboardCommands) {
  Editor e("r1 a b 1k");
  e.core.SetSelection(0, 2);
  EXPECT_TRUE(e.core.Cut());
  EXPECT_EQ(e.Text(), " a b 1k");
  EXPECT_EQ(XGClipboardGetText(), "r1");
  e.core.SetSelection(7, 7);
  EXPECT_TRUE(e.core.Paste());
  EXPECT_EQ(e.Text(), " a b 1kr1");
  // Pasted line ends become single LF bytes.
  XGClipboardSetText("x\r\ny\rz");
  e.core.SetSelection(0, 0);
  EXPECT_TRUE(e.core.Paste());
  EXPECT_EQ(e.Text(), "x\ny\nz a b 1kr1");
}

// Find Next: from the selection's end to the text's end, then from the
// start up to (selection end - find length).
TEST(EditCore, FindNextTable) {
  struct Case {
    const char* text;
    int32_t selStart, selEnd;
    const char* find;
    bool caseSensitive, wholeWord;
    int32_t expected;  // -1: beep
  };
  const Case cases[] = {
      {"r1 r2 r1", 0, 0, "r1", false, false, 0},
      {"r1 r2 r1", 0, 2, "r1", false, false, 6},    // past the selection
      {"r1 r2 r1", 6, 8, "r1", false, false, 0},    // wraps
      {"r1 only", 0, 2, "r1", false, false, -1},    // the only one is selected
      {"ab r1", 5, 5, "r1", false, false, -1},      // ends at the caret: not found
      {"ab r1 x", 6, 6, "r1", false, false, 3},     // wrap finds it one char further back
      {"R1 x", 0, 0, "r1", false, false, 0},        // case folded both ways
      {"r1 x", 0, 0, "R1", false, false, 0},
      {"R1 x", 0, 0, "r1", true, false, -1},
      {"vin vinp", 4, 4, "vin", false, true, 0},    // whole word: start of a longer word refused
      {"avin vin2 xvinx", 0, 0, "vin", false, true, -1},  // end, digit after, middle
      {"a_vin_b", 0, 0, "vin", false, true, 2},     // underscores are not alphanumeric
      {"(vin).", 0, 0, "vin", false, true, 1},
      {"x vin", 0, 0, "vin", false, true, 2},       // at the end of the text
      {"abc", 0, 0, "", false, false, -1},
      {"ab", 0, 0, "abc", false, false, -1},
  };
  for (const Case& c : cases) {
    Editor e(c.text);
    e.core.SetSelection(c.selStart, c.selEnd);
    EXPECT_EQ(e.core.FindPosition(c.find, c.caseSensitive, c.wholeWord), c.expected)
        << c.text << " / " << c.find << " from " << c.selEnd;
    EXPECT_EQ(e.core.FindNext(c.find, c.caseSensitive, c.wholeWord), c.expected >= 0);
    if (c.expected >= 0) {
      EXPECT_EQ(e.core.SelStart(), c.expected);
      EXPECT_EQ(e.core.SelEnd(), c.expected + static_cast<int32_t>(std::string_view(c.find).size()));
    }
  }
}

TEST(EditCore, GoToLineSelectsTheLineOrGoesToTheEnd) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += "line" + std::to_string(i) + "\n";
  Editor e(text);
  EXPECT_EQ(e.core.LineCount(), 11);  // the empty line after the last LF
  // The line without its line end (a CR before the LF included).
  e.core.GoToLine(0);
  EXPECT_EQ(e.core.SelectedText(), "line0");
  e.core.GoToLine(3);
  EXPECT_EQ(e.core.SelectedText(), "line3");
  e.core.GoToLine(10);  // the empty last line
  EXPECT_FALSE(e.core.HasSelection());
  EXPECT_EQ(e.core.Caret(), e.core.Length());
  Editor crlf("a\r\nbc\r\n\r\nlast");
  crlf.core.GoToLine(1);
  EXPECT_EQ(crlf.core.SelectedText(), "bc");
  crlf.core.GoToLine(2);
  EXPECT_FALSE(crlf.core.HasSelection());
  EXPECT_EQ(crlf.core.Caret(), 7);
  crlf.core.GoToLine(3);
  EXPECT_EQ(crlf.core.SelectedText(), "last");
  e.core.GoToLine(99998);
  EXPECT_FALSE(e.core.HasSelection());
  EXPECT_EQ(e.core.Caret(), e.core.Length());
  // Showing the end scrolls it into a view of 5 lines.
  e.core.SetMetrics(10, 6, 8);
  e.core.SetViewRect({0, 0, 200, 50});
  e.core.GoToLine(99998);
  EXPECT_EQ(e.core.TopLine(), 10 - 4);
}

TEST(EditCore, CaretMovesKeepTheColumnAndShiftExtends) {
  Editor e("abcdef\nab\nabcdef");
  e.core.SetSelection(5, 5);
  e.core.MoveCaret(XGEditCore::kDown, false);
  EXPECT_EQ(e.core.Caret(), 9);  // end of the short line
  e.core.MoveCaret(XGEditCore::kDown, false);
  EXPECT_EQ(e.core.Caret(), 15);  // back at column 5
  e.core.MoveCaret(XGEditCore::kLeft, true);
  e.core.MoveCaret(XGEditCore::kLeft, true);
  EXPECT_EQ(e.core.SelectedText(), "de");
  e.core.MoveCaret(XGEditCore::kRight, false);  // collapses to the end
  EXPECT_EQ(e.core.Caret(), 15);
  EXPECT_FALSE(e.core.HasSelection());
  e.core.MoveCaret(XGEditCore::kUp, false);
  e.core.MoveCaret(XGEditCore::kUp, false);
  e.core.MoveCaret(XGEditCore::kUp, false);
  EXPECT_EQ(e.core.Caret(), 0);
}

TEST(EditCore, TabsExpandToTheTabWidthForColumnsAndScrollLimits) {
  Editor e("\tab\nx");
  e.core.SetTabWidth(4);
  EXPECT_EQ(e.core.ColumnOf(1), 4);
  EXPECT_EQ(e.core.ColumnOf(3), 6);
  e.core.SetTabWidth(8);
  EXPECT_EQ(e.core.ColumnOf(3), 10);
  // Widest line 10 cells of 7 px plus two margins of 4: 78 px; 2 lines of 13 px.
  e.core.SetMetrics(13, 7, 10);
  e.core.SetViewRect({0, 0, 40, 13});
  XGEditScrollInfo s = e.core.ScrollInfo();
  EXPECT_EQ(s.unit, 13);
  EXPECT_EQ(s.pageH, 3);   // 40 / 13
  EXPECT_EQ(s.pageV, 1);
  EXPECT_EQ(s.limitH, 3);  // ceil((78 - 40) / 13)
  EXPECT_EQ(s.limitV, 1);  // ceil((26 - 13) / 13)
  e.core.SetViewRect({0, 0, 400, 400});
  s = e.core.ScrollInfo();
  EXPECT_EQ(s.limitH, 0);
  EXPECT_EQ(s.limitV, 0);
  // A click maps to the nearest cell boundary of its line.
  EXPECT_EQ(e.core.OffsetAtPoint({XGEditCore::kMargin + 7 * 9, 2}), 2);
  EXPECT_EQ(e.core.OffsetAtPoint({XGEditCore::kMargin + 5, 15}), 5);
  EXPECT_EQ(e.core.OffsetAtPoint({0, 300}), e.core.Length());
}

}  // namespace

namespace {

using namespace yaaf;

std::vector<int32_t> RowStarts(const XGEditCore& core) {
  std::vector<int32_t> starts;
  for (int32_t l = 0; l < core.LineCount(); ++l) starts.push_back(core.LineStart(l));
  return starts;
}

TEST(EditCore, WordWrapBreaksAParagraphIntoRowsAtTwoWidths) {
  // A paragraph, then a text line of one 25-letter word.
  const std::string para = "the quick brown fox jumps over the lazy dog";
  Editor e(para + "\nabcdefghijklmnopqrstuvwxy");
  // 10-pixel cells: the view holds `columns` cells between its margins.
  auto width = [](int32_t columns) { return XGRect{0, 0, 2 * XGEditCore::kMargin + 10 * columns, 200}; };
  e.core.SetMetrics(10, 10, 8);
  e.core.SetViewRect(width(10));
  e.core.SetSelection(33, 33);  // the "e" of the second "the"
  e.core.SetWordWrap(true);
  // Rows break after the last blank that fits; a blank past the edge hangs
  // ("over " at 20); a word wider than the row is cut.
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 10, 20, 31, 40, 44, 54, 64}));
  EXPECT_EQ(e.core.LineEnd(0), 9);    // before the blank it broke after
  EXPECT_EQ(e.core.LineEnd(5), 54);   // a cut word has no blank to leave out
  EXPECT_EQ(e.core.LineEnd(4), 43);   // before the LF
  EXPECT_EQ(e.core.LineOf(33), 3);
  e.core.ScrollTo(0, 3);              // the top row starts at "the"

  // Wider: re-wrapped at once; the caret and the top row keep their characters.
  e.core.SetViewRect(width(20));
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 20, 40, 44, 64}));
  EXPECT_EQ(e.core.Caret(), 33);
  EXPECT_EQ(e.core.LineOf(33), 1);
  EXPECT_EQ(e.core.TopLine(), 1);
  // Text lines are still counted by their line ends.
  EXPECT_EQ(e.core.TextLineCount(), 2);
  EXPECT_EQ(e.core.TextLineOf(50), 1);
  e.core.GoToLine(1);
  EXPECT_EQ(e.core.SelStart(), 44);
  EXPECT_EQ(e.core.SelEnd(), 69);
  // No horizontal scrolling while wrapping.
  EXPECT_EQ(e.core.ScrollInfo().limitH, 0);
  // Wrap off: one row per text line, and the long line scrolls sideways.
  e.core.SetWordWrap(false);
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 44}));
  EXPECT_GT(e.core.ScrollInfo().limitH, 0);
}

TEST(EditCore, WrappedRowsMoveTheCaretAndTypingRewraps) {
  Editor e("aaaa bbbb cccc");
  e.core.SetMetrics(10, 10, 8);
  e.core.SetViewRect({0, 0, 2 * XGEditCore::kMargin + 10 * 6, 200});
  e.core.SetWordWrap(true);
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 5, 10}));
  e.core.SetSelection(1, 1);
  e.core.MoveCaret(XGEditCore::kDown, false);  // same column, next row
  EXPECT_EQ(e.core.Caret(), 6);
  e.core.MoveCaret(XGEditCore::kLineEnd, false);
  EXPECT_EQ(e.core.Caret(), 9);
  // Typing in the first row pushes its last word down.
  e.core.SetSelection(0, 0);
  EXPECT_TRUE(e.core.TypeChar('x'));
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 6, 11}));
  EXPECT_TRUE(e.core.TypeChar('x'));  // "xxaaaa" fills the row, its blank hangs
  EXPECT_EQ(RowStarts(e.core), (std::vector<int32_t>{0, 7, 12}));
}

}  // namespace
