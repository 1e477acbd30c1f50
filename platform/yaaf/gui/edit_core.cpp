// The text-editing engine: line table, selection, editing, find, go to
// line, scrolling and drawing over a byte buffer with LF line ends.
#include "platform/yaaf/gui/edit_core.h"

#include <algorithm>
#include <cctype>

namespace yaaf {

namespace {

// Edits and lays out a byte buffer in fixed-width cells, addressing text by byte offset.
// RecalcLines derives two tables: fTextLineStarts, one entry per LF-ended line, and fLineStarts,
// one per displayed row, of which word wrap may make more. Edits go through Replace, which writes
// the buffer and rebuilds both tables; movement, hit testing and drawing rely on them, so a text
// changed elsewhere needs RecalcLines. The selection lies between fAnchor, the end that stays, and
// fCaret, the end that moves. Replace and SetSelection do not scroll; MoveCaret, FindNext,
// GoToLine and MouseDrag finish with ShowCaret.
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
// The cast keeps bytes from 0x80 up from reaching tolower as negative values, for which it is
// undefined.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

// Without a text the view is empty, so readers such as RecalcLines need no null check. Do not hold
// a view across Replace, which rewrites the buffer.
std::string_view XGEditCore::View() const { return fText ? fText->View() : std::string_view{}; }

// Accepts null, which leaves one empty row. Selection and scroll position belong to the former
// text, so they are reset before the tables are rebuilt.
void XGEditCore::SetText(XGHandle* text) {
  fText = text;
  fAnchor = fCaret = 0;
  fTopLine = fLeftColumn = 0;
  fGoalColumn = -1;
  RecalcLines();
}

void XGEditCore::RecalcLines() {
  fLineStarts.clear();
  fSoftBreak.clear();
  fTextLineStarts.assign(1, 0);
  std::string_view t = View();
  const int32_t n = Length();
  const int32_t columns = WrapColumns();
  int32_t start = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && t[i] != '\n') continue;
    WrapTextLine(start, i, columns);
    if (i < n) fTextLineStarts.push_back(i + 1);
    start = i + 1;
  }
  KeepInText();
}

// Gives the columns that fit a row, or 0 for no wrapping. With 90 pixels between the margins and
// 8-pixel cells that is 11; a view narrower than one cell still gives 1.
int32_t XGEditCore::WrapColumns() const {
  return fWordWrap ? std::max(1, (fViewRect.Width() - 2 * kMargin) / fCharWidth) : 0;
}

// Adds the rows of one text line, where end is its LF or the end of the text. Both tables grow
// together, so a row has the same index in each. With 4 columns, "ab cde" breaks at offset 3 into
// "ab " and "cde", while "abcdefg" has no blank and breaks at 4.
void XGEditCore::WrapTextLine(int32_t start, int32_t end, int32_t columns) {
  fLineStarts.push_back(start);
  fSoftBreak.push_back(0);
  if (columns <= 0) return;
  std::string_view t = View();
  int32_t rowStart = start, col = 0, breakAfter = -1;
  for (int32_t p = start; p < end; ++p) {
    const char c = t[p];
    const bool blank = c == ' ' || c == '\t';
    int32_t next = NextColumn(c, col);
    // A blank past the edge hangs there; the next character that does not
    // fit starts a new row, after the last blank when the row has one.
    if (next > columns && !blank && p > rowStart) {
      const int32_t at = breakAfter > rowStart ? breakAfter : p;
      // Marks the row that just ended, so it must come before the new row's 0 is pushed.
      fSoftBreak.back() = 1;
      fLineStarts.push_back(at);
      fSoftBreak.push_back(0);
      rowStart = at;
      breakAfter = -1;
      col = 0;
      // Characters carried down are measured again from column 0. In "ab cde" with 4 columns the
      // overflow shows at d, when c already fills the first cell of the new row.
      for (int32_t q = at; q < p; ++q) col = NextColumn(t[q], col);
      next = NextColumn(c, col);
    }
    if (blank) breakAfter = p + 1;
    col = next;
  }
}

