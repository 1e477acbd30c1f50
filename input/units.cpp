// The units table and the UnitsCode routines: lookup by word and by code,
// arithmetic on the packed quarter powers, and the units text.
#include "input/units.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Quarter powers of kg, m, s and A.
constexpr uint32_t Q(uint32_t kg, uint32_t m, uint32_t s, uint32_t a) {
  // Each argument is a power times four, so 4 means the first power and 2 a square root. The kg
  // power takes the top byte and A the lowest, the order append_word unpacks.
  return units_word(kg, m, s, a);
}
constexpr uint32_t S(uint32_t kind, uint32_t sub) { return units_special_word(kind, sub); }
// OR-ed onto ordinary powers, this flag keeps a noise code apart from the plain one: output noise
// in "(V or A)^2/Hz" has the same powers as the "V^2/Hz" noise density but must not compare equal
// to it.
constexpr uint32_t NOISE = UNITS_SPECIAL_BIT;

// A volt is kg m^2 / (s^3 A), hence quarters 4 and 8 over 12 and 4. Numerator and denominator are
// kept as separate words because the packed powers are unsigned.
constexpr uint32_t VN = Q(4, 8, 0, 0), VD = Q(0, 0, 12, 4);        // volts
constexpr uint32_t OHMN = Q(4, 8, 0, 0), OHMD = Q(0, 0, 12, 8);    // ohms
constexpr uint32_t FN = Q(0, 0, 16, 8), FD = Q(4, 8, 0, 0);        // farads
constexpr uint32_t M1 = Q(0, 4, 0, 0);                             // metres
constexpr uint32_t AMP = Q(0, 0, 0, 4);                            // amperes

}  // namespace

