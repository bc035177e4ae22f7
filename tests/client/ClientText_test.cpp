// The client's texts: UTF-8 <-> Windows-1252, the escaping of bytes that do
// not print, host:port, and standard input cut into lines.
#include <gtest/gtest.h>

#include "programs/client/InputLines.h"
#include "programs/common/HostPort.h"
#include "programs/common/Windows1252.h"

namespace {

TEST(ClientText, Utf8ToWindows1252) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string windows1252;
    // Counts characters, not bytes: in "no Windows-1252 form" a three-byte and a four-byte
    // sequence each become one "?", so 2. Bytes that are not valid UTF-8 pass unchanged and add
    // nothing.
    std::size_t unmapped;
  };
  const Case cases[] = {
      {"ASCII", "Play", "Play", 0},
      {"umlaut", "F\xC3\xBCr Elise", "F\xFCr Elise", 0},
      {"en dash", "\xE2\x80\x93", "\x96", 0},
      {"euro and ellipsis", "\xE2\x82\xAC\xE2\x80\xA6", "\x80\x85", 0},
      {"last of the high block", "\xC5\xB8", "\x9F", 0},
      {"Latin-1 upper half", "\xC3\xBF\xC2\xA0", "\xFF\xA0", 0},
      {"no Windows-1252 form", "a\xE6\x97\xA5" "b\xF0\x9F\x8E\xB5", "a?b?", 2},
      {"a byte that is no UTF-8 passes", "F\xFCr", "F\xFCr", 0},
      {"a cut sequence passes", "x\xC3", "x\xC3", 0},
      {"an overlong form passes byte by byte", "\xC0\xAF", "\xC0\xAF", 0},
      {"a surrogate passes byte by byte", "\xED\xA0\x80", "\xED\xA0\x80", 0},
      {"controls stay", std::string("\x01\t\x7F", 3), std::string("\x01\t\x7F", 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so a conversion that left the count unset when everything
    // maps would fail the cases that want 0.
    std::size_t unmapped = 99;
    EXPECT_EQ(Utf8ToWindows1252(c.utf8, &unmapped), c.windows1252);
    EXPECT_EQ(unmapped, c.unmapped);
  }
}

TEST(ClientText, ShownForTheTerminal) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // A backslash in the text is not escaped, as "C:\Musik" shows, so the shown form is for reading:
  // a shown \x1B may be one byte or four typed characters.
  const Case cases[] = {
      {"F\xFCr Elise \x96 Satz", "F\xC3\xBCr Elise \xE2\x80\x93 Satz"},
      {"\x80\x9F\xA0\xFF", "\xE2\x82\xAC\xC5\xB8\xC2\xA0\xC3\xBF"},
      {std::string("a\x00" "b", 3), "a\\x00b"},
      {"\x1B[2J\r\n\t\x7F", "\\x1B[2J\\x0D\\x0A\\x09\\x7F"},
      {"\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"},
      {"C:\\Musik", "C:\\Musik"},
  };
  for (const Case& c : cases) EXPECT_EQ(Windows1252ToShown(c.bytes), c.shown);
}

// Every byte that prints comes back as itself when its shown form is typed.
TEST(ClientText, EveryPrintingByteRoundTrips) {
  // An int, since a byte-wide counter would never pass 0xFF and the loop would not end.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const std::string shown = Windows1252ToShown(text);
    // The backslash itself, 0x5C, is shown as a single character, so it misses this two-character
    // prefix and takes the round trip below.
    if (shown.rfind("\\x", 0) == 0) {
      // Names the bytes that may be skipped, so that a printing byte escaped by mistake fails
      // here.
      EXPECT_TRUE(byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D)
          << byte;
      continue;
    }
    std::size_t unmapped = 0;
    // For 0x96 the shown form is the three bytes E2 80 93, which must come back as the one byte
    // 0x96.
    EXPECT_EQ(Utf8ToWindows1252(shown, &unmapped), text) << byte;
    EXPECT_EQ(unmapped, 0u);
  }
}

TEST(ClientText, HostPortPutsAnIpv6AddressInBrackets) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* text;
  };
  // A host with colons needs the brackets, or its end could not be told from the port.
  const Case cases[] = {
      {"127.0.0.1", 7620, "127.0.0.1:7620"},
      {"player-pc", 1, "player-pc:1"},
      {"::1", 7621, "[::1]:7621"},
      {"fe80::1%eth0", 65535, "[fe80::1%eth0]:65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(HostPortText(c.host, c.port), c.text) << c.host;
}

TEST(ClientText, InputLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // the last one from Finish, when any
  };
  // In "split anywhere" the CR ends one chunk and its LF starts the next, so "Play" is complete
  // only with the third chunk, and its CR must still be dropped.
  const Case cases[] = {
      {"LF", {"Play\nPause\n"}, {"Play", "Pause"}},
      {"CR LF", {"Play\r\nPause\r\n"}, {"Play", "Pause"}},
      {"last line without LF", {"Play\nStatus"}, {"Play", "Status"}},
      {"split anywhere", {"Pl", "ay\r", "\nSta", "tus\r\n"}, {"Play", "Status"}},
      {"a CR inside stays", {"a\rb\n"}, {"a\rb"}},
      {"empty lines are lines", {"\n\r\n"}, {"", ""}},
      {"nothing", {""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputLines input;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks)
      for (std::string& line : input.Feed(chunk)) lines.push_back(std::move(line));
    // Finish gives a line only when text is left without its LF: "Status" after "Play\nStatus",
    // but no extra empty line after "Play\nPause\n".
    if (std::optional<std::string> last = input.Finish()) lines.push_back(*last);
    EXPECT_EQ(lines, c.lines);
    // Holds after an unended last line too, so Finish must take the rest out, not just copy it.
    EXPECT_EQ(input.Pending(), 0u);
  }
}

}  // namespace
