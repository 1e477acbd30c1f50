// Reading layout text into items.
#include "platform/yaaf/gui/layout.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace yaaf {

// Turns layout text into a tree of items. LoadLayout takes the text from a folder file or else the
// resources and hands it to ParseLayout, which goes line by line and has ParseItem read the fields
// of an item line in order through a Cursor. A stack of pointers into the growing tree tracks the
// open blocks. ParseItem reports only what it expected; its callers add the line number and the
// layout id. After a failure the output may be partly filled.
bool ReadQuoted(std::string_view s, size_t& at, std::string& out) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  if (at >= s.size() || s[at] != '"') return false;
  ++at;
  out.clear();
  while (at < s.size() && s[at] != '"') {
    char c = s[at++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (at >= s.size()) return false;
    char e = s[at++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // Exactly two hex digits are taken: \x414 gives 'A' followed by '4'. Checking both first
        // also keeps std::stoi from throwing.
        if (at + 2 > s.size() || !std::isxdigit(static_cast<unsigned char>(s[at])) ||
            !std::isxdigit(static_cast<unsigned char>(s[at + 1])))
          return false;
        out += static_cast<char>(std::stoi(std::string(s.substr(at, 2)), nullptr, 16));
        at += 2;
        break;
      }
      default: return false;
    }
  }
  if (at >= s.size()) return false;
  ++at;
  return true;
}

namespace {

std::string gLayoutFolder;

// Reads one line from left to right. A carriage return counts as blank, so lines ending in CR LF
// parse like those ending in LF.
struct Cursor {
  std::string_view s;
  size_t at = 0;
  void SkipSpace() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r')) ++at;
  }
  bool AtEnd() {
    SkipSpace();
    return at >= s.size();
  }
  bool Word(std::string& w) {
    SkipSpace();
    size_t start = at;
    while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    w = std::string(s.substr(start, at - start));
    return !w.empty();
  }
  bool Int(int64_t& v) {
    std::string w;
    if (!Word(w)) return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts 0x10 as 16 and also reads a leading 0 as octal, so 010 is 8. The range
    // reaches UINT32_MAX so that flags may use all 32 bits; callers needing a signed value check
    // again.
    long long x = std::strtoll(w.c_str(), &end, 0);
    if (*end != 0 || errno != 0 || x < INT32_MIN || x > UINT32_MAX) return false;
    v = x;
    return true;
  }
  bool Quoted(std::string& out) {
    SkipSpace();
    return ReadQuoted(s, at, out);
  }

};

// On failure, why holds a phrase that completes "expected ...".
bool ParseItem(Cursor& c, XGLayoutItem& item, bool& opensBlock, std::string& why) {
  std::string kind;
  if (!c.Word(kind) || kind.size() != 4) {
    why = "a four-character kind";
    return false;
  }
  // The first character goes into the highest byte: 'dlog' becomes 0x646C6F67.
  item.kind = (static_cast<uint32_t>(static_cast<unsigned char>(kind[0])) << 24) |
              (static_cast<uint32_t>(static_cast<unsigned char>(kind[1])) << 16) |
              (static_cast<uint32_t>(static_cast<unsigned char>(kind[2])) << 8) |
              static_cast<uint32_t>(static_cast<unsigned char>(kind[3]));
  int64_t v[5];
  for (int64_t& x : v)
    if (!c.Int(x) || x < INT32_MIN || x > INT32_MAX) {
      why = "id x y w h as whole numbers";
      return false;
    }
  if (v[3] < 0 || v[4] < 0) {
    why = "a width and height of 0 or more";
    return false;
  }
  item.id = static_cast<int32_t>(v[0]);
  item.frame = {static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]), static_cast<int32_t>(v[1] + v[3]),
                static_cast<int32_t>(v[2] + v[4])};
  if (!c.Quoted(item.text)) {
    why = "a quoted text";
    return false;
  }
  int64_t flags = 0;
  if (!c.Int(flags) || flags < 0) {
    why = "flags";
    return false;
  }
  item.flags = static_cast<uint32_t>(flags);
  opensBlock = false;
  // The optional fields may come in any order, and a repeated one replaces the earlier value. A
  // number runs up to the next blank, so "20 {" is accepted but "20{" is not.
  while (!c.AtEnd()) {
    if (c.s[c.at] == '{') {
      ++c.at;
      opensBlock = true;
      if (!c.AtEnd()) {
        why = "nothing after '{'";
        return false;
      }
      break;
    }
    if (c.s[c.at] == '"') {
      if (!c.Quoted(item.tooltip)) {
        why = "a quoted tool tip";
        return false;
      }
      continue;
    }
    int64_t maxLen = 0;
    if (!c.Int(maxLen) || maxLen < 0 || maxLen > INT32_MAX) {
      why = "a maximum length, a tool tip or '{'";
      return false;
    }
    item.maxLength = static_cast<int32_t>(maxLen);
  }
  return true;
}

}  // namespace

