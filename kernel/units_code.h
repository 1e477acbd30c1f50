// UnitsCode: the units of a parameter or vector. Two words, numerator then
// denominator; in an ordinary word each byte is a power times 4 of kg (bits
// 31-24), m, s and A (bits 7-0). A numerator with bit 31 set names a special
// kind of quantity (bits 15-12 kind, 11-0 sub-kind). (0, 0) means no units.
// The units table, arithmetic and text live with the number routines in input/.
#pragma once

#include <cstdint>

struct UnitsCode {
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  friend constexpr bool operator==(const UnitsCode&, const UnitsCode&) = default;
};
