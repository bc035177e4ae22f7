#pragma once
// Fakes of what the bridge's logic talks to. Like the real transport and
// sockets, none of their methods calls back into the logic: the test raises
// each event itself, later, as the loop would.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/Framing.h"
#include "programs/web/BrowserHub.h"
#include "programs/web/ModuleLink.h"
#include "settings/PasswordForm.h"

namespace web_test {

// The module's side of the TCP connection.
struct FakeTransport : ModuleTransport {
  int connects = 0;
  int disconnects = 0;
  bool open = false;  // a connection started and not given up
  std::vector<std::string> sent;  // texts, unframed

  void Connect() override {
    ++connects;
    open = true;
  }
  void Send(std::string bytes) override {
    NetBuffer buffer;
    buffer.Append(bytes);
    while (std::optional<std::string> text = TakeFrame(buffer)) sent.push_back(*text);
  }
  void Disconnect() override {
    ++disconnects;
    open = false;
  }
};

inline std::string Framed(const std::string& text) { return *FrameText(text); }

// A browser's WebSocket: it takes each message and finishes writing it only
// when the test says so.
struct FakeSink : BrowserSink {
  std::vector<std::string> written;
  bool dropped = false;

  void Write(Message message) override { written.push_back(*message); }
  void Drop() override { dropped = true; }
};

// Each call's bytes spell the number of the call: tokens differ and tests
// repeat. With shortOfBytes it gives fewer than asked, as a system may.
struct CountingRandom : RandomSource {
  mutable std::uint64_t calls = 0;
  bool shortOfBytes = false;
  Bytes Generate(std::size_t count) const override {
    ++calls;
    Bytes bytes(shortOfBytes ? count / 2 : count);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(calls >> (8 * (i % 8)));
    return bytes;
  }
};

}  // namespace web_test
