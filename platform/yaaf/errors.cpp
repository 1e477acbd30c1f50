// yaaf::XGYAAFError family: helpers.
#include "platform/yaaf/errors.h"

#include <cstring>

namespace yaaf {

std::string SystemErrorText(int err) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in buffer.
  const char* text = ::strerror_r(err, buffer, sizeof buffer);
  return text != nullptr ? std::string(text) : std::string("error ") + std::to_string(err);
}

}  // namespace yaaf
