// yaaf::FourCC: four-character codes as 32-bit words, first character in the
// most significant byte ('menu' = 0x6D656E75), and back to text.
#pragma once

#include <cstdint>
#include <string>

namespace yaaf {

// The code of a four-character text; FourCC("menu") == 0x6D656E75.
constexpr uint32_t FourCC(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3]));
}

// The four characters of a code, first character from the most significant byte.
inline std::string FourCCText(uint32_t code) {
  return std::string{static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                     static_cast<char>(code)};
}

}  // namespace yaaf
