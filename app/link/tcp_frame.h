// The wire frame of a link message (every number big-endian):
//
//   start word  4       0x52A3C120
//   header      32      words 0 and 2-7 of the message as int32; word 1 as
//                       its four bytes (origin, no-payload, 0, 0)
//   payload     8 + n   int16 extra bytes per string (0 on this link),
//                       int16 string count, int32 block size n (0..0x3FFFF),
//                       then the block: per string a length byte, its
//                       characters and its extra bytes
//   end word    4       0xAACC5511
//
// A frame with no strings is 48 bytes. Inbound frames are checked in full
// before a message is made: extra bytes 0 to 16 per string, a block of at
// most 0x3FFFF bytes that holds exactly the declared number of strings and
// nothing else, and the end word. Framing looks for the start word byte by
// byte, so a frame after damaged bytes is found wherever it begins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/link/tcp_message.h"

inline constexpr uint32_t kTCPFrameStart = 0x52A3C120u;
inline constexpr uint32_t kTCPFrameEnd = 0xAACC5511u;
inline constexpr std::size_t kTCPFrameHeaderBytes = 32;
inline constexpr std::size_t kTCPFrameOverhead = 4 + 32 + 8 + 4;
inline constexpr int32_t kTCPMaxBlock = 0x3FFFF;
// The string count is a signed 16-bit field.
inline constexpr std::size_t kTCPMaxStrings = 32767;
inline constexpr int kTCPMaxExtraBytes = 16;

// Error text of a reply whose payload would not fit in one frame.
inline constexpr const char* kTCPReplyTooLarge = "Reply too large for one link frame";

// Makes the message fit a frame: when its strings would take more than
// 0x3FFFF bytes or number more than 32767 (the count field would wrap
// negative), they are replaced by kTCPReplyTooLarge and word 5 is set to 1
// (status error). True when the message was changed.
bool FitTCPMessageToFrame(TCPMessage& message);

// The frame bytes of a message (which must fit; see FitTCPMessageToFrame).
[[nodiscard]] std::string EncodeTCPFrame(const TCPMessage& message);

// Reads up to n bytes: n, fewer when the source ended or was interrupted
// after some (possibly 0), -1 when it ended before any byte.
using TCPByteReader = std::function<int32_t(void* buffer, int32_t n)>;

enum class TCPFrameResult {
  kMessage,      // a whole, valid frame: out holds the message
  kDamaged,      // a frame was found but is not valid; why says how
  kPeerGone,     // the source ended before any byte of a read
  kInterrupted,  // a read came back short (interrupt, or an end mid-frame)
};

// Reads the next frame. Bytes before a start word are skipped (skipped
// counts them). Never allocates more than one block of 0x3FFFF bytes.
TCPFrameResult ReadTCPFrame(const TCPByteReader& read, std::unique_ptr<TCPMessage>& out, std::string& why,
                            uint64_t& skipped);
