// Default and recording message sinks of the BSIM device modules.
#include "devices/bsim_shared/messages.h"

#include <cstdarg>
#include <cstdio>

#include "kernel/frontend_iface.h"
#include "kernel/report/out_text.h"

namespace {

// The streams keep quiet while muted: the sensitivity analysis mutes them
// while it loads perturbed copies of a model, whose check messages are not
// the card's own.
void defaultOut(void*, const char* text) {
  if (OutTextStdoutMuted()) return;
  std::fputs(text, stdout);
  // stdout may be buffered, so the text is pushed out at once instead of appearing after later
  // stderr output.
  std::fflush(stdout);
}
void defaultErr(void*, const char* text) {
  if (OutTextStderrMuted()) return;
  std::fputs(text, stderr);
}
void defaultEngine(void*, int kind, const char* format, const char* const* names) {
  (void)CKTprintMessage(kind, format, names);
}

const BSIMmessageSink kDefault{defaultOut, defaultErr, defaultEngine, nullptr};
// Never null, so the senders call through it unchecked. The sink is borrowed and must outlive its
// installation.
const BSIMmessageSink* gSink = &kDefault;

std::string vformat(const char* format, va_list args) {
  va_list copy;
  // The measuring pass consumes its va_list, so it works on a copy and leaves args fresh for the
  // second pass.
  va_copy(copy, args);
  char small[512];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  // n leaves out the terminator: 511 characters still fit, while 512 need the 513-byte string
  // below, trimmed back to 512 afterwards.
  if (n < static_cast<int>(sizeof small)) return small;
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// The front end's rendering: kind word, ": ", the format with each "%s"
// replaced by the next name ("(null)" when missing).
std::string render(int kind, const char* format, const char* const* names) {
  const char* word = kind == MSG_WARNING ? "Warning" : kind == MSG_FATAL ? "Fatal error"
                     : kind == MSG_PANIC ? "Panic" : "Note";
  std::string s = std::string(word) + ": ";
  int next = 0;
  for (const char* p = format; *p; ++p) {
    // Only "%s" is special; any other percent sign is copied as it stands.
    if (p[0] == '%' && p[1] == 's') {
      const char* name = names != nullptr ? names[next] : nullptr;
      ++next;
      s += name != nullptr ? name : "(null)";
      ++p;
    } else {
      s += *p;
    }
  }
  return s;
}

}  // namespace

const BSIMmessageSink* BSIMsetMessageSink(const BSIMmessageSink* sink) {
  const BSIMmessageSink* previous = gSink;
  gSink = sink != nullptr ? sink : &kDefault;
  return previous;
}

void BSIMprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  // The pointer lives only as long as text does, so a sink that keeps the message must copy it.
  gSink->out(gSink->context, text.c_str());
}

void BSIMeprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  gSink->err(gSink->context, text.c_str());
}

void BSIMengineMessage(int kind, const char* format, const char* const* names) {
  gSink->engine(gSink->context, kind, format, names);
}

BSIMcapture::BSIMcapture() {
  // The lambdas capture nothing, as plain function pointers require, and find their object again
  // through this context.
  sink_.context = this;
  sink_.out = [](void* c, const char* t) { static_cast<BSIMcapture*>(c)->out += t; };
  sink_.err = [](void* c, const char* t) { static_cast<BSIMcapture*>(c)->err += t; };
  sink_.engine = [](void* c, int kind, const char* format, const char* const* names) {
    static_cast<BSIMcapture*>(c)->engine.push_back(render(kind, format, names));
  };
  previous_ = BSIMsetMessageSink(&sink_);
}

// Captures must end in the reverse order of their making, as nested locals do. Ending an outer one
// first would let the inner one reinstall a pointer to a sink that is gone.
BSIMcapture::~BSIMcapture() { BSIMsetMessageSink(previous_); }
