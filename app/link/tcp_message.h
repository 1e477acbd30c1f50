// Link messages and their queues.
//
// A TCPMessage is the eight 32-bit header words of a link frame plus its
// payload, an ordered list of strings of at most 255 characters:
//
//   word 0  fID        four-character code ('Cmpl', 'NVal', ...)
//   word 1  fOrigin, fNoPayload, two reserved bytes (taken byte for byte)
//   word 2  fSequence  next value of gTCPSequence; a reply carries its
//                      request's sequence number
//   word 3  fWord3     usually the first project id of the analysis
//   word 4  fWord4     usually the analysis id
//   word 5  fWord5     message parameter; in replies 0 success, 1 error
//   word 6  fWord6     usually the second project id
//   word 7  fWord7     reserved, 0
//
// A TCPMessageQueue is a first-in first-out list linked through the
// messages' own next pointers; it owns what it holds. Each queue has a cap:
// a push beyond it is refused (the caller still owns the message). The
// link thread fills gTCPInQueue and the GUI thread drains it; any thread
// fills gTCPOutQueue and the writer thread drains it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/yaaf/fourcc.h"
#include "platform/yaaf/string_list.h"
#include "platform/yaaf/threads.h"

// Next sequence number of a new message (from 0), shared by every thread.
extern std::atomic<int32_t> gTCPSequence;

struct TCPMessage {
  static constexpr uint8_t kOriginThisProgram = 1;

  uint32_t fID = yaaf::FourCC("Null");
  uint8_t fOrigin = kOriginThisProgram;
  uint8_t fNoPayload = 0;
  uint8_t fReserved[2] = {0, 0};
  int32_t fSequence = 0;
  int32_t fWord3 = 0;
  int32_t fWord4 = 0;
  int32_t fWord5 = 0;
  int32_t fWord6 = 0;
  int32_t fWord7 = 0;
  yaaf::XGStringList fStrings;  // no extra bytes on messages of this program
  TCPMessage* fNext = nullptr;  // queue link

  // A new message: id 'Null' (or the given id) and the next sequence number.
  TCPMessage();
  explicit TCPMessage(uint32_t id);
  TCPMessage(const TCPMessage&) = delete;
  TCPMessage& operator=(const TCPMessage&) = delete;

  // A reply to request: its id and sequence number, words 3 to 7 zero, no
  // strings. Takes no sequence number of its own.
  static TCPMessage* MakeReply(const TCPMessage& request);

  // Appends a string, cut at 255 characters.
  void AddString(std::string_view text);
  // Replaces the payload with the one error text and sets word 5 to 1.
  void SetError(std::string_view text);
};

class TCPMessageQueue {
 public:
  static constexpr std::size_t kDefaultCap = 4096;

  explicit TCPMessageQueue(std::size_t cap = kDefaultCap) : fCap(cap) {}
  ~TCPMessageQueue();
  TCPMessageQueue(const TCPMessageQueue&) = delete;
  TCPMessageQueue& operator=(const TCPMessageQueue&) = delete;

  // Appends under the queue's semaphore; the queue then owns the message.
  // False, taking nothing, when the queue holds its cap.
  [[nodiscard]] bool Push(TCPMessage* message);
  // Removes the oldest message under the semaphore; null when empty.
  [[nodiscard]] TCPMessage* Pop();
  // Deletes every message under the semaphore.
  void Clear();
  std::size_t Count() const;
  std::size_t GetCap() const { return fCap; }
  void SetCap(std::size_t cap) { fCap = cap; }
  // Called (outside the semaphore, on the pushing thread) after every
  // message taken: the application asks for an idle pass there. Null: none.
  void SetPushHook(void (*hook)()) { fPushHook.store(hook); }

 private:
  // The same without the semaphore (the caller holds it).
  bool Append(TCPMessage* message);
  TCPMessage* RemoveHead();

  TCPMessage* fHead = nullptr;
  TCPMessage* fTail = nullptr;
  std::size_t fCount = 0;
  std::size_t fCap;
  mutable yaaf::XGSemaphore fLock{1};
  std::atomic<void (*)()> fPushHook{nullptr};
};

// Received messages (link thread -> GUI thread) and messages to send (any
// thread -> writer thread).
extern TCPMessageQueue gTCPInQueue;
extern TCPMessageQueue gTCPOutQueue;
