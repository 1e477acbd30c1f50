// Layout files: the text form of a window or dialog and its items.
//
// One file per layout id, resources/layouts/<id>.lay, compiled into the
// program. Lines (blank lines and lines starting with '#' are skipped):
//   kind id x y w h "text" flags [maxlen] ["tooltip"]
// The first line describes the window itself (kind 'dlog' or 'wind', id the
// layout id, x y w h its content rectangle, text its title). Every other
// line is an item; an item line ending in '{' opens a block whose items lie
// inside it (coordinates relative to it), closed by a line '}'.
// Texts are Latin-1 in double quotes with \" \\ \n \t and \xHH escapes.
// Pop-up texts list their entries separated by '|'. Flags are decimal or
// 0x hex, see XGLayoutFlags.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/yaaf/gui/dispatch.h"
#include "platform/yaaf/gui/draw.h"

namespace yaaf {

enum XGLayoutFlags : uint32_t {
  kItemDisabled = 0x1,
  kItemHidden = 0x2,
  kItemDefault = 0x4,     // default button (Return)
  kItemCancel = 0x8,      // cancel button (Escape)
  kItemOn = 0x10,         // check box or radio button on
  kItemMultiSelect = 0x20,// list: several lines may be selected
  kItemReadOnly = 0x40,   // edit text: no typing
  kItemMultiLine = 0x80,  // edit text: several lines
  kBindLeft = 0x100,      // keep the distance to the container's edges
  kBindTop = 0x200,
  kBindRight = 0x400,
  kBindBottom = 0x800,
  kItemNoWrap = 0x1000,   // edit text: lines are not wrapped
  kItemFieldKeys = 0x2000,// edit text of several lines: Tab moves on and Return presses
                          // the default button as in a one-line field (Ctrl+Return or
                          // Shift+Return breaks the line)
};

struct XGLayoutItem {
  uint32_t kind = 0;  // view kind, e.g. MsgCode("pbtn")
  int32_t id = 0;
  XGRect frame;       // relative to the container
  std::string text;
  uint32_t flags = 0;
  int32_t maxLength = 0;  // edit text: 0 = no limit
  std::string tooltip;
  std::vector<XGLayoutItem> children;
};

struct XGLayout {
  int32_t id = 0;
  XGLayoutItem window;  // kind 'dlog' or 'wind'; children are the items
};

// Parses layout text. On failure: false and a message naming the line.
[[nodiscard]] bool ParseLayout(std::string_view text, XGLayout& out, std::string& error);

// Loads layout id: first from the folder set by SetLayoutFolder (tests,
// development), then from the compiled-in resources. On failure: false and
// a message.
[[nodiscard]] bool LoadLayout(int32_t id, XGLayout& out, std::string& error);
void SetLayoutFolder(const std::string& folder);

// Reads the quoted text that starts at `at` in s (after blanks and tabs)
// into out, with the escapes \n, \t, \", \\ and \xHH, and moves `at` past
// its closing quote. False when there is none, an escape is not one of
// these, or the closing quote is missing.
bool ReadQuoted(std::string_view s, size_t& at, std::string& out);

}  // namespace yaaf
