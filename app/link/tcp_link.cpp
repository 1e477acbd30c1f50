// The link with Sketchon+: connection order, the link thread, the writer
// thread and the hand-over of messages.
#include "app/link/tcp_link.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/link/tcp_frame.h"
#include "platform/yaaf/tcp.h"

// Runs the connection on one link thread, which tries to reach a peer as a client, otherwise
// listens for one, and then reads frames into gTCPInQueue. While a peer is connected, a second
// thread drains gTCPOutQueue to the same stream. Other threads exchange messages with the link
// through these queues and stop it by setting a flag and interrupting the registered streams.
// Settings are copied when the link thread starts, so SetLinkSettings must come before
// StartLinkThread to affect that run.
yaaf::XGThreadEvent gTCPConnected(true);

namespace {

std::mutex gSettingsLock;
LinkSettings gSettings;

// Streams another thread may have to interrupt. The link thread makes and
// deletes them; the pointers change only under gStreamLock, and
// StopLinkThread interrupts them under it.
std::mutex gStreamLock;
// These three pointers own nothing; the link thread's local unique_ptrs do. Each must be cleared
// here before its stream is destroyed.
yaaf::XGTCPStream* gConnecting = nullptr;
yaaf::XGTCPStream* gListener = nullptr;
yaaf::XGTCPTextStream* gTCPstream = nullptr;

std::atomic<bool> gTCPreaderStop{false};
// Separate from the reader's flag because losing a peer ends the writer while the link thread goes
// on to listen again.
std::atomic<bool> gTCPwriterStop{false};
std::atomic<bool> gPeerConnected{false};
// 0 whenever no listener is open, including while a peer is connected.
std::atomic<uint16_t> gListenPort{0};

// The link thread (GUI thread only) and the writer thread (link thread only).
std::unique_ptr<yaaf::XGThread> gLinkThread;
std::unique_ptr<yaaf::XGThread> gWriterThread;

// Starts at one, so it works as a plain lock until SetLinkSemaphore supplies another.
yaaf::XGSemaphore gOwnLinkSemaphore(1);
std::atomic<yaaf::XGSemaphore*> gLinkSemaphore{&gOwnLinkSemaphore};

std::mutex gLogLock;
std::function<void(const std::string&)> gLogSink;

// Sets slot to stream under the lock; a stream made after a stop request is
// interrupted at once, so it never blocks the stop.
void Register(yaaf::XGTCPStream*& slot, yaaf::XGTCPStream* stream) {
  std::lock_guard<std::mutex> lock(gStreamLock);
  slot = stream;
  // StopLinkThread sets the flag before taking this lock. Either it finds the pointer registered
  // here, or this test sees the flag, so no stream misses the interrupt.
  if (stream && gTCPreaderStop.load()) stream->SetInterrupt(true);
}

void SetConnectedStream(yaaf::XGTCPTextStream* stream) {
  std::lock_guard<std::mutex> lock(gStreamLock);
  gTCPstream = stream;
  if (stream && gTCPreaderStop.load()) stream->SetInterrupt(true);
  gPeerConnected.store(stream != nullptr);
}

bool HasNonBlank(const std::string& text) {
  for (unsigned char c : text) {
    if (!std::isspace(c)) return true;
  }
  return false;
}

// One client attempt; the connected stream or null.
std::unique_ptr<yaaf::XGTCPTextStream> TryConnect(const std::string& host, uint16_t port, int32_t timeoutMs) {
  // Ends the remaining attempts quickly once a stop is requested during an earlier one.
  if (gTCPreaderStop.load()) return nullptr;
  auto stream = std::make_unique<yaaf::XGTCPTextStream>();
  Register(gConnecting, stream.get());
  int err = stream->Connect(host, port, timeoutMs);
  // Unregistered on success too: the caller registers the stream again as the connected one.
  Register(gConnecting, nullptr);
  if (err != 0) {
    yaaf::XGThread::Yield(true);
    return nullptr;
  }
  return stream;
}

// The client attempts in their order; the connected stream or null.
std::unique_ptr<yaaf::XGTCPTextStream> ConnectToPeer(const LinkSettings& s) {
  std::unique_ptr<yaaf::XGTCPTextStream> stream;
  if (HasNonBlank(s.hostID)) {
    if ((stream = TryConnect(s.hostID, s.peerPort, s.connectTimeoutMs))) {
      LinkLog("A connection has been established with Sketchon+ with Host ID: %s and Port Number: %u\n",
              s.hostID.c_str(), static_cast<unsigned>(s.peerPort));
      return stream;
    }
    // The default port is tried only when it differs, so the same address is not tried twice. With
    // a host ID and another port there are up to four attempts, each with its own timeout.
    if (s.peerPort != kDefaultPeerPort && (stream = TryConnect(s.hostID, kDefaultPeerPort, s.connectTimeoutMs))) {
      LinkLog("A connection has been established with Sketchon+ with Host ID: %s and Port Number: %u\n",
              s.hostID.c_str(), static_cast<unsigned>(kDefaultPeerPort));
      return stream;
    }
  }
  if ((stream = TryConnect(yaaf::XGTCPStream::kLoopback, s.peerPort, s.connectTimeoutMs))) {
    LinkLog("A Connection with Sketchon+ has been established using Local Host\n");
    return stream;
  }
  if (s.peerPort != kDefaultPeerPort &&
      (stream = TryConnect(yaaf::XGTCPStream::kLoopback, kDefaultPeerPort, s.connectTimeoutMs))) {
    LinkLog("A Connection with Sketchon+ has been established using Local Host and default port\n");
    return stream;
  }
  return nullptr;
}

// Sends every queued message: 0 when the queue ran empty, 1 after a write
// failure.
int SendQueuedTCPMessages(yaaf::XGTCPTextStream& stream) {
  // Loaded once, so Wait and Signal act on the same semaphore even if SetLinkSemaphore changes it
  // meanwhile.
  yaaf::XGSemaphore* sem = gLinkSemaphore.load();
  // A failed wait is reported like a write failure and ends the writer.
  if (!sem->Wait()) return 1;
  while (TCPMessage* m = gTCPOutQueue.Pop()) {
    std::string frame = EncodeTCPFrame(*m);
    // The message is deleted before the write, so one whose write fails is lost rather than queued
    // again.
    delete m;
    if (stream.Write(frame.data(), static_cast<int32_t>(frame.size())) != static_cast<int32_t>(frame.size())) {
      sem->Signal();
      return 1;
    }
  }
  sem->Signal();
  return 0;
}

void TCPWriteThread(yaaf::XGTCPTextStream* stream) {
  for (;;) {
    if (SendQueuedTCPMessages(*stream) != 0) {
      // The writer closes only the sending half. The stream and queues are left to the link
      // thread, which cleans up when its own read finds the peer gone.
      if (!gTCPwriterStop.load()) stream->ShutdownSend();
      return;
    }
    // Tested only after a drain, so messages queued before the stop request are still attempted.
    if (gTCPwriterStop.load()) return;
    // The queue is polled, so a new message may wait about 10 ms before it is sent.
    yaaf::Sleep(10);
  }
}

void StartWriter(yaaf::XGTCPTextStream* stream) {
  // StopWriter leaves the flag set; without this reset a writer for the next peer would end after
  // its first drain.
  gTCPwriterStop.store(false);
  gWriterThread = std::make_unique<yaaf::XGThread>([stream] { TCPWriteThread(stream); });
}

// Asks the writer to end and waits for it. A writer stuck in a write to a
// peer that reads nothing is cut short by interrupting the stream.
void StopWriter(yaaf::XGTCPTextStream* stream) {
  // Makes a second call harmless, as when the link thread ends after PeerGone has already stopped
  // the writer.
  if (!gWriterThread) return;
  gTCPwriterStop.store(true);
  // The writer gets two seconds to finish by itself before the interrupt.
  if (!gWriterThread->WaitForEnd(2000) && stream) stream->SetInterrupt(true);
  (void)gWriterThread->WaitForEnd();
  gWriterThread.reset();
}

void Connected(std::unique_ptr<yaaf::XGTCPTextStream>& owner, std::unique_ptr<yaaf::XGTCPTextStream> stream) {
  owner = std::move(stream);
  // The stream is registered before the writer starts and before the signal, so whoever wakes on
  // gTCPConnected finds the peer marked as connected.
  SetConnectedStream(owner.get());
  StartWriter(owner.get());
  gTCPConnected.Signal();
}

void PeerGone(std::unique_ptr<yaaf::XGTCPTextStream>& owner) {
  // The writer holds a raw pointer to the stream, so it must have ended before owner is reset.
  StopWriter(owner.get());
  owner->ShutdownSend();
  SetConnectedStream(nullptr);
  owner.reset();
  gTCPInQueue.Clear();
  gTCPOutQueue.Clear();
  auto* closed = new TCPMessage(yaaf::FourCC("Clos"));
  // Pushed after the queues are cleared, otherwise the notice would be wiped with the old
  // messages. The emptied owner then makes the link thread open a listener again; the client
  // attempts are not repeated.
  if (!gTCPInQueue.Push(closed)) delete closed;
  LinkLog("Sketchon+ has quit or an error occured\n");
}

void ReadOneFrame(std::unique_ptr<yaaf::XGTCPTextStream>& owner) {
  yaaf::XGTCPTextStream* stream = owner.get();
  std::unique_ptr<TCPMessage> message;
  std::string why;
  uint64_t skipped = 0;
  TCPFrameResult r = ReadTCPFrame([stream](void* buf, int32_t n) { return stream->Read(buf, n); }, message, why,
                                  skipped);
  if (skipped > 0) {
    LinkLog("Skipped %llu bytes from Sketchon+ that were not a frame\n", static_cast<unsigned long long>(skipped));
  }
  switch (r) {
    case TCPFrameResult::kMessage: {
      // A successful Push takes ownership; on failure the message is still ours, so its ID can be
      // logged before the delete.
      TCPMessage* m = message.release();
      if (!gTCPInQueue.Push(m)) {
        LinkLog("Dropped a message from Sketchon+: the inbound queue is full (%s)\n",
                yaaf::FourCCText(m->fID).c_str());
        delete m;
      }
      break;
    }
    case TCPFrameResult::kDamaged:
      // The connection is kept, and the next call looks for the next start word.
      LinkLog("Dropped a damaged frame from Sketchon+: %s\n", why.c_str());
      break;
    case TCPFrameResult::kPeerGone:
      // During a stop the end of TCPListenThread does the cleanup, and no 'Clos' is queued.
      if (!gTCPreaderStop.load()) PeerGone(owner);
      break;
    case TCPFrameResult::kInterrupted:
      // A stop request, or a peer that closed mid-frame (the next read
      // tells).
      break;
  }
}

void TCPListenThread() {
  const LinkSettings s = GetLinkSettings();
  std::unique_ptr<yaaf::XGTCPTextStream> stream;
  std::unique_ptr<yaaf::XGTCPStream> listener;
  if (s.tryConnect) {
    if (auto peer = ConnectToPeer(s)) Connected(stream, std::move(peer));
  }
  while (!gTCPreaderStop.load()) {
    // Each pass is in one of three states: nothing open, so start listening; a listener only, so
    // wait for a peer; a stream, so read one frame.
    if (!stream && !listener) {
      listener = std::make_unique<yaaf::XGTCPStream>();
      Register(gListener, listener.get());
      if (listener->Listen(s.listenPort, 5, s.listenAddress) != 0) {
        Register(gListener, nullptr);
        listener.reset();
        LinkLog("Couldn't initialize TCP stack for listen\n");
        // Ends the thread instead of retrying; a later StartLinkThread call can start it again.
        break;
      }
      gListenPort.store(listener->GetLocalPort());
      yaaf::Sleep(10);
    } else if (listener && !stream) {
      std::unique_ptr<yaaf::XGTCPTextStream> peer = listener->Accept(yaaf::XGTCPStream::kAcceptTimeoutMs);
      if (peer) {
        // The listener is closed once a peer is accepted, so the link serves one peer at a time.
        Register(gListener, nullptr);
        gListenPort.store(0);
        listener.reset();
        // The line comes before the signal: whoever waits for the connection sees it.
        LinkLog("A Connection with Sketchon+ has been established\n");
        Connected(stream, std::move(peer));
      }
      yaaf::Sleep(10);
    } else {
      ReadOneFrame(stream);
    }
  }
  // Must come before the stream is destroyed, since the writer still uses it.
  StopWriter(stream.get());
  if (stream) {
    stream->ShutdownReceive();
    SetConnectedStream(nullptr);
    stream.reset();
  }
  if (listener) {
    Register(gListener, nullptr);
    listener.reset();
  }
  gListenPort.store(0);
  yaaf::XGTCPStream::ReleaseLibrary();
  yaaf::XGThread::Yield(true);
  // Emptied so that messages from this run do not reach the next one.
  gTCPInQueue.Clear();
  gTCPOutQueue.Clear();
}

}  // namespace

