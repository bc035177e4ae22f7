#pragma once
#include "link/HostMailbox.h"

// The host's mailbox through SendMessageTimeoutA, kHostReplyTimeoutMs at most
// per call.
// While a call waits, messages that other processes send to this thread are
// handled, so a host text can arrive nested inside it.
class HostMailboxWin32 : public HostMailbox {
 public:
  bool Exists(std::int32_t hwnd) override;
  bool QueryText(std::int32_t hwnd, std::size_t& charsCopied) override;
  bool WriteText(std::int32_t hwnd, const std::string& text) override;
};
