// Link messages that need nothing but the link: the answer to an unknown id,
// the echo, and the messages that mirror an alert to Sketchon+.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/link/tcp_message.h"

inline constexpr uint32_t kLinkMsgClos = yaaf::FourCC("Clos");
inline constexpr uint32_t kLinkMsgDlog = yaaf::FourCC("Dlog");
inline constexpr uint32_t kLinkMsgDism = yaaf::FourCC("Dism");
inline constexpr uint32_t kLinkMsgErro = yaaf::FourCC("Erro");

// 'Erro': words 2 to 7 of the request, the one string "Message ID not underStood".
[[nodiscard]] TCPMessage* MakeNotUnderstoodReply(const TCPMessage& request);

// 'Dlog' for a mirrored alert: words 3, 4 = 0; word 5 = 1 with a Cancel
// button; strings: title, message, explanation (each possibly empty), "OK",
// and "Cancel" with a Cancel button.
[[nodiscard]] TCPMessage* MakeDlogMessage(std::string_view title, std::string_view message,
                                          std::string_view explanation, bool withCancel);
// 'Dism' after a local answer to a mirrored caution alert: word 5 = 1 for
// Cancel, 0 for OK; no strings.
[[nodiscard]] TCPMessage* MakeDismMessage(bool cancel);

// Queues 'Dlog' when a peer is connected and returns true (the alert is
// then mirrored); false when no peer is connected: the caller shows the
// alert locally, so that it is never lost.
bool MirrorAlertToPeer(std::string_view title, std::string_view message, std::string_view explanation,
                       bool withCancel);
