// Console capture with glibc's fopencookie: stdout and stderr become
// unbuffered cookie streams that forward each write to the sink under one
// lock.
#include "platform/yaaf/gui/console.h"

#include <cstdio>
#include <mutex>

namespace yaaf {
namespace {

std::mutex gConsoleLock;
XGConsole::Sink gSink;
FILE* gSavedOut = nullptr;
FILE* gSavedErr = nullptr;
FILE* gHookOut = nullptr;
FILE* gHookErr = nullptr;

thread_local bool tInsideHook = false;

ssize_t WriteCookie(void* cookie, const char* buf, size_t size) {
  auto stream = static_cast<XGConsole::Stream>(reinterpret_cast<intptr_t>(cookie));
  std::lock_guard g(gConsoleLock);
  tInsideHook = true;
  if (gSink) gSink(stream, std::string_view(buf, size));
  tInsideHook = false;
  return static_cast<ssize_t>(size);
}

FILE* MakeStream(XGConsole::Stream which) {
  cookie_io_functions_t io{};
  io.write = WriteCookie;
  FILE* f = fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(which)), "w", io);
  // Unbuffered: every printf reaches the sink at once, so the two streams
  // and all threads interleave in write order.
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

bool XGConsole::Hook(Sink sink) {
  if (gHookOut) return false;
  FILE* out = MakeStream(kStdout);
  FILE* err = MakeStream(kStderr);
  if (!out || !err) {
    if (out) std::fclose(out);
    if (err) std::fclose(err);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  {
    std::lock_guard g(gConsoleLock);
    gSink = std::move(sink);
  }
  gSavedOut = stdout;
  gSavedErr = stderr;
  gHookOut = out;
  gHookErr = err;
  stdout = out;
  stderr = err;
  return true;
}

void XGConsole::Unhook() {
  if (!gHookOut) return;
  stdout = gSavedOut;
  stderr = gSavedErr;
  std::fclose(gHookOut);
  std::fclose(gHookErr);
  gHookOut = gHookErr = nullptr;
  std::lock_guard g(gConsoleLock);
  gSink = nullptr;
}

bool XGConsole::IsHooked() { return gHookOut != nullptr; }

bool XGConsole::InsideHook() { return tInsideHook; }

void XGConsole::SetSink(Sink sink) {
  std::lock_guard g(gConsoleLock);
  gSink = std::move(sink);
}

}  // namespace yaaf
