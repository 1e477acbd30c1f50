// yaaf::XGConsole: capture of the process's standard output and error.
//
// Hook replaces the C streams stdout and stderr by unbuffered streams
// (glibc fopencookie) whose every write goes to one sink, under one lock, so
// that text from all threads arrives in the order it was written. The sink
// runs on the writing thread: it must not touch widgets (XGEditText's
// AppendText is safe from any thread; alerts go through PostToGui).
// Unhook puts the original streams back (tests; the program keeps the hook).
#pragma once

#include <functional>
#include <string_view>

namespace yaaf {

class XGConsole {
 public:
  enum Stream { kStdout = 1, kStderr = 2 };
  using Sink = std::function<void(Stream stream, std::string_view bytes)>;

  // False when already hooked or the streams cannot be made.
  [[nodiscard]] static bool Hook(Sink sink);
  static void Unhook();
  static bool IsHooked();
  // Replaces the sink of an installed hook.
  static void SetSink(Sink sink);
  // True on a thread that is inside the sink (the console lock is held):
  // anything modal started there would run the event loop under the lock,
  // so alerts raised there are deferred.
  static bool InsideHook();
};

}  // namespace yaaf