bool ParseLayout(std::string_view text, XGLayout& out, std::string& error) {
  out = XGLayout{};
  std::vector<XGLayoutItem*> stack;
  bool haveWindow = false;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Without a further line feed, pos moves past the size to end the loop; a text ending in one
    // yields a last empty line, which is skipped.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    Cursor c{line};
    if (c.AtEnd() || line[c.at] == '#') continue;
    if (line[c.at] == '}') {
      ++c.at;
      // The window is the bottom entry and cannot be closed by '}'.
      if (stack.size() <= 1 || !c.AtEnd()) {
        error = "line " + std::to_string(lineNo) + ": unmatched '}'";
        return false;
      }
      stack.pop_back();
      continue;
    }
    XGLayoutItem item;
    bool block = false;
    std::string why;
    if (!ParseItem(c, item, block, why)) {
      error = "line " + std::to_string(lineNo) + ": expected " + why;
      return false;
    }
    if (!haveWindow) {
      if (item.kind != MsgCode("dlog") && item.kind != MsgCode("wind")) {
        error = "line " + std::to_string(lineNo) + ": the first line must describe a 'dlog' or 'wind'";
        return false;
      }
      out.id = item.id;
      out.window = std::move(item);
      haveWindow = true;
      stack.push_back(&out.window);
      continue;
    }
    // Growing this vector may move its elements, but no pointer on the stack refers to them: the
    // top is their parent, and an earlier sibling's block was popped before control came back
    // here. Pushing to any other level would leave dangling pointers.
    std::vector<XGLayoutItem>& siblings = stack.back()->children;
    siblings.push_back(std::move(item));
    if (block) stack.push_back(&siblings.back());
  }
  if (!haveWindow) {
    error = "the layout is empty";
    return false;
  }
  if (stack.size() != 1) {
    error = "a '{' block is not closed";
    return false;
  }
  return true;
}

void SetLayoutFolder(const std::string& folder) { gLayoutFolder = folder; }

// Reading the compiled-in copy needs Qt's resource system (layout_qt.cpp).
bool ReadLayoutResource(int32_t id, std::string& text);

bool LoadLayout(int32_t id, XGLayout& out, std::string& error) {
  std::string text;
  bool found = false;
  if (!gLayoutFolder.empty()) {
    std::ifstream in(gLayoutFolder + "/" + std::to_string(id) + ".lay", std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      text = s.str();
      found = true;
    }
  }
  // A folder file that opens but is empty still counts as found, so it fails in ParseLayout and
  // does not fall back to the resources.
  if (!found) found = ReadLayoutResource(id, text);
  if (!found) {
    error = "layout " + std::to_string(id) + " not found";
    return false;
  }
  if (!ParseLayout(text, out, error)) {
    error = "layout " + std::to_string(id) + ", " + error;
    return false;
  }
  // Catches a layout stored under another layout's number.
  if (out.id != id) {
    error = "layout file " + std::to_string(id) + " describes layout " + std::to_string(out.id);
    return false;
  }
  return true;
}

}  // namespace yaaf
