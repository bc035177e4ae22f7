// The protocols' words compared without regard to ASCII case.
#include <gtest/gtest.h>

#include "programs/common/AsciiCase.h"

namespace {

TEST(AsciiCase, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Play", "pLAY", true},
      {"", "", true},
      {"Play", "Pla", false},
      {"@", "`", false},  // 0x40 and 0x60 differ as 'A' and 'a' do, but are no letters
      {"[", "{", false},
      {"\xC4", "\xE4", false},  // Windows-1252 umlauts stay as they are
      {"http://Player-PC:7621", "HTTP://player-pc:7621", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

}  // namespace