void SetLinkSettings(const LinkSettings& settings) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  gSettings = settings;
}

LinkSettings GetLinkSettings() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  return gSettings;
}

// Accepts only decimal digits between optional blanks, in the range 1 to 65535. " 3000 " gives
// 3000, while "", "0", "80a", "+80" and "70000" give the fallback.
uint16_t ParseLinkPort(std::string_view text, uint16_t fallback) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t end = text.size();
  while (end > i && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  if (i == end) return fallback;
  uint32_t value = 0;
  for (; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value below 655360, so a long run of digits cannot wrap it.
    if (value > 65535) return fallback;
  }
  if (value < 1 || value > 65535) return fallback;
  return static_cast<uint16_t>(value);
}

bool StartLinkThread() {
  if (gLinkThread) {
    if (gLinkThread->IsRunning()) return false;
    gLinkThread.reset();  // ended on its own (listening failed)
  }
  // Cleared before the thread is created, or the new thread would see the last stop request and
  // end at once.
  gTCPreaderStop.store(false);
  gLinkThread = std::make_unique<yaaf::XGThread>([] { TCPListenThread(); });
  return true;
}

void StopLinkThread() {
  if (!gLinkThread) return;
  gTCPreaderStop.store(true);
  {
    // The lock is released before the wait below. The link thread needs it to unregister its
    // streams, so waiting while holding it would deadlock.
    std::lock_guard<std::mutex> lock(gStreamLock);
    if (gConnecting) gConnecting->SetInterrupt(true);
    if (gListener) gListener->SetInterrupt(true);
    if (gTCPstream) {
      gTCPstream->SetInterrupt(true);
      gTCPstream->ShutdownSend();
    }
  }
  (void)gLinkThread->WaitForEnd();
  gLinkThread.reset();
}

