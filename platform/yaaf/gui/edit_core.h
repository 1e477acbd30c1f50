// yaaf::XGEditCore: the text-editing engine of a text view, over a byte
// buffer it does not own (an XGHandle whose line ends are single LF bytes).
//
// It keeps the line table, the selection (an anchor and a caret), the
// scroll position and the caret's blink state, and does the editing work a
// view asks for: typing, deleting, the clipboard commands, finding text,
// going to a line, caret movement, mouse selection and drawing. Geometry is
// that of a fixed-pitch font: every character is one cell wide, a tab
// reaches the next multiple of the tab width. The engine holds no widget;
// the clipboard and the beep are the layer's (edit_core_qt.cpp).
//
//   XGEditCore e;
//   e.SetText(&handle);            // RecalcLines runs
//   e.SetMetrics(lineHeight, charWidth, ascent);
//   e.SetViewRect({0, 0, w, h});
//   if (e.TypeChar('x')) ...       // true: the text changed
//   e.FindNext("r1", false, true); // selects and shows the next match
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaaf/gui/draw.h"
#include "platform/yaaf/handle.h"

namespace yaaf {

// The text clipboard and the system beep (need the running application).
void XGClipboardSetText(const std::string& latin1);
std::string XGClipboardGetText();
bool XGClipboardHasText();
void XGBeep();

// Scroll bar settings of a view over the engine (in line-height units).
struct XGEditScrollInfo {
  int32_t unit = 1;                    // pixels per scroll step
  int32_t pageH = 1, pageV = 1;        // steps per view width and height
  int32_t limitH = 0, limitV = 0;      // highest scroll positions
  int32_t posH = 0, posV = 0;          // current position (first unit, first line)
};

class XGEditCore {
 public:
  // Caret moves: a character, a line, the start or end of the caret's
  // line, a view's height of lines (the view scrolls with the caret), or
  // the start or end of the text.
  enum Direction { kUp, kDown, kLeft, kRight, kLineStart, kLineEnd, kPageUp, kPageDown, kTextStart, kTextEnd };

  XGEditCore() = default;

  // The text (not owned); null detaches. The selection goes to the start.
  void SetText(XGHandle* text);
  XGHandle* GetText() const { return fText; }
  std::string_view View() const;
  int32_t Length() const { return static_cast<int32_t>(View().size()); }

  // Rebuilds the line table after the text changed behind the engine's
  // back; the selection and scroll position are kept within the text.
  //
  // Lines are the rows shown. With word wrap on, a text line wider than the
  // view is broken into rows: after the last blank or tab that fits (blanks
  // at the break stay at the row's end), or, in a word longer than the row,
  // before the character that does not fit. Width, tab width, metrics and
  // the wrap setting re-wrap at once; the selection keeps its characters and
  // the top row the character it started with.
  void RecalcLines();
  int32_t LineCount() const { return static_cast<int32_t>(fLineStarts.size()); }
  int32_t LineStart(int32_t line) const;
  // End of the row's characters (its LF not included; a wrapped row ends
  // before the blank it was broken after).
  int32_t LineEnd(int32_t line) const;
  int32_t LineOf(int32_t offset) const;
  // Text lines, counted by their line ends whatever the wrapping.
  int32_t TextLineCount() const { return static_cast<int32_t>(fTextLineStarts.size()); }
  int32_t TextLineOf(int32_t offset) const;

  // Selection [SelStart, SelEnd); the caret is at one end, the anchor at
  // the other.
  int32_t SelStart() const { return fAnchor < fCaret ? fAnchor : fCaret; }
  int32_t SelEnd() const { return fAnchor < fCaret ? fCaret : fAnchor; }
  int32_t Caret() const { return fCaret; }
  bool HasSelection() const { return fAnchor != fCaret; }
  void SetSelection(int32_t start, int32_t end);
  std::string SelectedText() const;
  void SelectAll() { SetSelection(0, Length()); }

  // Editing. Each answers true when the text changed.
  // One typed character: 8 deletes backwards (or the selection), 13 and 10
  // insert a line feed (followed by the indent of the line when auto-indent
  // is on), others are inserted in place of the selection.
  bool TypeChar(char c);
  bool DeleteForward();                       // the character after the caret, or the selection
  bool ReplaceSelection(std::string_view bytes);
  bool ClearSelection() { return HasSelection() && ReplaceSelection({}); }
  bool Cut();
  void Copy() const;
  bool Paste();
  bool IsEditable() const { return !fReadOnly && fText; }
  void SetReadOnly(bool on) { fReadOnly = on; }

