// yaaf::XGYAAFError and its family: the exceptions the platform layer throws
// when a call cannot do its job. Each carries a message meant for a person
// and, where one exists, the system error number (errno) behind it.
//
// Calls that fail in the ordinary course of events (a file that is missing,
// a peer that does not answer) return a code instead; exceptions are kept
// for damaged data (a stream that ends early or holds a hostile size),
// settings that cannot be loaded or stored, and threads that cannot start.
#pragma once

#include <stdexcept>
#include <string>

namespace yaaf {

class XGYAAFError : public std::runtime_error {
 public:
  explicit XGYAAFError(const std::string& message, int systemError = 0)
      : std::runtime_error(message), fSystemError(systemError) {}

  // The errno value behind the failure, 0 when there is none.
  int GetSystemError() const { return fSystemError; }

 private:
  int fSystemError;
};

// A stream read past its end, met a size or count it cannot hold, or could
// not be written or positioned.
class XGStreamError : public XGYAAFError {
 public:
  using XGYAAFError::XGYAAFError;
};

// The settings file could not be read, created or replaced.
class XGPreferencesError : public XGYAAFError {
 public:
  using XGYAAFError::XGYAAFError;
};

// A thread or synchronisation object could not be created.
class XGThreadError : public XGYAAFError {
 public:
  using XGYAAFError::XGYAAFError;
};

// A block of memory could not be had (a handle that cannot grow).
class XGMemoryError : public XGYAAFError {
 public:
  using XGYAAFError::XGYAAFError;
};

// The message of errno value err ("No such file or directory").
std::string SystemErrorText(int err);

}  // namespace yaaf
