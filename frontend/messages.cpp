// Front-end message lines written to the program's error and output streams.
#include "frontend/messages.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/report/out_text.h"

namespace {
// Writes printf-style lines to stderr or stdout unless that stream is muted; a sink set by the
// calling thread takes error lines first, even while stderr is muted.
thread_local std::string* tErrorSink = nullptr;
}  // namespace

std::string* fe_capture_errors(std::string* sink) {
  std::string* previous = tErrorSink;
  // The sink is only borrowed, so the previous one must be restored before it is destroyed.
  tErrorSink = sink;
  return previous;
}

void fe_error(const char* format, ...) {
  if (tErrorSink) {
    va_list args;
    va_start(args, format);
    char buf[1024];
    // Captured text is cut at 1023 characters.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    tErrorSink->append(buf);
    return;
  }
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