  // Caret movement; extend keeps the anchor (shift).
  void MoveCaret(Direction dir, bool extend);

  // Finds from the selection's end, then wraps around to the text's start
  // (positions before the selection's end less the text's length). Selects
  // and shows the match; false when there is none (the view beeps).
  bool FindNext(std::string_view find, bool caseSensitive, bool wholeWord);
  // Position of the next match as FindNext would choose it, or -1.
  int32_t FindPosition(std::string_view find, bool caseSensitive, bool wholeWord) const;
  // Selects text line `line` (from 0) with its line end and shows it; past
  // the last line the caret goes to the end of the text.
  void GoToLine(int64_t line);

  // Settings.
  void SetTabWidth(int32_t spaces);
  int32_t GetTabWidth() const { return fTabWidth; }
  void SetAutoIndent(bool on) { fAutoIndent = on; }
  bool GetAutoIndent() const { return fAutoIndent; }
  void SetWordWrap(bool on);
  bool GetWordWrap() const { return fWordWrap; }

  // Geometry: a fixed-pitch font's line height, cell width and ascent, and
  // the view's rectangle.
  void SetMetrics(int32_t lineHeight, int32_t charWidth, int32_t ascent);
  int32_t LineHeight() const { return fLineHeight; }
  int32_t CharWidth() const { return fCharWidth; }
  void SetViewRect(const XGRect& r);
  const XGRect& GetViewRect() const { return fViewRect; }
  // Display column of an offset (tabs expanded) and the offset nearest a column of a line.
  int32_t ColumnOf(int32_t offset) const;
  int32_t OffsetAtColumn(int32_t line, int32_t column) const;
  // Widest line in pixels plus the margin; lines times line height.
  int32_t TextWidth() const;
  int32_t TextHeight() const { return LineCount() * fLineHeight; }

  // Scrolling: the first line shown and the first column shown.
  int32_t TopLine() const { return fTopLine; }
  int32_t LeftColumn() const { return fLeftColumn; }
  void ScrollTo(int32_t column, int32_t line);
  // The same from scroll bar positions (both in line-height units).
  void ScrollToUnits(int32_t h, int32_t v);
  // Scrolls by whole lines (negative: up), kept within the text; the caret stays.
  void ScrollLines(int32_t lines);
  // Lines that fit in the view (at least 1).
  int32_t RowsShown() const;
  // Scrolls so the caret's line and column are inside the view.
  void ShowCaret();
  XGEditScrollInfo ScrollInfo() const;

  // Mouse: a click places the caret (shift extends, a double click selects
  // the word); a drag extends the selection.
  bool MouseDown(XGPoint pt, int32_t flags);
  void MouseDrag(XGPoint pt);
  void MouseUp() { fDragging = false; }
  int32_t OffsetAtPoint(XGPoint pt) const;

  // Caret blinking and the target's highlight.
  void Blink() { fCaretOn = !fCaretOn; }
  bool CaretOn() const { return fCaretOn; }
  void SetActive(bool on) { fActive = on; }
  bool IsActive() const { return fActive; }

  // Draws the lines crossing the area, the selection and the caret.
  void Draw(XGDraw& draw, const XGRect& area) const;

  static constexpr int32_t kMargin = 4;

 private:
  bool Replace(int32_t start, int32_t end, std::string_view bytes);
  void KeepInText();
  // Rows of the text line [start, end) appended to the line table.
  void WrapTextLine(int32_t start, int32_t end, int32_t columns);
  // The column after a character that starts at column `col` (a tab runs
  // to the next tab stop).
  int32_t NextColumn(char c, int32_t col) const;
  // Columns a row may fill, or 0 without word wrap.
  int32_t WrapColumns() const;
  // The line table again after a change of the wrap geometry.
  void Rewrap();

  XGHandle* fText = nullptr;
  std::vector<int32_t> fLineStarts{0};
  std::vector<uint8_t> fSoftBreak{0};   // per row: it ends by wrapping, not at an LF
  std::vector<int32_t> fTextLineStarts{0};
  int32_t fAnchor = 0, fCaret = 0;
  int32_t fGoalColumn = -1;  // column kept by up/down moves
  int32_t fTabWidth = 8;
  bool fAutoIndent = false, fWordWrap = false, fReadOnly = false;
  int32_t fLineHeight = 13, fCharWidth = 7, fAscent = 10;
  XGRect fViewRect{0, 0, 400, 300};
  int32_t fTopLine = 0, fLeftColumn = 0;
  bool fDragging = false, fCaretOn = true, fActive = false;
};

}  // namespace yaaf