void XGEditCore::Rewrap() {
  // The top row keeps the character it starts with; the selection is held
  // as offsets and keeps its characters by itself.
  const int32_t topChar = LineStart(fTopLine);
  // This renumbers the rows, so the old top offset has to be read before it.
  RecalcLines();
  fTopLine = LineOf(topChar);
  if (fWordWrap) fLeftColumn = 0;
}

void XGEditCore::SetWordWrap(bool on) {
  if (on == fWordWrap) return;
  fWordWrap = on;
  Rewrap();
}

void XGEditCore::SetTabWidth(int32_t spaces) {
  // NextColumn divides by the tab width, so 0 must not get through.
  spaces = spaces < 1 ? 1 : spaces;
  if (spaces == fTabWidth) return;
  fTabWidth = spaces;
  // Without wrapping, rows start only after LFs, and a new tab width moves none of them.
  if (fWordWrap) Rewrap();
}

void XGEditCore::SetViewRect(const XGRect& r) {
  // True for a narrower view as well. A change of height alone leaves the rows as they are.
  const bool wider = r.Width() != fViewRect.Width();
  fViewRect = r;
  if (fWordWrap && wider) Rewrap();
}

int32_t XGEditCore::TextLineOf(int32_t offset) const {
  auto it = std::upper_bound(fTextLineStarts.begin(), fTextLineStarts.end(), offset);
  return static_cast<int32_t>(it - fTextLineStarts.begin()) - 1;
}

void XGEditCore::KeepInText() {
  const int32_t n = Length();
  fAnchor = std::clamp(fAnchor, 0, n);
  fCaret = std::clamp(fCaret, 0, n);
  fTopLine = std::clamp(fTopLine, 0, LineCount() - 1);
}

int32_t XGEditCore::LineStart(int32_t line) const {
  if (line <= 0) return 0;
  if (line >= LineCount()) return Length();
  return fLineStarts[line];
}

// A row closed by an LF ends before it. A wrapped row with a blank at its end stops before that
// blank, because LineOf counts the offset after it as the next row: in "ab cde" with 4 columns,
// row 0 ends at 2.
int32_t XGEditCore::LineEnd(int32_t line) const {
  if (line + 1 >= LineCount()) return Length();
  if (line < 0) line = 0;
  const int32_t next = fLineStarts[line + 1];
  if (!fSoftBreak[line]) return next - 1;
  const char last = View()[next - 1];
  return last == ' ' || last == '\t' ? next - 1 : next;
}

int32_t XGEditCore::LineOf(int32_t offset) const {
  auto it = std::upper_bound(fLineStarts.begin(), fLineStarts.end(), offset);
  return static_cast<int32_t>(it - fLineStarts.begin()) - 1;
}

// start may be greater than end; fCaret takes end either way, so a selection can run backwards.
void XGEditCore::SetSelection(int32_t start, int32_t end) {
  const int32_t n = Length();
  fAnchor = std::clamp(start, 0, n);
  fCaret = std::clamp(end, 0, n);
  fGoalColumn = -1;
}

std::string XGEditCore::SelectedText() const { return std::string(View().substr(SelStart(), SelEnd() - SelStart())); }

// Expects 0 <= start <= end <= Length(). Returns false when nothing is to be changed, which also
// covers replacing an empty selection with nothing.
bool XGEditCore::Replace(int32_t start, int32_t end, std::string_view bytes) {
  if (!IsEditable()) return false;
  if (start == end && bytes.empty()) return false;
  // The new text is built in a copy, since View() looks into the buffer that SetBytes rewrites.
  // Selection and tables change only after SetBytes succeeds.
  std::string t(View());
  t.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), bytes);
  if (!fText->SetBytes(t)) return false;
  fAnchor = fCaret = start + static_cast<int32_t>(bytes.size());
  fGoalColumn = -1;
  RecalcLines();
  return true;
}

bool XGEditCore::ReplaceSelection(std::string_view bytes) { return Replace(SelStart(), SelEnd(), bytes); }

