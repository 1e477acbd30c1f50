// Front-end message lines written to the program's error and output streams.
#include "frontend/messages.h"

#include <cstdarg>
#include <cstdio>

#include "analysis/bridge/out_text.h"

void fe_error(const char* format, ...) {
  if (OutTextStderrMuted()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

void fe_output(const char* format, ...) {
  if (OutTextStdoutMuted()) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}
