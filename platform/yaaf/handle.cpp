// yaaf::XGHandle: a resizable, lockable block of bytes.
#include "platform/yaaf/handle.h"

#include <cassert>
#include <new>

#include "platform/yaaf/errors.h"

namespace yaaf {

// Builds, replaces and resizes the bytes of a handle around one shared rule: a lock count above
// zero freezes them. The sizing constructor turns both kinds of allocation failure into
// XGMemoryError, whereas SetSize, Append and SetBytes report them as false, just as they do a
// lock. Assignment asserts on a locked target and, with asserts compiled out, leaves it as it was.
XGHandle::XGHandle(std::size_t size) {
  try {
    fBytes.assign(size, '\0');
  } catch (const std::bad_alloc&) {
    throw XGMemoryError("Out of memory for a block of " + std::to_string(size) + " bytes");
  } catch (const std::length_error&) {
    throw XGMemoryError("Out of memory for a block of " + std::to_string(size) + " bytes");
  }
}

XGHandle::XGHandle(std::string_view bytes) : fBytes(bytes) {}

XGHandle& XGHandle::operator=(const XGHandle& other) {
  assert(fLocks == 0 && "a locked handle cannot take new bytes");
  if (fLocks == 0 && this != &other) fBytes = other.fBytes;
  return *this;
}

XGHandle& XGHandle::operator=(XGHandle&& other) noexcept {
  assert(fLocks == 0 && "a locked handle cannot take new bytes");
  if (fLocks == 0 && this != &other) {
    fBytes = std::move(other.fBytes);
    // A moved-from string is valid but unspecified, so this clear is what guarantees an empty
    // source.
    other.fBytes.clear();
    other.fLocks = 0;
  }
  return *this;
}

bool XGHandle::SetSize(std::size_t size) {
  if (fLocks > 0) return false;
  try {
    fBytes.resize(size, '\0');
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool XGHandle::Append(std::string_view bytes) {
  if (fLocks > 0) return false;
  try {
    fBytes.append(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool XGHandle::SetBytes(std::string_view bytes) {
  if (fLocks > 0) return false;
  try {
    fBytes.assign(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void XGHandle::Unlock() {
  assert(fLocks > 0 && "Unlock without Lock");
  // With asserts compiled out, a surplus Unlock stops at zero; at -1, the next Lock would pin
  // nothing.
  if (fLocks > 0) --fLocks;
}

}  // namespace yaaf
