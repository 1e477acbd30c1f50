// Mute switches of the message log's two captured streams (the program's
// output and error streams). While a stream is muted, text the engine side
// prints on it does not reach the log; the front end's printers ask here
// before writing. Each stream remembers one earlier setting, so a mute and
// its unmute form a pair.
#pragma once

// Remember the stream's present mute setting and set it to `flag`.
void OutTextMuteStdout(bool flag);
void OutTextMuteStderr(bool flag);
// Put back the setting remembered by the matching mute call.
void OutTextUnmuteStdout();
void OutTextUnmuteStderr();

// True while the stream is muted.
[[nodiscard]] bool OutTextStdoutMuted();
[[nodiscard]] bool OutTextStderrMuted();
