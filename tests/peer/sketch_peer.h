// A stand-in for Sketchon+ in tests: one TCP connection speaking the link's
// frame format, written here on its own (not with the program's frame code)
// so that a fault in the program's encoder or decoder is not mirrored.
//
//   SketchPeer peer;
//   uint16_t port = peer.Listen();          // the program connects to it, or
//   peer.Connect(port);                     // it connects to the program
//   peer.Send({.id = "NVal", .word4 = 7, .strings = {"v(out)"}});
//   std::optional<PeerMessage> reply = peer.Receive(2000);
//
// Once connected, a reader thread takes every frame off the connection into
// an inbox, so a test thread that pumps the program's event loop can look
// for a reply without blocking (Take), and a frame is never cut by a
// time-out. An answerer, when set, sees each frame on the reader thread and
// may answer it at once, as a person at Sketchon+ would answer a question
// while the program waits for it in a modal loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/yaaf/tcp.h"

struct PeerMessage {
  std::string id = "Null";  // four characters
  uint8_t origin = 2;
  uint8_t noPayload = 0;
  int32_t sequence = 0;
  int32_t word3 = 0, word4 = 0, word5 = 0, word6 = 0, word7 = 0;
  std::vector<std::string> strings;
  // Received frames only: the extra word after each string when the frame
  // carries 4 extra bytes per string (big-endian), else empty.
  std::vector<int32_t> extras;
};

// The frame bytes of a message, built byte by byte.
std::string PeerFrame(const PeerMessage& message);

class SketchPeer {
 public:
  // Called on the reader thread for each frame received; a message it
  // returns is sent back at once.
  using Answerer = std::function<std::optional<PeerMessage>(const PeerMessage&)>;

  SketchPeer() = default;
  ~SketchPeer() { Close(); }
  SketchPeer(const SketchPeer&) = delete;
  SketchPeer& operator=(const SketchPeer&) = delete;

  // Listens on 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
  uint16_t Listen(uint16_t port = 0);
  // Waits for the program to connect to the listening peer.
  bool Accept(int32_t timeoutMs);
  // Connects to the program's listening port.
  bool Connect(uint16_t port, int32_t timeoutMs = 2000);
  bool IsConnected() const { return fStream != nullptr; }
  // The program closed the connection (or sent bytes the peer could not
  // read as a frame).
  bool ReadEnded() const;

  // Safe from any thread.
  bool Send(const PeerMessage& message);
  bool SendRaw(const std::string& bytes);
  void SetAnswerer(Answerer answerer);

  // The oldest frame not yet taken, waiting at most timeoutMs.
  std::optional<PeerMessage> Receive(int32_t timeoutMs);
  // The oldest frame not yet taken that matches, without waiting (frames
  // before it stay).
  std::optional<PeerMessage> Take(const std::function<bool(const PeerMessage&)>& match);
  // Every frame received on this connection, taken or not, in order.
  std::vector<PeerMessage> History() const;
  // Bytes of the last frame taken, as they came.
  std::string LastFrameBytes() const;
  // Closes the connection (the listener stays).
  void Disconnect();
  void Close();

 private:
  struct Received {
    PeerMessage message;
    std::string bytes;
  };
  void StartReader();
  void ReaderLoop();
  bool ReadExact(void* buffer, std::size_t n);
  std::optional<Received> ReadFrame();

  std::unique_ptr<yaaf::XGTCPStream> fListener;
  std::unique_ptr<yaaf::XGTCPStream> fStream;
  std::thread fReader;
  std::mutex fWriteLock;
  mutable std::mutex fLock;  // everything below
  std::condition_variable fArrived;
  std::deque<Received> fInbox;
  std::vector<PeerMessage> fHistory;
  std::string fLastFrame;
  Answerer fAnswerer;
  bool fReadEnded = false;
};
