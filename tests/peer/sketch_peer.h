// A stand-in for Sketchon+ in tests: one TCP connection speaking the link's
// frame format, written here on its own (not with the program's frame code)
// so that a fault in the program's encoder or decoder is not mirrored.
//
//   SketchPeer peer;
//   uint16_t port = peer.Listen();          // the program connects to it, or
//   peer.Connect(port);                     // it connects to the program
//   peer.Send({.id = "NVal", .word4 = 7, .strings = {"v(out)"}});
//   std::optional<PeerMessage> reply = peer.Receive(2000);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/yaaf/tcp.h"

struct PeerMessage {
  std::string id = "Null";  // four characters
  uint8_t origin = 2;
  uint8_t noPayload = 0;
  int32_t sequence = 0;
  int32_t word3 = 0, word4 = 0, word5 = 0, word6 = 0, word7 = 0;
  std::vector<std::string> strings;
};

// The frame bytes of a message, built byte by byte.
std::string PeerFrame(const PeerMessage& message);

class SketchPeer {
 public:
  SketchPeer() = default;
  ~SketchPeer() { Close(); }

  // Listens on 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
  uint16_t Listen(uint16_t port = 0);
  // Waits for the program to connect to the listening peer.
  bool Accept(int32_t timeoutMs);
  // Connects to the program's listening port.
  bool Connect(uint16_t port, int32_t timeoutMs = 2000);
  bool IsConnected() const { return fStream != nullptr; }

  bool Send(const PeerMessage& message);
  bool SendRaw(const std::string& bytes);
  // The next whole frame within timeoutMs, or nothing (time-out, closed
  // connection or a frame the peer could not parse).
  std::optional<PeerMessage> Receive(int32_t timeoutMs);
  // Bytes of the last frame received, as they came.
  const std::string& LastFrameBytes() const { return fLastFrame; }
  // Closes the connection (the listener stays).
  void Disconnect();
  void Close();

 private:
  bool ReadExact(void* buffer, std::size_t n);
  std::optional<PeerMessage> ReadFrame();

  std::unique_ptr<yaaf::XGTCPStream> fListener;
  std::unique_ptr<yaaf::XGTCPStream> fStream;
  std::string fLastFrame;
};