bool XGEditCore::TypeChar(char c) {
  if (!IsEditable()) return false;
  // Code 8 is backspace: it removes the selection if there is one, otherwise the byte before the
  // caret.
  if (c == 8) {
    if (HasSelection()) return ReplaceSelection({});
    if (fCaret == 0) return false;
    return Replace(fCaret - 1, fCaret, {});
  }
  if (c == 13 || c == 10) {
    std::string insert = "\n";
    if (fAutoIndent) {
      std::string_view t = View();
      // Starts from the text line, not the wrapped row, so later rows pass on the line's own
      // indent. Copying stops at the selection start: in "    ab" with the caret at 2, two spaces
      // are repeated.
      int32_t p = fTextLineStarts[TextLineOf(SelStart())];
      while (p < SelStart() && (t[p] == ' ' || t[p] == '\t')) insert += t[p++];
    }
    return ReplaceSelection(insert);
  }
  return ReplaceSelection(std::string_view(&c, 1));
}

bool XGEditCore::DeleteForward() {
  if (!IsEditable()) return false;
  if (HasSelection()) return ReplaceSelection({});
  if (fCaret >= Length()) return false;
  return Replace(fCaret, fCaret + 1, {});
}

bool XGEditCore::Cut() {
  if (!HasSelection() || !IsEditable()) return false;
  // The clipboard is filled first, while the selected bytes still exist.
  Copy();
  return ReplaceSelection({});
}

void XGEditCore::Copy() const {
  if (HasSelection()) XGClipboardSetText(SelectedText());
}

bool XGEditCore::Paste() {
  if (!IsEditable()) return false;
  std::string clip = XGClipboardGetText();
  // The buffer keeps single LF line ends whatever the clipboard holds.
  std::string text;
  text.reserve(clip.size());
  for (size_t i = 0; i < clip.size(); ++i) {
    if (clip[i] == '\r') {
      text += '\n';
      // Skips the LF of a CR LF pair, since the CR has already produced one: "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < clip.size() && clip[i + 1] == '\n') ++i;
    } else {
      text += clip[i];
    }
  }
  return ReplaceSelection(text);
}

void XGEditCore::MoveCaret(Direction dir, bool extend) {
  int32_t caret = fCaret;
  switch (dir) {
    case kLeft:
      // Without extend, a left or right move collapses the selection to its edge on that side
      // instead of stepping one byte.
      if (!extend && HasSelection()) caret = SelStart();
      else if (caret > 0) --caret;
      fGoalColumn = -1;
      break;
    case kRight:
      if (!extend && HasSelection()) caret = SelEnd();
      else if (caret < Length()) ++caret;
      fGoalColumn = -1;
      break;
    case kLineStart:
      caret = LineStart(LineOf(caret));
      fGoalColumn = -1;
      break;
    case kLineEnd:
      caret = LineEnd(LineOf(caret));
      fGoalColumn = -1;
      break;
    case kTextStart:
    case kTextEnd:
      caret = dir == kTextStart ? 0 : Length();
      fGoalColumn = -1;
      break;
    case kUp:
    case kDown:
    case kPageUp:
    case kPageDown: {
      int32_t line = LineOf(caret);
      // Taken on the first vertical move and kept for the next ones, so a caret at column 10 that
      // crosses a 3-column row returns to column 10 on a longer one. The other moves reset it to
      // -1.
      if (fGoalColumn < 0) fGoalColumn = ColumnOf(caret);
      const int32_t step = dir == kUp || dir == kDown ? 1 : RowsShown();
      const int32_t target = dir == kUp || dir == kPageUp ? line - step : line + step;
      // A page move takes the view along, so the caret keeps its place in it.
      if (step > 1) ScrollLines(target - line);
      // Moving above the first row goes to the start of the text, and below the last row to its
      // end.
      if (target < 0) caret = 0;
      else if (target >= LineCount()) caret = Length();
      else caret = OffsetAtColumn(target, fGoalColumn);
      break;
    }
  }
  int32_t goal = fGoalColumn;
  if (extend) {
    fCaret = caret;
  } else {
    fAnchor = fCaret = caret;
  }
  fGoalColumn = goal;
  ShowCaret();
}

