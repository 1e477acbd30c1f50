// The deck reader: netlist text to a list of DeckLine cards, with continuation
// lines joined, comments dropped, text lower-cased, and ".include" files,
// ".lib" sections and piecewise-linear data files read in place.
#include "input/deck.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prefs/preferences.h"
#include "input/include_files.h"
#include "kernel/memory.h"

namespace {

// Netlist-syntax preferences, copied once per read.
std::string StringPref(const char* key) {
  char value[kStringPrefValueMax + 1];
  if (!copy_string_pref(key, value, sizeof value)) return {};
  return value;
}
std::string netlist_line_comment_chars() { return StringPref("LineCom"); }
std::string netlist_inline_comment_chars() { return StringPref("InLinCom"); }
bool netlist_case_sensitive() { return gCaseSensitive.load() != 0; }

// Running out of memory while reading unwinds to the public entry point,
// which keeps what was read and reports the failure.
struct OutOfMemory {};

bool IsControl(int c) { return (c >= 0 && c < 0x20) || c == 0x7F; }
bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void LowerInPlace(char* text) {
  for (; *text; ++text) *text = LowerAscii(*text);
}

// Lower-cases the text; when that changes it, original gets the text as it
// was and the answer is true (original is left alone otherwise).
bool LowerKeepingOriginal(char* text, std::string& original) {
  char* p = text;
  while (*p && !(*p >= 'A' && *p <= 'Z')) ++p;
  if (*p == '\0') return false;
  original.assign(text);
  LowerInPlace(p);
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Position of word (lower case) in text[from, end) compared lower-cased, or npos.
std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  if (word.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && LowerAscii(text[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string_view::npos;
}

// Owns a checked_alloc block until released.
struct TextGuard {
  char* p = nullptr;
  explicit TextGuard(char* text) : p(text) {}
  ~TextGuard() { checked_free(p); }
  char* release() {
    char* t = p;
    p = nullptr;
    return t;
  }
  TextGuard(const TextGuard&) = delete;
  TextGuard& operator=(const TextGuard&) = delete;
};

// A growing text in a checked_alloc block (capacity doubles).
class TextBuilder {
 public:
  TextBuilder() = default;
  ~TextBuilder() { checked_free(fText); }
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;

  void Append(const char* text, std::size_t n) {
    Reserve(fLength + n + 1);
    std::memcpy(fText + fLength, text, n);
    fLength += n;
    fText[fLength] = '\0';
  }
  void Append(std::string_view text) { Append(text.data(), text.size()); }
  void Push(char c) { Append(&c, 1); }
  std::size_t Length() const { return fLength; }
  char* Data() { return fText; }
  void Truncate(std::size_t n) {
    if (n >= fLength) return;
    fLength = n;
    fText[n] = '\0';
  }
  // The text in a block of exactly its length; the builder is left empty.
  char* Release() {
    if (fText == nullptr) Reserve(1);
    char* t = static_cast<char*>(checked_realloc(fText, fLength + 1));
    if (t == nullptr) throw OutOfMemory{};
    fText = nullptr;
    fLength = fCapacity = 0;
    return t;
  }

 private:
  void Reserve(std::size_t need) {
    if (need <= fCapacity) return;
    std::size_t cap = fCapacity == 0 ? 32 : fCapacity;
    while (cap < need) cap *= 2;
    char* t = static_cast<char*>(fText == nullptr ? checked_alloc(cap) : checked_realloc(fText, cap));
    if (t == nullptr) throw OutOfMemory{};
    fText = t;
    fCapacity = cap;
  }
  char* fText = nullptr;
  std::size_t fLength = 0;
  std::size_t fCapacity = 0;
};

// The records of a deck being read: its cards, and the texts of its lines by
// size in steps of 8 bytes, each kind packed side by side in pooled chunks
// rather than each a heap block of its own. A million-card deck then costs
// no heap header and rounding per card and per text, and a record is taken
// at a fraction of a heap allocation's cost. They are ordinary blocks to
// everything else: checked_free frees one, checked_realloc moves one.
class DeckPool {
 public:
  DeckLine* Card() {
    void* r = pooled_record_alloc(fNewestCard, sizeof(DeckLine), 8);
    if (r == nullptr) throw OutOfMemory{};
    fNewestCard = r;
    return static_cast<DeckLine*>(r);
  }
  // Room for `bytes` bytes of text (its zero included); a long text gets a
  // heap block.
  char* Text(std::size_t bytes) {
    const std::size_t step = (bytes + 7) / 8;
    void* r = step < kSteps ? pooled_record_alloc(fNewestText[step], step * 8, 8) : checked_alloc_unzeroed(bytes);
    if (r == nullptr) throw OutOfMemory{};
    if (step < kSteps) fNewestText[step] = r;
    return static_cast<char*>(r);
  }

 private:
  static constexpr std::size_t kSteps = 17;  // texts up to 128 bytes
  const void* fNewestCard = nullptr;
  const void* fNewestText[kSteps] = {};
};

char* CopyText(std::string_view text, DeckPool* pool = nullptr) {
  // Every byte is written: no zero fill.
  char* t = pool != nullptr ? pool->Text(text.size() + 1) : static_cast<char*>(checked_alloc_unzeroed(text.size() + 1));
  if (t == nullptr) throw OutOfMemory{};
  if (!text.empty()) std::memcpy(t, text.data(), text.size());
  t[text.size()] = '\0';
  return t;
}

// The bytes the stream holds read ahead in its buffer, [*begin, *end),
// consumed by ConsumeBuffered. With the C library's published buffer fields
// the line reader scans a run of characters in a tight loop instead of
// taking them one call at a time; elsewhere the run is always empty and
// every character comes through getc_unlocked.
#if defined(__GLIBC__)
inline void BufferedBytes(std::FILE* stream, const unsigned char** begin, const unsigned char** end) {
  *begin = reinterpret_cast<const unsigned char*>(stream->_IO_read_ptr);
  *end = reinterpret_cast<const unsigned char*>(stream->_IO_read_end);
  if (*begin > *end) *end = *begin;
}
inline void ConsumeBuffered(std::FILE* stream, const unsigned char* upTo) {
  stream->_IO_read_ptr = reinterpret_cast<char*>(const_cast<unsigned char*>(upTo));
}
#else
inline void BufferedBytes(std::FILE*, const unsigned char** begin, const unsigned char** end) {
  *begin = *end = nullptr;
}
inline void ConsumeBuffered(std::FILE*, const unsigned char*) {}
#endif

// A character kept as it is wherever it stands in a line: printable, not a
// blank (nor DEL).
inline bool IsPlain(unsigned char c) { return c > ' ' && c != 0x7F; }

// Line reader; throws OutOfMemory.
char* ReadLine(std::FILE* stream, bool squeeze, DeckPool* pool = nullptr) {
  // The characters gather in a buffer kept from line to line, and the line
  // gets one block of its length: a deck of a million cards then costs a
  // million allocations, not two or three each. The stream is locked once
  // for the line rather than once for each character, and the runs of
  // plain characters are copied straight from the stream's buffer.
  thread_local std::vector<char> buffer;
  std::size_t n = 0;
  bool readAny = false;
  ::flockfile(stream);
  struct Unlock {
    std::FILE* s;
    ~Unlock() { ::funlockfile(s); }
  } unlock{stream};
  try {
    char* kept = buffer.data();
    std::size_t room = buffer.size();
    bool lastBlank = true;  // no blank is kept at the start of a squeezed line
    const auto makeRoom = [&kept, &room, &n](std::size_t more) {
      if (n + more <= room) return;
      std::size_t size = room == 0 ? 256 : 2 * room;
      while (size < n + more) size *= 2;
      buffer.resize(size);
      kept = buffer.data();
      room = buffer.size();
    };
    for (;;) {
      const unsigned char* p = nullptr;
      const unsigned char* end = nullptr;
      BufferedBytes(stream, &p, &end);
      int c;
      if (p != end) {
        // The buffered characters up to a line end or a control character,
        // in one loop: room is made for all of them at once.
        readAny = true;
        makeRoom(static_cast<std::size_t>(end - p));
        char* out = kept + n;
        const unsigned char* q = p;
        for (; q != end; ++q) {
          const unsigned char b = *q;
          if (IsPlain(b)) {
            *out++ = static_cast<char>(b);
            lastBlank = false;
          } else if (b == ' ' || b == '\t') {
            if (squeeze && lastBlank) continue;
            *out++ = static_cast<char>(b);
            lastBlank = true;
          } else {
            break;
          }
        }
        n = static_cast<std::size_t>(out - kept);
        if (q == end) {
          ConsumeBuffered(stream, q);
          continue;
        }
        c = *q;
        ConsumeBuffered(stream, q + 1);
      } else {
        c = getc_unlocked(stream);
        if (c == EOF) break;
        readAny = true;
        if (IsPlain(static_cast<unsigned char>(c))) {
          makeRoom(1);
          kept[n++] = static_cast<char>(c);
          lastBlank = false;
          continue;
        }
      }
      if (c == '\n' || c == '\r') {
        // "\n\r" and "\r\n" are one line end: the next character is taken
        // too when it completes the pair.
        const int other = c == '\n' ? '\r' : '\n';
        BufferedBytes(stream, &p, &end);
        if (p != end) {
          if (*p == other) ConsumeBuffered(stream, p + 1);
        } else {
          int d = getc_unlocked(stream);
          if (d != EOF && d != other) std::ungetc(d, stream);
        }
        break;
      }
      if (c != '\t' && IsControl(c)) continue;
      const bool blank = c == ' ' || c == '\t';
      if (squeeze && blank && lastBlank) continue;
      lastBlank = blank;
      makeRoom(1);
      kept[n++] = static_cast<char>(c);
    }
  } catch (const std::bad_alloc&) {
    throw OutOfMemory{};
  }
  if (!readAny) return nullptr;
  if (squeeze)
    while (n > 0 && IsWhite(static_cast<unsigned char>(buffer[n - 1]))) --n;
  return CopyText(std::string_view(buffer.data(), n), pool);
}

// Appends to an owned text; on failure the old block stays with its owner.
void AppendText(char*& text, std::string_view add) {
  std::size_t len = text ? std::strlen(text) : 0;
  char* t = static_cast<char*>(text ? checked_realloc(text, len + add.size() + 1) : checked_alloc(add.size() + 1));
  if (t == nullptr) throw OutOfMemory{};
  std::memcpy(t + len, add.data(), add.size());
  t[len + add.size()] = '\0';
  text = t;
}

// Appends the continuation lines ("+") of a card one after another: the
// text's length and room are kept from one line to the next, and the room
// grows by doubling, so a card of many lines (a long piecewise-linear table)
// is read in time linear in its length rather than measured and copied
// again at every line. Forget() whenever anything else may have touched the
// text (or another text may have taken its address).
class CardGrowth {
 public:
  void Forget() { fText = nullptr; }
  void Append(char*& text, std::string_view add) {
    if (text == nullptr || text != fText) {
      fLength = text ? std::strlen(text) : 0;
      fRoom = fLength + 1;
    }
    const std::size_t need = fLength + add.size() + 1;
    if (need > fRoom) {
      const std::size_t room = std::max(need, 2 * fRoom);
      char* t = static_cast<char*>(text ? checked_realloc(text, room) : checked_alloc(room));
      if (t == nullptr) throw OutOfMemory{};
      text = t;
      fRoom = room;
    }
    std::memcpy(text + fLength, add.data(), add.size());
    fLength += add.size();
    text[fLength] = '\0';
    fText = text;
  }

 private:
  const char* fText = nullptr;
  std::size_t fLength = 0;
  std::size_t fRoom = 0;
};

DeckLine* NewCard(char* text, std::uint32_t lineNumber, DeckLine* origin, DeckPool& pool) {
  DeckLine* card = pool.Card();
  *card = DeckLine{lineNumber, 0, text, nullptr, nullptr, origin};
  return card;
}

std::string Format(const char* format, std::string_view arg) {
  std::string a(arg);
  int n = std::snprintf(nullptr, 0, format, a.c_str());
  if (n < 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, a.c_str());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Closes an include stream however its reading ends.
struct IncludeGuard {
  std::FILE* f;
  ~IncludeGuard() { close_include_file(f); }
};

enum class Section { kWhole, kSearching, kInside, kDone };
enum class Continuation { kNone, kRaw, kSqueezed };

const char kInteractiveHeader[] = "*********  From Interactive Analysis Field ************";

class DeckReader {
 public:
  explicit DeckReader(int& readError)
      : fReadError(readError),
        fLineComments(netlist_line_comment_chars()),
        fInlineComments(netlist_inline_comment_chars()),
        fCaseSensitive(netlist_case_sensitive()) {
    for (unsigned char c : fLineComments) fStartsComment[c] = true;
  }

  // Reads the cards of one stream after `last` (the title or the including
  // card); new cards get `origin`. The line counter starts at firstLine.
  // Returns the number of the stream's last line read.
  std::uint32_t ReadStream(std::FILE* stream, DeckLine* origin, const char* section, std::uint32_t firstLine);

  DeckLine* fLast = nullptr;  // last card of the deck so far
  DeckPool fPool;             // the deck's cards and line texts

 private:
  bool IsCardSeparator(char c) const {
    return c == ' ' || c == '\t' || (c != '\0' && std::strchr(fInlineComments.c_str(), c) != nullptr);
  }
  // The text starts with the keyword as a whole word (case ignored).
  bool KeywordIs(const char* text, std::string_view keyword) const {
    if (!StartsWithNoCase(text, keyword)) return false;
    char after = text[keyword.size()];
    return after == '\0' || IsCardSeparator(after);
  }
  // [begin, end) of the n-th token (0-based) of text cut at card separators.
  bool Token(std::string_view text, int n, std::size_t& begin, std::size_t& end) const {
    std::size_t i = 0;
    for (int k = 0;; ++k) {
      while (i < text.size() && IsCardSeparator(text[i])) ++i;
      if (i >= text.size()) return false;
      begin = i;
      while (i < text.size() && !IsCardSeparator(text[i])) ++i;
      end = i;
      if (k == n) return true;
    }
  }

  void AddMessage(DeckLine* card, const std::string& message) {
    if (!deck_add_message(card, message.c_str(), true)) throw OutOfMemory{};
    fReadError = DECK_ERROR;
  }

  Continuation ExamineBackslash(DeckLine* card, std::string& raw);
  // Handles a complete card; false when it was ".end" (stop this stream).
  bool FinishCard(DeckLine* card, std::string_view raw);
  void ReadIncludedFile(DeckLine* card, const std::string& path, const char* section, bool isLib);
  void ReadPwlFile(DeckLine* card, std::string_view raw);

  int& fReadError;
  std::string fLineComments;
  std::string fInlineComments;
  bool fStartsComment[256] = {};  // the line comment characters, as a table (tested on every line)
  bool fCaseSensitive;
};

Continuation DeckReader::ExamineBackslash(DeckLine* card, std::string& raw) {
  char* text = card->text;
  char* bs = std::strchr(text, '\\');
  if (bs == nullptr) return Continuation::kNone;
  std::size_t pos = static_cast<std::size_t>(bs - text);
  if (bs[1] == '\0') {
    text[pos] = '\0';
    raw.resize(pos);
    return Continuation::kRaw;
  }
  if (bs[1] == '\\' && bs[2] == '\0') {
    std::size_t cut = pos;
    while (cut > 0 && IsWhite(static_cast<unsigned char>(text[cut - 1]))) --cut;
    text[cut] = '\0';
    raw.resize(cut);
    return Continuation::kSqueezed;
  }
  return Continuation::kNone;
}

std::uint32_t DeckReader::ReadStream(std::FILE* stream, DeckLine* origin, const char* section,
                                     std::uint32_t firstLine) {
  std::string sectionName;
  Section state = Section::kWhole;
  if (section != nullptr) {
    sectionName = section;
    if (!fCaseSensitive) LowerInPlace(sectionName.data());
    state = Section::kSearching;
  }
  std::uint32_t lineNumber = firstLine;
  Continuation pending = Continuation::kNone;
  DeckLine* building = nullptr;  // card waiting for its backslash continuation
  std::string raw;               // building's text as written (before lower-casing)
  std::string rawLine;           // kept from line to line, so its room is reused
  CardGrowth growth;             // the last card's text while "+" lines are appended to it

  for (;;) {
    TextGuard line(ReadLine(stream, pending != Continuation::kRaw, &fPool));
    if (line.p == nullptr) break;
    ++lineNumber;
    if (line.p[0] != '+') growth.Forget();
    // The line as written: a copy only when lower-casing changes it (the
    // line itself otherwise, valid while the line's text is).
    std::string_view rawOfLine;
    if (!fCaseSensitive && LowerKeepingOriginal(line.p, rawLine)) {
      rawOfLine = rawLine;
    } else {
      rawOfLine = line.p;
    }

    if (state == Section::kSearching) {
      std::size_t b, e;
      if (StartsWithNoCase(line.p, ".lib") && Token(line.p, 1, b, e) &&
          std::string_view(line.p + b, e - b) == sectionName)
        state = Section::kInside;
      continue;
    }
    if (state == Section::kInside && StartsWithNoCase(line.p, ".endl")) {
      state = Section::kDone;
      continue;
    }
    if (state == Section::kDone) break;  // nothing further is taken from this stream

    if (line.p[0] == '\0' || fStartsComment[static_cast<unsigned char>(line.p[0])]) {
      if (pending == Continuation::kNone) continue;
      pending = Continuation::kNone;
      if (!FinishCard(building, raw)) return lineNumber;
      continue;
    }
    if (line.p[0] == '+') {
      line.p[0] = ' ';
      growth.Append(fLast->text, line.p);
      if (pending == Continuation::kNone) continue;
      growth.Forget();
      if (rawOfLine.data() == rawLine.data()) rawLine[0] = ' ';
      raw += rawOfLine;
      pending = Continuation::kNone;
      if (!FinishCard(building, raw)) return lineNumber;
      continue;
    }
    if (pending != Continuation::kNone) {
      AppendText(building->text, line.p);
      raw += rawOfLine;
    } else {
      DeckLine* card = NewCard(line.p, lineNumber, origin, fPool);
      line.release();
      fLast->next = card;
      fLast = card;
      building = card;
      // A card without a backslash is complete: finished with the line as
      // written, without a copy of it.
      if (std::strchr(card->text, '\\') == nullptr) {
        if (!FinishCard(card, rawOfLine)) return lineNumber;
        continue;
      }
      raw.assign(rawOfLine);
    }
    pending = ExamineBackslash(building, raw);
    if (pending != Continuation::kNone) continue;
    if (!FinishCard(building, raw)) return lineNumber;
  }
  if (pending != Continuation::kNone) (void)FinishCard(building, raw);
  return lineNumber;
}

bool DeckReader::FinishCard(DeckLine* card, std::string_view rawText) {
  char* text = card->text;
  // The card as written; it only differs from the text by letter case.
  std::string lowered;
  const std::string_view raw =
      rawText.data() == text || rawText.size() == std::strlen(text) ? rawText : std::string_view(lowered = text);
  if (text[0] == '.') {
    if (StartsWithNoCase(text, ".end")) {
      char after = text[4];
      if (after == '\0' || after == ' ' || after == '\t' || std::strchr(fInlineComments.c_str(), after) != nullptr) {
        text[0] = '*';
        return false;
      }
    }
    if (KeywordIs(text, ".include")) {
      // The path is the rest of the card (blanks included) up to a line end,
      // tab, vertical tab or ";", as written on the card.
      std::size_t p = std::strlen(".include");
      while (p < raw.size() && (raw[p] == ' ' || raw[p] == '\t')) ++p;
      std::size_t end = raw.find_first_of("\n\r\t\v;", p);
      if (end == std::string_view::npos) end = raw.size();
      std::string path(raw.substr(p, end - p));
      if (path.empty()) {
        AddMessage(card, "Error: .include filename missing\n");
        return true;
      }
      ReadIncludedFile(card, path, nullptr, false);
      return true;
    }
    if (KeywordIs(text, ".lib")) {
      std::size_t b, e;
      if (!Token(text, 1, b, e)) {
        AddMessage(card, "Error: .lib filename missing\n");
        return true;
      }
      std::string path(raw.substr(b, e - b));
      std::string_view rest(text + e);
      std::size_t sb = rest.find_first_not_of(" \n\r\t\v;");
      std::string sectionName;
      if (sb != std::string_view::npos) {
        std::size_t se = rest.find_first_of(" \n\r\t\v;", sb);
        sectionName = std::string(rest.substr(sb, se == std::string_view::npos ? std::string_view::npos : se - sb));
      }
      ReadIncludedFile(card, path, sectionName.empty() ? nullptr : sectionName.c_str(), true);
      return true;
    }
    return true;
  }
  char first = LowerAscii(text[0]);
  if (first == 'v' || first == 'i') ReadPwlFile(card, raw);
  return true;
}

void DeckReader::ReadIncludedFile(DeckLine* card, const std::string& path, const char* section, bool isLib) {
  int result = INCLUDE_NOT_FOUND;
  std::FILE* f = open_include_file(path.c_str(), "r", result);
  if (f == nullptr) {
    const char* format = nullptr;
    switch (result) {
      case INCLUDE_NOT_FOUND:
        format = isLib ? "Could not open library file: \"%s\" \n" : "Could not open include file: \"%s\" \n";
        break;
      case INCLUDE_NESTED:
        format = isLib ? "Nested library error for file: \"%s\".\n" : "Nested include error for file: \"%s\".\n";
        break;
      case INCLUDE_TOO_DEEP:
        format = isLib ? "Library files nested too deeply (more than 64 levels) at file: \"%s\".\n"
                       : "Include files nested too deeply (more than 64 levels) at file: \"%s\".\n";
        break;
      default:
        format = isLib ? "Unknown library error for file: \"%s\".\n" : "Unknown include error for file: \"%s\".\n";
        break;
    }
    AddMessage(card, Format(format, path));
    return;
  }
  IncludeGuard guard{f};
  card->flags = isLib ? DECK_LIB_READ : DECK_INCLUDE_READ;
  ReadStream(f, card, section, 0);
}

void DeckReader::ReadPwlFile(DeckLine* card, std::string_view raw) {
  std::string_view text(card->text);
  // Only what precedes an in-line comment counts, and only after the card's
  // name, so a source named like "vpwlfile" is not mistaken for one.
  std::size_t cut = fInlineComments.empty() ? text.size() : text.find_first_of(fInlineComments);
  if (cut == std::string_view::npos) cut = text.size();
  std::string_view body = text.substr(0, cut);
  std::size_t nameEnd = body.find_first_of(" \t");
  if (nameEnd == std::string_view::npos) return;
  std::size_t pwl = FindNoCase(body, "pwl", nameEnd);
  if (pwl == std::string_view::npos) return;
  std::size_t file = FindNoCase(body, "file", pwl + 3);
  if (file == std::string_view::npos) return;

  // Name after "file": quoted up to the next quote, else up to a blank, tab,
  // line end or "=". Taken from the card as written.
  auto isQuote = [](char c) { return c == '"' || c == '\''; };
  std::size_t p = file + 4;
  while (p < cut && (IsWhite(static_cast<unsigned char>(raw[p])) || isQuote(raw[p]) || raw[p] == '=')) ++p;
  std::size_t nameStart = p;
  bool quoted = p > file + 4 && isQuote(raw[p - 1]);
  while (p < cut && (quoted ? !isQuote(raw[p]) : !(IsWhite(static_cast<unsigned char>(raw[p])) || raw[p] == '=')))
    ++p;
  std::string name(raw.substr(nameStart, p - nameStart));
  if (quoted && p < cut) ++p;  // past the closing quote
  std::string tail(body.substr(p));

  // The card ends just before "file" (the character before it is dropped).
  card->text[file - 1] = '\0';
  if (name.empty()) {
    AddMessage(card, "No File name found:\n");
    return;
  }
  int result = INCLUDE_NOT_FOUND;
  std::FILE* f = open_include_file(name.c_str(), "r", result);
  if (f == nullptr) {
    AddMessage(card, Format("Could not open PWL file: \"%s\" \n", name));
    return;
  }
  IncludeGuard guard{f};
  TextBuilder values;
  values.Append(std::string_view(card->text));
  values.Push(' ');
  while (char* l = ReadLine(f, true)) {
    TextGuard data(l);
    if (!fCaseSensitive) LowerInPlace(data.p);
    values.Append(std::string_view(data.p));
    values.Push(' ');
  }
  values.Append(tail);
  char* joined = values.Release();
  checked_free(card->text);
  card->text = joined;
}

}  // namespace

char* read_text_line(std::FILE* stream, bool squeeze) {
  if (stream == nullptr) return nullptr;
  try {
    return ReadLine(stream, squeeze);
  } catch (const OutOfMemory&) {
    return nullptr;
  }
}

DeckLine* read_deck(std::FILE* stream, DeckLine* parent, int& read_error, const char* section, std::FILE* second) {
  if (stream == nullptr) return parent;
  DeckReader reader(read_error);
  DeckLine* title = nullptr;
  try {
    if (parent != nullptr) {
      // Append after the card, which may already have successors.
      DeckLine* after = parent->next;
      parent->next = nullptr;
      reader.fLast = parent;
      try {
        reader.ReadStream(stream, parent, section, 0);
      } catch (const OutOfMemory&) {
        reader.fLast->next = after;
        throw;
      }
      reader.fLast->next = after;
      return reader.fLast;
    }
    char* text = ReadLine(stream, false, &reader.fPool);
    if (text == nullptr) return nullptr;
    {
      TextGuard guard(text);
      title = NewCard(text, 1, nullptr, reader.fPool);
      guard.release();
    }
    reader.fLast = title;
    std::uint32_t lastLine = reader.ReadStream(stream, nullptr, section, 1);
    if (second != nullptr) {
      TextGuard headerText(CopyText(kInteractiveHeader));
      DeckLine* header = NewCard(headerText.p, lastLine, nullptr, reader.fPool);
      headerText.release();
      reader.fLast->next = header;
      reader.fLast = header;
      reader.ReadStream(second, header, nullptr, 0);
    }
    return title;
  } catch (const OutOfMemory&) {
    read_error = DECK_ERROR;
    if (parent != nullptr) return reader.fLast;
    if (title != nullptr) title->flags |= DECK_ERROR;
    return title;
  }
}

DeckLine* copy_deck(const DeckLine* first) {
  DeckLine* head = nullptr;
  DeckLine** tail = &head;
  for (const DeckLine* card = first; card != nullptr; card = card->next) {
    auto* copy = static_cast<DeckLine*>(checked_alloc(sizeof(DeckLine)));
    if (copy == nullptr) {
      free_deck(head);
      return nullptr;
    }
    *tail = copy;
    tail = &copy->next;
    copy->line_number = card->line_number;
    copy->flags = card->flags;
    copy->origin = card->origin;
    copy->text = deck_copy_text(card->text);
    copy->message = deck_copy_text(card->message);
    if ((card->text != nullptr && copy->text == nullptr) || (card->message != nullptr && copy->message == nullptr)) {
      free_deck(head);
      return nullptr;
    }
  }
  return head;
}

namespace {

// The first cards of the packed decks alive: free_deck frees these as one
// block. Decks are read on one thread and freed on another (sweeps), hence
// the lock.
// With each its own cards' count (the rest of the list, when there is
// one, are the cards of the deck it shares).
struct PackedDeck {
  const DeckLine* first;
  std::size_t ownCards;
};
std::mutex gPackedLock;
std::vector<PackedDeck> gPacked;

std::vector<PackedDeck>::iterator find_packed(const DeckLine* first) {
  return std::find_if(gPacked.begin(), gPacked.end(), [first](const PackedDeck& d) { return d.first == first; });
}

// The count of its own cards (and the deck no longer listed) when first
// heads a packed deck; 0 when it does not.
std::size_t take_packed(const DeckLine* first) {
  std::lock_guard<std::mutex> lock(gPackedLock);
  auto at = find_packed(first);
  if (at == gPacked.end()) return 0;
  const std::size_t own = at->ownCards;
  gPacked.erase(at);
  return own;
}

}  // namespace

bool is_packed(const DeckLine* first) {
  std::lock_guard<std::mutex> lock(gPackedLock);
  return find_packed(first) != gPacked.end();
}

namespace {

// Walks a packed deck beside the cards being packed: the text of the card
// equal to this one among the next few, or null. The cursor moves past a
// match, so a deck whose cards mostly follow the other's in order (a
// working deck beside its sorted deck) finds nearly every one.
class SharedTexts {
 public:
  explicit SharedTexts(const DeckLine* deck) : next_(deck) {}
  const char* Find(const char* text) {
    if (text == nullptr) return nullptr;
    const DeckLine* c = next_;
    for (int k = 0; c != nullptr && k < 8; ++k, c = c->next) {
      if (c->text != nullptr && std::strcmp(c->text, text) == 0) {
        next_ = c->next;
        return c->text;
      }
    }
    return nullptr;
  }

 private:
  const DeckLine* next_;
};

// Cards that pack alike: same text, line number, flags and origin, and no
// message on either.
bool same_card(const DeckLine* a, const DeckLine* b) {
  if (a->line_number != b->line_number || a->flags != b->flags || a->origin != b->origin) return false;
  if (a->message != nullptr || b->message != nullptr) return false;
  if (a->text == nullptr || b->text == nullptr) return a->text == b->text;
  return a->text == b->text || std::strcmp(a->text, b->text) == 0;
}

std::size_t count_cards(const DeckLine* card) {
  std::size_t n = 0;
  for (; card != nullptr; card = card->next) ++n;
  return n;
}

// The longest run of cards that ends both lists alike (see same_card),
// the first card never among them: (the index in `first` where the run
// starts, the card of `sharing` that starts it); (count of first, null)
// when the lists end differently.
std::pair<std::size_t, const DeckLine*> shared_tail(const DeckLine* first, const DeckLine* sharing) {
  const std::size_t n = count_cards(first);
  if (sharing == nullptr) return {n, nullptr};
  std::size_t m = count_cards(sharing);
  std::size_t i = 0;
  const DeckLine* a = first;
  const DeckLine* b = sharing;
  // Line the two lists up on their ends; the first card stays out of the run.
  while (n - i > m) a = a->next, ++i;
  while (m > n - i) b = b->next, --m;
  if (i == 0 && a != nullptr) a = a->next, b = b->next, ++i;
  std::size_t start = n;
  const DeckLine* from = nullptr;
  for (; a != nullptr; a = a->next, b = b->next, ++i) {
    if (!same_card(a, b)) {
      start = n;
      from = nullptr;
    } else if (from == nullptr) {
      start = i;
      from = b;
    }
  }
  return {start, from};
}

// pack_deck, the cards that end the list as `sharing` ends shared when
// `shareCards`.
DeckLine* pack_cards(const DeckLine* first, const DeckLine* sharing, bool shareCards) {
  // The cards that end this list as they end the shared deck are that
  // deck's own (a working deck with its last cards as they were sorted, a
  // flat circuit's whole deck save its title). For the rest the records,
  // then every text one after the other: one allocation in place of two
  // per card, without their headers and rounding.
  const auto [count, tail] = shared_tail(first, shareCards ? sharing : nullptr);
  std::size_t textBytes = 0;
  // Origins that may name a card of this very list (the interactive field
  // header): such origins are moved to the packed card of the same place.
  std::unordered_map<const DeckLine*, DeckLine*> origins;
  try {
    SharedTexts shared(sharing);
    const DeckLine* card = first;
    for (std::size_t k = 0; k < count; ++k, card = card->next) {
      if (card->text != nullptr && shared.Find(card->text) == nullptr) textBytes += std::strlen(card->text) + 1;
      if (card->origin != nullptr) origins.emplace(card->origin, nullptr);
    }
    // A card of this list named as an origin has a packed copy to name
    // only when it is one of the cards copied: else no card is shared.
    for (; card != nullptr; card = card->next)
      if (origins.count(card) != 0) return pack_cards(first, sharing, false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Every byte of the block is written below: no zero fill first (a large
  // deck's block is a hundred megabytes of fresh memory).
  auto* block = static_cast<char*>(checked_alloc_unzeroed(count * sizeof(DeckLine) + textBytes));
  if (block == nullptr) return nullptr;
  auto* cards = reinterpret_cast<DeckLine*>(block);
  char* texts = block + count * sizeof(DeckLine);
  std::size_t i = 0;
  bool remap = false;
  SharedTexts shared(sharing);
  for (const DeckLine* card = first; i < count; card = card->next, ++i) {
    DeckLine* copy = &cards[i];
    copy->line_number = card->line_number;
    copy->flags = card->flags;
    copy->origin = card->origin;
    copy->next = i + 1 < count ? &cards[i + 1] : const_cast<DeckLine*>(tail);
    copy->text = const_cast<char*>(shared.Find(card->text));
    if (card->text != nullptr && copy->text == nullptr) {
      const std::size_t n = std::strlen(card->text) + 1;
      std::memcpy(texts, card->text, n);
      copy->text = texts;
      texts += n;
    }
    copy->message = deck_copy_text(card->message);
    if (card->message != nullptr && copy->message == nullptr) {
      for (std::size_t k = 0; k < i; ++k) checked_free(cards[k].message);
      checked_free(block);
      return nullptr;
    }
    if (!origins.empty()) {
      auto at = origins.find(card);
      if (at != origins.end()) {
        at->second = copy;
        remap = true;
      }
    }
  }
  if (remap) {
    for (std::size_t k = 0; k < count; ++k) {
      if (cards[k].origin == nullptr) continue;
      auto at = origins.find(cards[k].origin);
      if (at != origins.end() && at->second != nullptr) cards[k].origin = at->second;
    }
  }
  try {
    std::lock_guard<std::mutex> lock(gPackedLock);
    gPacked.push_back({cards, count});
  } catch (const std::bad_alloc&) {
    for (std::size_t k = 0; k < count; ++k) checked_free(cards[k].message);
    checked_free(block);
    return nullptr;
  }
  return cards;
}

}  // namespace

DeckLine* pack_deck(const DeckLine* first, const DeckLine* sharing) {
  if (first == nullptr) return nullptr;
  if (sharing != nullptr && !is_packed(sharing)) sharing = nullptr;
  return pack_cards(first, sharing, true);
}

DeckLine* free_deck_line(DeckLine* card) {
  if (card == nullptr) return nullptr;
  DeckLine* next = card->next;
  checked_free(card->text);
  if (card->message != nullptr) checked_free(card->message);  // most cards have none
  checked_free(card);
  return next;
}

void free_deck(DeckLine* first) {
  if (const std::size_t own = first != nullptr ? take_packed(first) : 0; own != 0) {
    // Its own cards only: any further ones belong to the deck it shares.
    for (std::size_t k = 0; k < own; ++k) checked_free(first[k].message);
    checked_free(first);
    return;
  }
  while (first != nullptr) first = free_deck_line(first);
}

const char* find_word_nocase(const char* text, const char* word) {
  if (text == nullptr) return nullptr;
  if (word == nullptr || *word == '\0') return text;
  std::size_t pos = FindNoCase(text, word, 0);
  return pos == std::string_view::npos ? nullptr : text + pos;
}

char* find_word_nocase(char* text, const char* word) {
  return const_cast<char*>(find_word_nocase(static_cast<const char*>(text), word));
}

bool deck_add_message(DeckLine* card, const char* text, bool is_error) {
  if (card == nullptr || text == nullptr) return true;
  std::size_t add = std::strlen(text);
  std::size_t old = card->message ? std::strlen(card->message) : 0;
  std::size_t size = old + (card->message ? 1 : 0) + add + 1;
  char* joined = static_cast<char*>(checked_alloc(size));
  if (joined == nullptr) return false;
  if (card->message != nullptr) {
    std::memcpy(joined, card->message, old);
    joined[old++] = '\n';
  }
  std::memcpy(joined + old, text, add + 1);
  checked_free(card->message);
  card->message = joined;
  if (is_error) card->flags |= DECK_ERROR;
  return true;
}

char* deck_copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text);
  char* copy = static_cast<char*>(checked_alloc(n + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, n + 1);
  return copy;
}
