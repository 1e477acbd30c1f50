// The three message channels of the BSIM device modules, behind one sink so a
// test can capture all of them:
//   BSIMprintf(...)        formatted text on the output stream (warnings of the checks),
//   BSIMeprintf(...)       formatted text on the error stream (junction clamps),
//   BSIMengineMessage(...) a line through the front end's print_engine_message
//                          (kind MSG_WARNING / MSG_FATAL, "%s" substitution only).
// How to use it in a test:
//   BSIMcapture cap;                      // installs a recording sink, restores on exit
//   ... run the pass ...
//   EXPECT_EQ(cap.out, "...");  cap.err; cap.engine (lines as the front end prints them)
// The device code never writes to stdout/stderr directly.
#pragma once

#include <string>
#include <vector>

// The routines a sink is made of; the formatted text is complete (no newline
// is added). `engine` gets the kind, the format and the names array exactly as
// print_engine_message takes them.
struct BSIMmessageSink {
  void (*out)(void* context, const char* text);
  void (*err)(void* context, const char* text);
  void (*engine)(void* context, int kind, const char* format, const char* const* names);
  void* context;
};

// Installs a sink (null: the default one writing to stdout, stderr and
// CKTprintMessage); returns the previous one.
const BSIMmessageSink* BSIMsetMessageSink(const BSIMmessageSink* sink);

void BSIMprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BSIMeprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The names array may be null or shorter than the "%s" count ("(null)" then).
void BSIMengineMessage(int kind, const char* format, const char* const* names);
inline void BSIMengineMessage(int kind, const char* format, const char* first, const char* second = nullptr) {
  const char* names[2] = {first, second};
  BSIMengineMessage(kind, format, names);
}

// A recording sink for tests and tools: every line of each channel is kept.
// `engine` holds the front end's rendering ("Warning: ..." / "Fatal error: ...").
class BSIMcapture {
 public:
  BSIMcapture();
  ~BSIMcapture();
  BSIMcapture(const BSIMcapture&) = delete;
  BSIMcapture& operator=(const BSIMcapture&) = delete;
  void clear() { out.clear(), err.clear(), engine.clear(); }
  std::string out, err;
  std::vector<std::string> engine;

 private:
  BSIMmessageSink sink_;
  const BSIMmessageSink* previous_;
};