// Row order is part of the behaviour, since searches in both directions stop at the first match.
// "Ohms" precedes "Ohm", "ohm" and "ohms" and is therefore the spelling printed for all of them.
// Row 0 gives the code (0, 0) an empty name. Keep the null row last, because the searches have no
// other end test.
const UnitsTableRow unitsTable[kUnitsTableRows + 1] = {
    {0, 0, "notype", ""},
    {M1, 0, "length", "m"},
    {S(7, 0), 0, "length in \xB5m", "\xB5m"},
    {M1, 0, "length", "m"},
    {S(7, 0), 0, "length in um", "um"},
    {M1, 0, "length", "meter"},
    {M1, 0, "length", "meters"},
    {Q(4, 0, 0, 0), 0, "mass", "kg"},
    {Q(0, 8, 0, 0), 0, "area", "m^2"},
    {Q(0, 0, 4, 0), 0, "time", "s"},
    {0, Q(0, 0, 4, 0), "frequency", "Hz"},
    {VN, VD, "voltage", "V"},
    {VD, VN, "1/voltage", "1/V"},
    {Q(8, 16, 0, 0), Q(0, 0, 24, 8), "voltage squared", "V^2"},
    {Q(0, 0, 24, 8), Q(8, 16, 0, 0), "1/voltage squared", "1/V^2"},
    {Q(4, 4, 0, 0), VD, "volts/meters", "V/m"},
    {VD, Q(4, 4, 0, 0), "meters/volt", "m/V"},
    {Q(0, 4, 24, 8), Q(8, 16, 0, 0), "meters/volt sq", "m/V^2"},
    {Q(0, 4, 6, 2), Q(2, 2, 0, 0), "meters/sq rt volt", "m/V^.5"},
    {Q(0, 0, 24, 8), Q(8, 0, 0, 0), "meters sq/volt sq", "m^2/V^2"},
    {Q(2, 4, 0, 0), Q(0, 0, 6, 2), "sq rt volt", "V^.5"},
    {VN, Q(0, 0, 16, 4), "Volts/Sec", "V/s"},
    {Q(4, 8, 4, 0), VD, "VoltSec", "V\xB7sec"},
    {Q(8, 16, 0, 0), Q(0, 0, 28, 8), "Volts sq/Sec", "V^2/s"},
    {Q(4, 12, 0, 0), VD, "Volt meters", "V\xB7m"},
    {Q(4, 8, 12, 4), Q(4, 8, 12, 4), "Volts per Volts", "V/V"},
    {AMP, 0, "current", "A"},
    {0, AMP, "1/current", "1/A"},
    {AMP, Q(0, 0, 4, 0), "current/Sec", "A/s"},
    {Q(0, 0, 4, 4), 0, "electric charge", "C"},
    {Q(0, 0, 0, 8), 0, "current squared", "A^2"},
    {Q(0, 0, 0, 8), Q(0, 0, 4, 0), "current squared /sec", "A^2/s"},
    {Q(0, 0, 0, 8), M1, "current/length", "A/m^2"},
    {AMP, Q(0, 8, 0, 0), "current/area", "A/m^2"},
    {AMP, AMP, "current/current", "A/A"},
    {Q(0, 0, 24, 12), Q(8, 16, 0, 0), "current/voltage squared", "A/V^2"},
    {OHMN, OHMD, "resistance", "Ohms"},
    {OHMD, OHMN, "conductance", "mhos"},
    {OHMN, OHMD, "resistance", "Ohm"},
    {OHMD, OHMN, "conductance", "mho"},
    {OHMN, OHMD, "resistance", "ohm"},
    {OHMN, OHMD, "resistance", "ohms"},
    {S(3, 0), 0, "resistance per square", "Ohms/sq."},
    {Q(4, 4, 0, 0), OHMD, "resistance per length", "Ohms/m"},
    {OHMD, Q(4, 4, 0, 0), "conductance per length", "mhos/m"},
    {VN, Q(0, 0, 12, 0), "power", "W"},
    {VN, Q(0, 0, 8, 0), "energy", "J"},
    {VN, Q(0, 0, 8, 8), "inductance", "H"},
    {Q(4, 4, 0, 0), Q(0, 0, 8, 8), "inductance per length", "H/m"},
    {VN, Q(0, 0, 8, 4), "magnetic flux", "Wb"},
    {FN, FD, "capacitance", "F"},
    {FN, Q(4, 12, 0, 0), "capacitance/length", "F/m"},
    {FN, FD, "capacitance", "Farad"},
    {FN, FD, "capacitance", "Farads"},
    {FN, FD, "capacitance", "farad"},
    {FN, FD, "capacitance", "farads"},
    {FN, Q(4, 16, 0, 0), "capacitance/area", "F/m^2"},
    {Q(0, 0, 28, 12), Q(8, 24, 0, 0), "capacitance/area\xB7Volts", "F/Vm^2"},
    {NOISE | Q(8, 16, 4, 0), Q(0, 0, 24, 8), "output noise", "(V or A)^2/Hz"},
    {NOISE | VN, VD, "output noise", "V^2 or A^2"},
    {NOISE | Q(8, 16, 0, 0), Q(0, 0, 20, 8), "input noise", "(V or A)^2/Hz"},
    {NOISE | VN, VD, "input noise", "V^2 or A^2"},
    {S(2, 0), 0, "SV_POLE", ""},
    {S(2, 1), 0, "zero", ""},
    {S(2, 2), 0, "s-param", ""},
    {S(4, 0), 0, "temperature", "\xB0" "C"},
    {S(4, 1), 0, "temperature", "\xB0K"},
    {S(4, 0), 0, "temperature", "degC"},
    {S(4, 1), 0, "temperature", "degK"},
    {S(4, 2), 0, "Volts/degK", "V/\xB0K"},
    {S(4, 3), 0, "1 over deg K", "1/\xB0K"},
    {S(4, 2), 0, "Volts/degK", "V/degK"},
    {S(4, 3), 0, "1 over deg K", "1/degK"},
    {S(5, 0), 0, "phase", "rad"},
    {S(5, 1), 0, "phase", "\xB0"},
    {S(5, 0), 0, "phase", "rad"},
    {S(5, 1), 0, "phase", "Deg"},
    {S(6, 0), 0, "Gain", "dB"},
    {S(7, 1), 0, "cm/volt", "cm/V"},
    {S(7, 2), 0, "1 Over cm cubed", "1/cm^3"},
    {S(8, 0), 0, "boolean", ""},
    {S(8, 1), 0, "flag", ""},
    {S(9, 0), 0, "percent", "%"},
    {Q(8, 16, 4, 0), Q(0, 0, 24, 8), "noise density", "V^2/Hz"},
    {Q(8, 16, 0, 0), Q(0, 0, 20, 8), "noise density", "V^2/Hz"},
    {VN, Q(0, 0, 10, 4), "rms noise density", "V/root Hz"},
    {0, 0, nullptr, nullptr},
};

namespace {

// Older texts wrote the degree sign as 0xBA and the centre dot as 0xA5.
char current_byte(char c) {
  // Only the incoming word is translated; the table itself must hold the current bytes, or its
  // rows would stop matching.
  if (c == '\xBA') return '\xB0';
  if (c == '\xA5') return '\xB7';
  return c;
}

}  // namespace

UnitsCode units_from_text(const char* word, std::size_t length) {
  if (word == nullptr || length == 0) return UNITS_NONE;
  for (const UnitsTableRow* row = unitsTable; row->description != nullptr; ++row) {
    // Equal lengths are required first, so "m" cannot match the start of "meter", and the loop
    // below never reads past either text. The word itself has no terminator to rely on.
    if (std::strlen(row->name) != length) continue;
    std::size_t i = 0;
    while (i < length && row->name[i] == current_byte(word[i])) ++i;
    if (i == length) return UnitsCode{row->numerator, row->denominator};
  }
  return UNITS_NONE;
}

UnitsCode units_from_text(const char* word) {
  if (word == nullptr) return UNITS_NONE;
  return units_from_text(word, std::strlen(word));
}

UnitsCode units_multiply(UnitsCode a, UnitsCode b) {
  // The test order decides the result when both operands are special: the first wins. Adding
  // special words would give a meaningless code, as their bytes are not plain powers.
  if (units_is_special(a)) return a;
  if (units_is_special(b)) return b;
  // One 32-bit addition adds all four byte powers at once. This holds only while each byte sum
  // stays at or below 255; a larger one would carry into the neighbouring unit.
  return UnitsCode{a.numerator + b.numerator, a.denominator + b.denominator};
}

