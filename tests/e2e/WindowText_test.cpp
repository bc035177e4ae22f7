// The host link carries bytes as window texts between two ANSI windows of two
// processes. What Wine does to them on the way decides what the relay can
// carry, so it is pinned here with two test hosts, one writing into the
// other's windows.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

class WindowText : public ModuleTest {};

TEST_F(WindowText, CrossesBetweenTwoProcessesByteForByte) {
  TestHost writer, owner;
  owner.Command("empty off");
  const long long edit = owner.MailboxHandle();
  const long long frame = owner.MailboxWindow();

  struct Case {
    const char* what;
    std::string text;
  };
  std::string upper;
  for (int c = 128; c < 256; ++c) upper += static_cast<char>(c);
  const Case cases[] = {
      {"bytes 1 to 255", EveryByte(255)},
      {"bytes 128 to 255", upper},
      {"CR LF, lone CR and LF", "a\r\nb\rc\nd\r\n"},
      {"the frame markers", "\x02x\x03"},
      {"65535 bytes", EveryByte(65535)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A plain top-level window: the text is the window's own.
    writer.Command("settext " + std::to_string(frame) + " " + Hex(c.text));
    EXPECT_EQ(writer.TextOf(frame), c.text);
    // A single-line edit, as both mailboxes are: what the other process
    // reads back, and what the owner reads from its own box.
    owner.Command("fill -");
    writer.Command("settext " + std::to_string(edit) + " " + Hex(c.text));
    EXPECT_EQ(writer.TextOf(edit), c.text);
    EXPECT_EQ(owner.Command("mailbox").value_or(""), Hex(c.text));
  }
}

}  // namespace
}  // namespace e2e