// Searches from the selection's end onward, then again from the start of the text. The second pass
// leaves out a match ending at the selection's end, so the one just found is not returned again.
// In "ab ab" with 0 to 2 selected, "ab" is found at 3; with 3 to 5 selected, at 0.
int32_t XGEditCore::FindPosition(std::string_view find, bool caseSensitive, bool wholeWord) const {
  std::string_view t = View();
  const int32_t L = Length();
  const int32_t F = static_cast<int32_t>(find.size());
  const int32_t E = SelEnd();
  if (F == 0) return -1;
  auto matches = [&](int32_t p) {
    // Only letters and digits join words, so an underscore or either end of the text counts as a
    // word edge.
    if (wholeWord && p > 0 && IsAlnum(t[p - 1])) return false;
    for (int32_t i = 0; i < F; ++i) {
      char a = t[p + i], b = find[i];
      if (caseSensitive ? a != b : Lower(a) != Lower(b)) return false;
    }
    if (wholeWord && p + F < L && IsAlnum(t[p + F])) return false;
    return true;
  };
  for (int32_t p = E; p + F <= L; ++p)
    if (matches(p)) return p;
  for (int32_t p = 0; p < E - F; ++p)
    if (matches(p)) return p;
  return -1;
}

bool XGEditCore::FindNext(std::string_view find, bool caseSensitive, bool wholeWord) {
  int32_t p = FindPosition(find, caseSensitive, wholeWord);
  if (p < 0) return false;
  SetSelection(p, p + static_cast<int32_t>(find.size()));
  ShowCaret();
  return true;
}

// Counts text lines from 0, whatever the wrapping. A negative number gives the first line, and one
// beyond the last puts the caret at the end of the text.
void XGEditCore::GoToLine(int64_t line) {
  if (line < 0) line = 0;
  if (line >= TextLineCount()) {
    SetSelection(Length(), Length());
  } else {
    // The line's characters without its line end, so that End, or a typed
    // character, stays on the line.
    const int32_t l = static_cast<int32_t>(line);
    const int32_t start = fTextLineStarts[l];
    int32_t end = l + 1 < TextLineCount() ? fTextLineStarts[l + 1] - 1 : Length();
    if (end > start && View()[static_cast<size_t>(end - 1)] == '\r') --end;
    SetSelection(start, end);
  }
  ShowCaret();
}

void XGEditCore::SetMetrics(int32_t lineHeight, int32_t charWidth, int32_t ascent) {
  // Line height and cell width are divisors in the layout code, hence the lower limit of 1.
  fLineHeight = std::max(1, lineHeight);
  const int32_t oldWidth = fCharWidth;
  fCharWidth = std::max(1, charWidth);
  fAscent = std::max(0, ascent);
  if (fWordWrap && fCharWidth != oldWidth) Rewrap();
}

int32_t XGEditCore::NextColumn(char c, int32_t col) const {
  // A tab runs to the next multiple of the tab width, by at least one column: at width 4, column 5
  // gives 8 and column 8 gives 12.
  return c == '\t' ? (col / fTabWidth + 1) * fTabWidth : col + 1;
}

int32_t XGEditCore::ColumnOf(int32_t offset) const {
  std::string_view t = View();
  int32_t col = 0;
  for (int32_t p = LineStart(LineOf(offset)); p < offset && p < Length(); ++p)
    col = NextColumn(t[p], col);
  return col;
}

// Walks the row cell by cell, since a tab spans several. For a tab over columns 0 to 4, column 1
// gives the offset before it and column 2, the middle, the one after it. A column past the row
// gives its end.
int32_t XGEditCore::OffsetAtColumn(int32_t line, int32_t column) const {
  std::string_view t = View();
  int32_t col = 0;
  int32_t p = LineStart(line);
  const int32_t end = LineEnd(line);
  while (p < end) {
    int32_t next = NextColumn(t[p], col);
    // The nearer cell boundary wins.
    if (next > column) return (column - col) * 2 < next - col ? p : p + 1;
    col = next;
    ++p;
  }
  return end;
}