UnitsCode units_divide(UnitsCode a, UnitsCode b) {
  if (units_is_special(a)) return a;
  if (units_is_special(b)) return b;
  // Dividing multiplies by the swapped pair. Volts by amperes leaves the numerator at kg 4, m 8
  // and makes the denominator s 12, A 8, which is already the "Ohms" row.
  return UnitsCode{a.numerator + b.denominator, a.denominator + b.numerator};
}

UnitsCode units_reduce(UnitsCode u) {
  if (units_is_special(u)) return u;
  UnitsCode r{0, 0};
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t n = (u.numerator >> shift) & 0xFFu;
    uint32_t d = (u.denominator >> shift) & 0xFFu;
    // Taking the smaller power from both sides leaves at least one of them zero and cannot
    // underflow. Volts times amperes has A 4 above and below; cancelling it leaves the code of
    // "W".
    uint32_t common = n < d ? n : d;
    r.numerator |= (n - common) << shift;
    r.denominator |= (d - common) << shift;
  }
  return r;
}

UnitsCode units_power(UnitsCode u, double exponent) {
  if (units_is_special(u)) return u;
  if (std::isnan(exponent)) return UNITS_NONE;
  if (exponent < 0) {
    // The swap turns volts into "1/V" for exponent -1, and lets the scaling below work with a
    // non-negative exponent, as the unsigned bytes need.
    u = UnitsCode{u.denominator, u.numerator};
    exponent = -exponent;
  }
  auto scale = [exponent](uint32_t word) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Scaling works on quarters: volts to the power 0.5 become kg 2, m 4 over s 6, A 2, the
      // "V^.5" row. The range test below comes before the cast because converting an out-of-range
      // double to an integer is undefined.
      double p = static_cast<double>((word >> shift) & 0xFFu) * exponent;
      // Truncate towards zero; a power beyond a byte keeps its low byte, as
      // byte arithmetic on the packed word would; a non-finite one gives 0.
      uint32_t b = (p >= 0.0 && p < 4294967296.0) ? static_cast<uint32_t>(p) : 0u;
      // The mask keeps an oversized power out of the next unit's byte: 4 * 100 = 400 is stored as
      // 144.
      out |= (b & 0xFFu) << shift;
    }
    return out;
  };
  return UnitsCode{scale(u.numerator), scale(u.denominator)};
}

namespace {

// Null means no row matched, while "" is a valid name, so callers must test the pointer and not
// the text.
const char* find_name(UnitsCode u) {
  for (const UnitsTableRow* row = unitsTable; row->description != nullptr; ++row)
    if (row->numerator == u.numerator && row->denominator == u.denominator) return row->name;
  return nullptr;
}

// Appends the base units of one word: "kg^.5m^2s".
void append_word(char* out, std::size_t size, uint32_t word) {
  static const char* const kSymbols[4] = {"kg", "m", "s", "A"};
  static const char* const kQuarters[4] = {"", ".25", ".5", ".75"};
  for (int i = 0; i < 4; ++i) {
    // Shifts run 24, 16, 8, 0, matching the order of kSymbols.
    uint32_t p = (word >> (24 - 8 * i)) & 0xFFu;
    if (p == 0) continue;
    std::size_t len = std::strlen(out);
    if (p == 4) {
      std::snprintf(out + len, size - len, "%s", kSymbols[i]);
    } else if (p >= 4) {
      // Whole part and quarters are printed separately: 6 gives "^1.5" and 8 gives "^2".
      std::snprintf(out + len, size - len, "%s^%1d%s", kSymbols[i], static_cast<int>(p / 4),
                    kQuarters[p % 4]);
    } else {
      // Below one there is no whole part, so 2 gives "^.5".
      std::snprintf(out + len, size - len, "%s^%s", kSymbols[i], kQuarters[p % 4]);
    }
  }
}

}  // namespace

const char* units_to_text(UnitsCode units) {
  // The unreduced pair is tried first because some rows exist only in that form. Volts divided by
  // volts match "V/V" here; reduced, they would be (0, 0) and print as an empty text.
  if (const char* name = find_name(units)) return name;
  units = units_reduce(units);
  if (const char* name = find_name(units)) return name;

  // No row names it: spell the reduced powers out.
  thread_local char buffer[96];
  // append_word writes at the current end of the text, so the previous call's result must be
  // cleared first.
  buffer[0] = '\0';
  if (units.numerator == 0)
    std::strcpy(buffer, "1");
  else
    append_word(buffer, sizeof buffer, units.numerator);
  // The longest result, two words with every byte at 255 ("kg^63.75" and so on) around the slash,
  // takes 60 bytes with its terminator, so the unchecked strcat fits the buffer.
  if (units.denominator != 0) {
    std::strcat(buffer, "/");
    append_word(buffer, sizeof buffer, units.denominator);
  }
  return buffer;
}
