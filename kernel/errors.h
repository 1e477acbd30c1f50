// Engine result codes and their texts. 0 is success, negative values are user
// requests (pause, stop), 1..14 interface errors, 101..119 numerical errors.
#pragma once

using EngineErrorCode = int;

enum : int {
  ERR_STOP = -2,
  ERR_PAUSE = -1,
  OK = 0,
  ERR_IMPOSSIBLE = 1,
  ERR_EXISTS = 2,
  ERR_NO_DEVICE = 3,
  ERR_NO_MODEL = 4,
  ERR_NO_ANALYSIS = 5,
  ERR_NO_TERMINAL = 6,
  ERR_BAD_PARAM = 7,
  ERR_NO_MEMORY = 8,
  ERR_NODE_REPLACED = 9,
  ERR_UNSUPPORTED = 10,
  ERR_BAD_VALUE = 11,
  ERR_NO_CHANGE = 13,
  ERR_NOT_FOUND = 14,
  ERR_DECOMPOSE = 101,
  ERR_SINGULAR = 102,
  ERR_ITERATION_LIMIT = 103,
  ERR_ORDER = 104,
  ERR_METHOD = 105,
  ERR_TIMESTEP = 106,
  ERR_PZ_LINES = 107,
  ERR_MAGNITUDE = 108,
  ERR_SHORTED_PATH = 109,
  ERR_UNITY = 110,
  ERR_NO_AC_CURRENT = 111,
  ERR_NO_AC_POWER = 112,
  ERR_NO_AC_INPUT = 114,
  ERR_NO_F2 = 115,
  ERR_NO_DISTO = 116,
  ERR_NO_NOISE = 117,
  ERR_INPUT_SHORTED = 118,
  ERR_OUTPUT_SHORTED = 119,
};

// Name of the routine (or a short reason) that found the latest engine error.
// Never freed and never reset here; points at static text.
extern const char* engineErrorRoutine;

// The code's fixed text, or "Unknown error code"; null for 0.
const char* engine_error_message(EngineErrorCode code);

// A new copy of the code's text (free with checked_free); null for 0 or when
// memory runs out.
[[nodiscard]] char* CKTerrorText(EngineErrorCode code);
