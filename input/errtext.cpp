// Engine error text for cards and run reports.
#include "input/errtext.h"

#include <cstdio>
#include <cstring>

#include "kernel/memory.h"

// Formats the text in two passes: a first snprintf measures it, then the same format is printed
// into a block of exactly that length plus the terminator. The routine name is read once, so both
// passes pick the same format.
char* INPerrorText(EngineErrorCode code) {
  const char* text = engine_error_message(code);
  if (!text) return nullptr;
  const char* routine = engineErrorRoutine;
  int n = routine ? std::snprintf(nullptr, 0, "%s detected in routine \"%s\"\n", text, routine)
                  : std::snprintf(nullptr, 0, "%s\n", text);
  if (n < 0) return nullptr;
  auto* out = static_cast<char*>(checked_alloc(static_cast<std::size_t>(n) + 1));
  if (!out) return nullptr;
  if (routine) {
    std::snprintf(out, static_cast<std::size_t>(n) + 1, "%s detected in routine \"%s\"\n", text, routine);
  } else {
    std::snprintf(out, static_cast<std::size_t>(n) + 1, "%s\n", text);
  }
  return out;
}