int32_t XGEditCore::TextWidth() const {
  if (fWordWrap) return fViewRect.Width();  // wrapped rows never reach past the view
  int32_t widest = 0;
  // Measures each row from its start, so the whole text is read on each unwrapped call.
  for (int32_t l = 0; l < LineCount(); ++l) widest = std::max(widest, ColumnOf(LineEnd(l)));
  return widest * fCharWidth + 2 * kMargin;
}

void XGEditCore::ScrollTo(int32_t column, int32_t line) {
  fLeftColumn = fWordWrap ? 0 : std::max(0, column);
  fTopLine = std::clamp(line, 0, LineCount() - 1);
}

// At 16 pixels a line and 8 a cell, 3 horizontal units become column 6, which ScrollInfo reports
// as 3 again. The vertical value is already a row number.
void XGEditCore::ScrollToUnits(int32_t h, int32_t v) {
  // Both scroll bars step by the line height; columns are whole cells.
  ScrollTo(std::max(0, h) * fLineHeight / fCharWidth, v);
}

int32_t XGEditCore::RowsShown() const { return std::max(1, fViewRect.Height() / fLineHeight); }

void XGEditCore::ScrollLines(int32_t lines) {
  const int32_t last = std::max(0, LineCount() - RowsShown());
  // The upper limit is the last full page, or the present top row if that is further down, so
  // scrolling down never jumps back. With 100 rows, 20 shown and the top at 90, a step of 5 stays
  // at 90.
  fTopLine = std::clamp(fTopLine + lines, 0, std::max(last, std::min(fTopLine, LineCount() - 1)));
}

// Scrolls by the least that brings the caret into view. With 20 rows shown from row 0, a caret on
// row 25 makes row 6 the top and lands on the last row shown.
void XGEditCore::ShowCaret() {
  const int32_t rows = RowsShown();
  const int32_t cols = std::max(1, (fViewRect.Width() - 2 * kMargin) / fCharWidth);
  const int32_t line = LineOf(fCaret);
  if (line < fTopLine) fTopLine = line;
  else if (line >= fTopLine + rows) fTopLine = line - rows + 1;
  if (fWordWrap) {
    fLeftColumn = 0;
    return;
  }
  const int32_t col = ColumnOf(fCaret);
  if (col < fLeftColumn) fLeftColumn = col;
  else if (col >= fLeftColumn + cols) fLeftColumn = col - cols + 1;
}

XGEditScrollInfo XGEditCore::ScrollInfo() const {
  XGEditScrollInfo s;
  s.unit = fLineHeight;
  const int32_t w = fViewRect.Width(), h = fViewRect.Height();
  s.pageH = std::max(1, w / s.unit);
  s.pageV = std::max(1, h / s.unit);
  // Rounds up so that a last partial unit can be reached: 1270 hidden pixels at 16 a unit give 80.
  // Text that fits gives 0.
  auto ceilDiv = [](int32_t a, int32_t b) { return a <= 0 ? 0 : (a + b - 1) / b; };
  s.limitH = ceilDiv(TextWidth() - w, s.unit);
  s.limitV = ceilDiv(TextHeight() - h, s.unit);
  s.posH = fLeftColumn * fCharWidth / s.unit;
  s.posV = fTopLine;
  return s;
}

