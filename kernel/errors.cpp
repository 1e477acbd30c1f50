// Engine result-code texts.
#include "kernel/errors.h"

#include <cstring>

#include "kernel/memory.h"

// Turns engine result codes into text in two forms: a lookup that hands out string literals, and a
// copying wrapper around it whose result the caller owns. The pointer defined here is separate
// from both; neither function reads or sets it.
const char* engineErrorRoutine = nullptr;

// The returned text is a literal with static lifetime, so callers must not free or modify it.
const char* engine_error_message(EngineErrorCode code) {
  switch (code) {
    // Success has no text, so a caller must test for null before using the result as a string.
    case OK: return nullptr;
    case ERR_PAUSE: return "Pause requested";
    case ERR_IMPOSSIBLE: return "Impossible error - can't occur";
    case ERR_EXISTS: return "Device already exists, existing one being used";
    case ERR_NO_DEVICE: return "No such device";
    case ERR_NO_MODEL: return "No such model";
    case ERR_NO_ANALYSIS: return "No such analysis type";
    case ERR_NO_TERMINAL: return "No such terminal on this device";
    case ERR_BAD_PARAM: return "No such parameter on this device";
    case ERR_NO_MEMORY: return "Out of Memory";
    case ERR_NODE_REPLACED: return "Node already connected; connection replaced";
    case ERR_UNSUPPORTED: return "Operation not supported";
    case ERR_BAD_VALUE: return "Parameter value out of range or the wrong type";
    case ERR_NO_CHANGE: return "Unsupported action; no change made";
    case ERR_NOT_FOUND: return "Not found";
    case ERR_DECOMPOSE: return "Matrix can't be decomposed as is";
    case ERR_SINGULAR: return "Matrix is singular";
    case ERR_ITERATION_LIMIT: return "Iteration limit reached";
    case ERR_ORDER: return "Unsupported integration order";
    case ERR_METHOD: return "Unsupported integration method";
    case ERR_TIMESTEP: return "Timestep too small";
    case ERR_PZ_LINES: return "Transmission lines not supported in pole-zero analysis";
    case ERR_MAGNITUDE: return "Magnitude overflow";
    case ERR_SHORTED_PATH: return "The input signal is shorted on the way to the output";
    case ERR_UNITY: return "Transfer function is unity";
    case ERR_NO_AC_CURRENT: return "Current not available for ac analysis";
    case ERR_NO_AC_POWER: return "Power not available for ac analysis";
    case ERR_NO_AC_INPUT: return "AC input not found";
    case ERR_NO_F2: return "No F2 source for IM disto analysis";
    case ERR_NO_DISTO: return "Distortion analysis not present";
    case ERR_NO_NOISE: return "Noise analysis not present";
    case ERR_INPUT_SHORTED: return "Input is shorted";
    case ERR_OUTPUT_SHORTED: return "Output is shorted";
    // Catches numbers the enum skips, such as 12 and 113, so a nonzero code still yields printable
    // text.
    default: return "Unknown error code";
  }
}

char* CKTerrorText(EngineErrorCode code) {
  const char* text = engine_error_message(code);
  // Must come before strlen, which may not be given null; code 0 ends here without allocating.
  if (!text) return nullptr;
  // Counts the terminator too: "Not found" has 9 characters, so n is 10 and the memcpy below also
  // brings over the closing zero.
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(checked_alloc(n));
  // Failed allocation gives the same null as code 0, so the pointer alone does not tell a caller
  // which happened.
  if (!copy) return nullptr;
  std::memcpy(copy, text, n);
  return copy;
}
