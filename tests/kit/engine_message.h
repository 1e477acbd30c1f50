// The line a front end prints for an engine message: the kind's word, then
// the format with each "%s" replaced by the next name ("(null)" when missing).
// Shared by the stand-in front ends of the test benches.
#pragma once

#include <string>

#include "kernel/frontend_iface.h"

namespace kit {

inline std::string composeEngineMessage(int kind, const char* format, const char* const* names) {
  std::string line;
  switch (kind) {
    case MSG_WARNING: line = "Warning: "; break;
    case MSG_FATAL: line = "Fatal error: "; break;
    case MSG_PANIC: line = "Panic: "; break;
    case MSG_NOTE: line = "Note: "; break;
    default: break;
  }
  int used = 0;
  for (const char* c = format; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's' && (c == format || c[-1] != '%')) {
      const char* name = names != nullptr ? names[used] : nullptr;
      ++used;
      line += name != nullptr ? name : "(null)";
      ++c;
      continue;
    }
    line += *c;
  }
  return line;
}

}  // namespace kit
