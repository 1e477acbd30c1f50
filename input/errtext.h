// Text of an engine result code as netlist input and the run loop print it:
// the engine's own text, with the routine that found the error when known.
#pragma once

#include "kernel/errors.h"

// A new text (free with checked_free): "<text> detected in routine \"<name>\"\n"
// when engineErrorRoutine is set, else "<text>\n". Null for code 0 or when
// memory runs out.
[[nodiscard]] char* INPerrorText(EngineErrorCode code);
