// The link with Sketchon+: the connection and the two threads that carry it.
//
//   GUI thread:    StartLinkThread() after start-up; QueueTCPMessage() to
//                  send; PopInboundTCPMessage() once per idle pass;
//                  StopLinkThread() at quit or before a restart.
//   link thread:   client attempts (ConnectToPeer), else listening; reads
//                  frames into gTCPInQueue; on a lost peer empties both
//                  queues, queues an inbound 'Clos' and listens again.
//   writer thread: sends gTCPOutQueue while a peer is connected, holding
//                  the link semaphore for each batch.
//
// Client attempts, in order: the host of the settings (when not blank) at
// the peer port, then at 32005 when the peer port differs; 127.0.0.1 at the
// peer port; 127.0.0.1 at 32005 when the peer port differs. Each attempt
// gives up after connectTimeoutMs and StopLinkThread cuts it short. Then the
// link listens on the listen port, on the loopback address unless the
// settings name another bind address.
//
// The connected stream is owned by the link thread. Other threads never
// touch it directly: they ask IsLinkPeerConnected(), and StopLinkThread
// interrupts it under the link's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/link/tcp_message.h"
#include "platform/yaaf/threads.h"

inline constexpr uint16_t kDefaultPeerPort = 32005;    // IPport
inline constexpr uint16_t kDefaultListenPort = 32001;  // OhmrixIPport

struct LinkSettings {
  std::string hostID;              // TCPHostID: host of Sketchon+, blank for none
  uint16_t peerPort = kDefaultPeerPort;
  uint16_t listenPort = kDefaultListenPort;
  std::string listenAddress;       // empty: loopback only; "0.0.0.0": every interface
  int32_t connectTimeoutMs = 1000;
  bool tryConnect = true;          // make the client attempts before listening
};

// The settings the next StartLinkThread uses.
void SetLinkSettings(const LinkSettings& settings);
LinkSettings GetLinkSettings();

// A port setting's text as a port: a decimal number from 1 to 65535 (blanks
// around it allowed); anything else gives fallback.
[[nodiscard]] uint16_t ParseLinkPort(std::string_view text, uint16_t fallback);

// Signalled (automatic reset) each time a connection is made.
extern yaaf::XGThreadEvent gTCPConnected;

// Starts the link thread; false when it already runs.
bool StartLinkThread();
// Stops the link thread and waits for it: interrupts a connect, accept or
// read in progress. Safe to call when no thread runs.
void StopLinkThread();
bool IsLinkThreadRunning();
// True while a peer is connected.
bool IsLinkPeerConnected();
// The local port and address the link listens on: 0 and empty when it is
// not listening.
uint16_t GetLinkListenPort();
std::string GetLinkListenAddress();

// Queues a message to send (from any thread) and takes ownership: a
// payload too large for a frame is replaced by an error text with status 1;
// when the outbound queue is full the message is dropped with a log line.
// False when it was dropped.
bool QueueTCPMessage(TCPMessage* message);

// The oldest inbound message, or null; the caller owns it.
[[nodiscard]] TCPMessage* PopInboundTCPMessage();

// The semaphore the writer holds while it sends a batch; the application
// may hand in its own (null: the link's own).
void SetLinkSemaphore(yaaf::XGSemaphore* semaphore);

// Where the link's log lines go (the message log in the program); by
// default the standard output stream. Lines end with "\n".
void SetLinkLogSink(std::function<void(const std::string&)> sink);
void LinkLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
