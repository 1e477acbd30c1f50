// Link messages and their queues.
#include "app/link/tcp_message.h"

// Builds link messages and hands them between threads through two bounded lists. The constructors
// number messages from one atomic counter, so creating one needs no lock. Push and Pop hold the
// queue's semaphore around Append and RemoveHead, which do no locking themselves.
std::atomic<int32_t> gTCPSequence{0};

TCPMessageQueue gTCPInQueue(1024);
TCPMessageQueue gTCPOutQueue(TCPMessageQueue::kDefaultCap);

TCPMessage::TCPMessage() : fSequence(gTCPSequence.fetch_add(1, std::memory_order_relaxed)) {}

TCPMessage::TCPMessage(uint32_t id) : TCPMessage() { fID = id; }

TCPMessage* TCPMessage::MakeReply(const TCPMessage& request) {
  auto* reply = new TCPMessage;
  // The constructor took a sequence number; a reply carries its request's.
  reply->fID = request.fID;
  reply->fSequence = request.fSequence;
  return reply;
}

void TCPMessage::AddString(std::string_view text) { fStrings.Append(text.substr(0, 255)); }

void TCPMessage::SetError(std::string_view text) {
  fStrings.Clear();
  AddString(text);
  fWord5 = 1;
}

TCPMessageQueue::~TCPMessageQueue() {
  while (TCPMessage* m = RemoveHead()) delete m;
  fLock.Close();
}

bool TCPMessageQueue::Append(TCPMessage* message) {
  // The message is still untouched at this point: in a queue with cap 1024, the 1025th is refused
  // and stays the caller's.
  if (fCount >= fCap) return false;
  message->fNext = nullptr;
  if (fTail) {
    fTail->fNext = message;
  } else {
    fHead = message;
  }
  fTail = message;
  ++fCount;
  return true;
}

TCPMessage* TCPMessageQueue::RemoveHead() {
  TCPMessage* m = fHead;
  if (!m) return nullptr;
  fHead = m->fNext;
  // A stale tail would make the next Append write into a message its new owner may have deleted.
  if (!fHead) fTail = nullptr;
  m->fNext = nullptr;
  --fCount;
  return m;
}

bool TCPMessageQueue::Push(TCPMessage* message) {
  if (!fLock.Wait()) return false;
  bool ok = Append(message);
  fLock.Signal();
  // Runs after Signal, so the hook may use this queue. The message may already be popped and
  // deleted, so it is not touched here.
  if (void (*hook)() = fPushHook.load(); ok && hook) hook();
  return ok;
}

TCPMessage* TCPMessageQueue::Pop() {
  if (!fLock.Wait()) return nullptr;
  TCPMessage* m = RemoveHead();
  fLock.Signal();
  return m;
}

// Detaches the whole list under the semaphore and deletes it afterwards, so other threads do not
// wait for the deletions.
void TCPMessageQueue::Clear() {
  if (!fLock.Wait()) return;
  TCPMessage* list = fHead;
  fHead = fTail = nullptr;
  fCount = 0;
  fLock.Signal();
  while (list) {
    TCPMessage* next = list->fNext;
    delete list;
    list = next;
  }
}

std::size_t TCPMessageQueue::Count() const {
  if (!fLock.Wait()) return 0;
  std::size_t n = fCount;
  fLock.Signal();
  return n;
}
