// Link messages that need nothing but the link.
#include "app/link/link_replies.h"

#include "app/link/tcp_link.h"

// Builds link messages with new and returns them to the caller, who passes them on to the link's
// queue. MirrorAlertToPeer does both steps itself for an alert.
TCPMessage* MakeNotUnderstoodReply(const TCPMessage& request) {
  auto* reply = new TCPMessage(kLinkMsgErro);
  reply->fSequence = request.fSequence;
  reply->fWord3 = request.fWord3;
  reply->fWord4 = request.fWord4;
  reply->fWord5 = request.fWord5;
  reply->fWord6 = request.fWord6;
  reply->fWord7 = request.fWord7;
  reply->AddString("Message ID not underStood");
  return reply;
}

TCPMessage* MakeDlogMessage(std::string_view title, std::string_view message, std::string_view explanation,
                            bool withCancel) {
  auto* m = new TCPMessage(kLinkMsgDlog);
  // Word 5 and the number of strings go together: four strings with 0, five with 1.
  m->fWord5 = withCancel ? 1 : 0;
  m->AddString(title);
  m->AddString(message);
  m->AddString(explanation);
  m->AddString("OK");
  if (withCancel) m->AddString("Cancel");
  return m;
}

TCPMessage* MakeDismMessage(bool cancel) {
  auto* m = new TCPMessage(kLinkMsgDism);
  m->fWord5 = cancel ? 1 : 0;
  return m;
}

bool MirrorAlertToPeer(std::string_view title, std::string_view message, std::string_view explanation,
                       bool withCancel) {
  // Tested before the message is made, so nothing is allocated without a peer. After that the
  // result is the queue's own.
  if (!IsLinkPeerConnected()) return false;
  return QueueTCPMessage(MakeDlogMessage(title, message, explanation, withCancel));
}
