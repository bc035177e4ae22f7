// Texts between the browsers (UTF-8) and the module (Windows-1252), and the
// small checks of requests: Origin against Host, the cookie, content types.
#include <gtest/gtest.h>

#include "programs/common/Windows1252.h"
#include "programs/web/RequestChecks.h"

namespace {

TEST(WebText, EveryByteComesBackAsItWent) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  char32_t refused = 0;
  EXPECT_EQ(ExactWindows1252(Windows1252ToUtf8(all), &refused), all);
}

TEST(WebText, RefusesWhatWindows1252CannotHold) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> bytes;
    char32_t refused;
  };
  const Case cases[] = {
      {"umlauts, dash, euro", "F\xC3\xBCr Elise \xE2\x80\x93 \xE2\x82\xAC", "F\xFCr Elise \x96 \x80", 0},
      {"a snowman", "Play \xE2\x98\x83", std::nullopt, 0x2603},
      {"outside the BMP", "\xF0\x9F\x8E\xB5", std::nullopt, 0x1F3B5},
      {"invalid UTF-8", "F\xFCr", std::nullopt, 0xFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t refused = 0;
    EXPECT_EQ(ExactWindows1252(c.utf8, &refused), c.bytes);
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(WebText, OriginMustBeTheHostItself) {
  struct Case {
    const char* origin;
    const char* host;
    bool allowed;
  };
  const Case cases[] = {
      {"http://192.168.1.20:7621", "192.168.1.20:7621", true},
      {"http://Player-PC:7621", "player-pc:7621", true},
      {"https://player.example", "player.example", true},
      {"http://evil.example", "192.168.1.20:7621", false},
      {"http://192.168.1.20:7622", "192.168.1.20:7621", false},
      {"http://192.168.1.20:7621.evil.example", "192.168.1.20:7621", false},
      {"null", "192.168.1.20:7621", false},
      {"", "", false},
      {"http://", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(OriginMatchesHost(c.origin, c.host), c.allowed) << c.origin << " " << c.host;
}

TEST(WebText, FindsTheSessionCookie) {
  EXPECT_EQ(CookieValue("taveno_session=abc", "taveno_session"), "abc");
  EXPECT_EQ(CookieValue("theme=dark; taveno_session=abc ;x=1", "taveno_session"), "abc");
  EXPECT_EQ(CookieValue("xtaveno_session=abc; taveno_sessionx=d", "taveno_session"), std::nullopt);
  EXPECT_EQ(CookieValue("", "taveno_session"), std::nullopt);
}

}  // namespace
