// Mute switches of the captured output and error streams. Written on the
// analysis thread, read by whichever thread prints.
#include "kernel/report/out_text.h"

#include <atomic>

namespace {

struct MuteSwitch {
  std::atomic<bool> muted{false};
  std::atomic<bool> remembered{false};
  void mute(bool flag) {
    remembered.store(muted.load());
    muted.store(flag);
  }
  void unmute() { muted.store(remembered.load()); }
};

MuteSwitch gStdout;
MuteSwitch gStderr;

}  // namespace

void OutTextMuteStdout(bool flag) { gStdout.mute(flag); }
void OutTextMuteStderr(bool flag) { gStderr.mute(flag); }
void OutTextUnmuteStdout() { gStdout.unmute(); }
void OutTextUnmuteStderr() { gStderr.unmute(); }
bool OutTextStdoutMuted() { return gStdout.muted.load(); }
bool OutTextStderrMuted() { return gStderr.muted.load(); }