int32_t XGEditCore::OffsetAtPoint(XGPoint pt) const {
  int32_t line = fTopLine + (pt.v - fViewRect.top) / fLineHeight;
  // Division rounds toward zero, so a point 5 pixels above the view would count as the top row.
  // Taking the row above lets MouseDrag scroll up one row per call.
  if (pt.v < fViewRect.top) line = fTopLine - 1;
  if (line < 0) return 0;
  if (line >= LineCount()) return Length();
  const int32_t x = pt.h - fViewRect.left - kMargin;
  // Rounds to the nearest cell edge: with 8-pixel cells, x = 11 gives 1 and x = 12 gives 2.
  const int32_t column = fLeftColumn + (x < 0 ? 0 : (2 * x + fCharWidth) / (2 * fCharWidth));
  return OffsetAtColumn(line, column);
}

bool XGEditCore::MouseDown(XGPoint pt, int32_t flags) {
  if (!fText) return false;
  const int32_t at = OffsetAtPoint(pt);
  // Tested before shift, so it wins when both flags are set. With no letter or digit on either
  // side of the point, the selection is empty.
  if (flags & 0x1000) {  // double click: the word under the point
    std::string_view t = View();
    int32_t a = at, b = at;
    while (a > 0 && IsAlnum(t[a - 1])) --a;
    while (b < Length() && IsAlnum(t[b])) ++b;
    SetSelection(a, b);
  } else if (flags & 1) {  // shift: extend
    fCaret = at;
  } else {
    SetSelection(at, at);
  }
  fDragging = true;
  return true;
}

void XGEditCore::MouseDrag(XGPoint pt) {
  if (!fDragging) return;
  // fAnchor stays where MouseDown left it, so the selection stretches to the pointer.
  fCaret = OffsetAtPoint(pt);
  ShowCaret();
}

void XGEditCore::Draw(XGDraw& draw, const XGRect& area) const {
  draw.SetBackColor(kWhite);
  draw.EraseRect(area);
  if (!fText) return;
  std::string_view t = View();
  const int32_t first = fTopLine + std::max(0, (area.top - fViewRect.top) / fLineHeight);
  // Rounded up, so a row cut by the area's lower edge is drawn too.
  const int32_t last = fTopLine + (area.bottom - fViewRect.top + fLineHeight - 1) / fLineHeight;
  const int32_t x0 = fViewRect.left + kMargin - fLeftColumn * fCharWidth;
  for (int32_t l = first; l < LineCount() && l <= last; ++l) {
    const int32_t y = fViewRect.top + (l - fTopLine) * fLineHeight;
    const int32_t start = LineStart(l), end = LineEnd(l);
    // Selection highlight: the part of the selection on this line (and its line end).
    if (fActive && HasSelection() && SelStart() <= end && SelEnd() > start) {
      const int32_t a = std::max(SelStart(), start), b = std::min(SelEnd(), end);
      int32_t right = x0 + ColumnOf(b) * fCharWidth;
      // One extra cell stands for the line end, so an empty row inside the selection still shows.
      if (SelEnd() > end) right += fCharWidth;
      draw.SetForeColor(0xFFD8B0);
      draw.FillRect({x0 + ColumnOf(a) * fCharWidth, y, right, y + fLineHeight});
    }
    // Each character in its own cell, so the text lines up with the caret
    // and the selection whatever the font's own advance; only the cells in
    // the area are drawn.
    draw.SetForeColor(kBlack);
    const int32_t lastCol = fLeftColumn + (area.right - fViewRect.left) / fCharWidth + 1;
    int32_t col = 0;
    for (int32_t p = start; p < end && col <= lastCol; ++p) {
      const char c = t[p];
      // Blanks advance the column but need no glyph.
      if (c != '\t' && c != ' ' && col >= fLeftColumn - 1)
        draw.DrawText(x0 + col * fCharWidth, y + fAscent, std::string(1, c));
      col = NextColumn(c, col);
    }
  }
  if (fActive && fCaretOn && !HasSelection()) {
    const int32_t line = LineOf(fCaret);
    const int32_t x = x0 + ColumnOf(fCaret) * fCharWidth;
    const int32_t y = fViewRect.top + (line - fTopLine) * fLineHeight;
    draw.SetForeColor(kBlack);
    draw.MoveTo(x, y);
    draw.LineTo(x, y + fLineHeight - 1);
  }
}

}  // namespace yaaf
