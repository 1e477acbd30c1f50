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

// One units word from quarter powers (a power of 1 is 4, a half power 2).
constexpr uint32_t units_word(uint32_t kg4, uint32_t m4, uint32_t s4, uint32_t a4) {
  return ((kg4 & 0xFFu) << 24) | ((m4 & 0xFFu) << 16) | ((s4 & 0xFFu) << 8) | (a4 & 0xFFu);
}

// One units word from whole powers.
constexpr uint32_t units_powers(uint32_t kg, uint32_t m, uint32_t s, uint32_t a) {
  return units_word(kg * 4, m * 4, s * 4, a * 4);
}

inline constexpr uint32_t UNITS_SPECIAL_BIT = 0x80000000u;

// A special numerator: kind in bits 15-12, sub-kind in bits 11-0.
constexpr uint32_t units_special_word(uint32_t kind, uint32_t sub_kind) {
  return UNITS_SPECIAL_BIT | ((kind & 0xFu) << 12) | (sub_kind & 0xFFFu);
}

constexpr bool units_is_special(UnitsCode u) { return (u.numerator & UNITS_SPECIAL_BIT) != 0; }
constexpr uint32_t units_special_kind(UnitsCode u) { return (u.numerator >> 12) & 0xFu; }
constexpr uint32_t units_special_sub_kind(UnitsCode u) { return u.numerator & 0xFFFu; }

// Units used throughout the parameter tables (the first units-table row of each code).
inline constexpr UnitsCode UNITS_NONE{0, 0};
inline constexpr UnitsCode UNITS_METER{units_powers(0, 1, 0, 0), 0};
inline constexpr UnitsCode UNITS_AREA{units_powers(0, 2, 0, 0), 0};
inline constexpr UnitsCode UNITS_SECOND{units_powers(0, 0, 1, 0), 0};
inline constexpr UnitsCode UNITS_HERTZ{0, units_powers(0, 0, 1, 0)};
inline constexpr UnitsCode UNITS_VOLT{units_powers(1, 2, 0, 0), units_powers(0, 0, 3, 1)};
inline constexpr UnitsCode UNITS_PER_VOLT{units_powers(0, 0, 3, 1), units_powers(1, 2, 0, 0)};
inline constexpr UnitsCode UNITS_VOLT_SQUARED{units_powers(2, 4, 0, 0), units_powers(0, 0, 6, 2)};
inline constexpr UnitsCode UNITS_VOLT_PER_SECOND{units_powers(1, 2, 0, 0), units_powers(0, 0, 4, 1)};
inline constexpr UnitsCode UNITS_VOLT_PER_VOLT{units_powers(1, 2, 3, 1), units_powers(1, 2, 3, 1)};
inline constexpr UnitsCode UNITS_AMP{units_powers(0, 0, 0, 1), 0};
inline constexpr UnitsCode UNITS_PER_AMP{0, units_powers(0, 0, 0, 1)};
inline constexpr UnitsCode UNITS_AMP_PER_SECOND{units_powers(0, 0, 0, 1), units_powers(0, 0, 1, 0)};
inline constexpr UnitsCode UNITS_COULOMB{units_powers(0, 0, 1, 1), 0};
inline constexpr UnitsCode UNITS_AMP_SQUARED{units_powers(0, 0, 0, 2), 0};
inline constexpr UnitsCode UNITS_AMP_PER_AMP{units_powers(0, 0, 0, 1), units_powers(0, 0, 0, 1)};
inline constexpr UnitsCode UNITS_AMP_PER_AREA{units_powers(0, 0, 0, 1), units_powers(0, 2, 0, 0)};
inline constexpr UnitsCode UNITS_AMP_PER_VOLT_SQUARED{units_powers(0, 0, 6, 3), units_powers(2, 4, 0, 0)};
inline constexpr UnitsCode UNITS_OHM{units_powers(1, 2, 0, 0), units_powers(0, 0, 3, 2)};
inline constexpr UnitsCode UNITS_MHO{units_powers(0, 0, 3, 2), units_powers(1, 2, 0, 0)};
inline constexpr UnitsCode UNITS_OHM_PER_METER{units_powers(1, 1, 0, 0), units_powers(0, 0, 3, 2)};
inline constexpr UnitsCode UNITS_MHO_PER_METER{units_powers(0, 0, 3, 2), units_powers(1, 1, 0, 0)};
inline constexpr UnitsCode UNITS_WATT{units_powers(1, 2, 0, 0), units_powers(0, 0, 3, 0)};
inline constexpr UnitsCode UNITS_JOULE{units_powers(1, 2, 0, 0), units_powers(0, 0, 2, 0)};
inline constexpr UnitsCode UNITS_HENRY{units_powers(1, 2, 0, 0), units_powers(0, 0, 2, 2)};
inline constexpr UnitsCode UNITS_HENRY_PER_METER{units_powers(1, 1, 0, 0), units_powers(0, 0, 2, 2)};
inline constexpr UnitsCode UNITS_WEBER{units_powers(1, 2, 0, 0), units_powers(0, 0, 2, 1)};
inline constexpr UnitsCode UNITS_FARAD{units_powers(0, 0, 4, 2), units_powers(1, 2, 0, 0)};
inline constexpr UnitsCode UNITS_FARAD_PER_METER{units_powers(0, 0, 4, 2), units_powers(1, 3, 0, 0)};
inline constexpr UnitsCode UNITS_FARAD_PER_AREA{units_powers(0, 0, 4, 2), units_powers(1, 4, 0, 0)};
inline constexpr UnitsCode UNITS_OHM_PER_SQUARE{units_special_word(3, 0), 0};
inline constexpr UnitsCode UNITS_MICRON{units_special_word(7, 0), 0};
inline constexpr UnitsCode UNITS_CM_PER_VOLT{units_special_word(7, 1), 0};
inline constexpr UnitsCode UNITS_PER_CM3{units_special_word(7, 2), 0};
inline constexpr UnitsCode UNITS_POLE{units_special_word(2, 0), 0};
inline constexpr UnitsCode UNITS_ZERO{units_special_word(2, 1), 0};
inline constexpr UnitsCode UNITS_SPARAM{units_special_word(2, 2), 0};
inline constexpr UnitsCode UNITS_CELSIUS{units_special_word(4, 0), 0};
inline constexpr UnitsCode UNITS_KELVIN{units_special_word(4, 1), 0};
inline constexpr UnitsCode UNITS_VOLT_PER_KELVIN{units_special_word(4, 2), 0};
inline constexpr UnitsCode UNITS_PER_KELVIN{units_special_word(4, 3), 0};
inline constexpr UnitsCode UNITS_RADIAN{units_special_word(5, 0), 0};
inline constexpr UnitsCode UNITS_DEGREE{units_special_word(5, 1), 0};
inline constexpr UnitsCode UNITS_DB{units_special_word(6, 0), 0};
inline constexpr UnitsCode UNITS_BOOLEAN{units_special_word(8, 0), 0};
inline constexpr UnitsCode UNITS_FLAG{units_special_word(8, 1), 0};
inline constexpr UnitsCode UNITS_PERCENT{units_special_word(9, 0), 0};