bool IsLinkThreadRunning() { return gLinkThread && gLinkThread->IsRunning(); }

bool IsLinkPeerConnected() { return gPeerConnected.load(); }

uint16_t GetLinkListenPort() { return gListenPort.load(); }

std::string GetLinkListenAddress() {
  // The lock keeps the link thread from deleting the listener while its address is read.
  std::lock_guard<std::mutex> lock(gStreamLock);
  return gListener ? gListener->GetLocalAddress() : std::string();
}

// Takes ownership in both outcomes, so the caller must not use the message afterwards, even when
// false is returned.
bool QueueTCPMessage(TCPMessage* message) {
  // An oversized message is still queued, but as an error reply, because the writer encodes
  // without checking.
  FitTCPMessageToFrame(*message);
  if (gTCPOutQueue.Push(message)) return true;
  LinkLog("Dropped a message to Sketchon+: the outbound queue is full (%s)\n",
          yaaf::FourCCText(message->fID).c_str());
  delete message;
  return false;
}

TCPMessage* PopInboundTCPMessage() { return gTCPInQueue.Pop(); }

void SetLinkSemaphore(yaaf::XGSemaphore* semaphore) {
  gLinkSemaphore.store(semaphore ? semaphore : &gOwnLinkSemaphore);
}

void SetLinkLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLogSink = std::move(sink);
}

void LinkLog(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(gLogLock);
  if (gLogSink) {
    // The sink runs with gLogLock held, so it must not call LinkLog or SetLinkLogSink; the mutex
    // is not recursive.
    gLogSink(buffer);
  } else {
    std::fputs(buffer, stdout);
    std::fflush(stdout);
  }
}
