// Bytes of a code page to UTF-16 and back, through the platform's tables.
#include <gtest/gtest.h>

#include <string>

#include "windows/WideText_win32.h"

namespace {

TEST(WideText, ConvertsBothWaysInTheCodePageNamed) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    UINT codePage;
    std::wstring wide;
  };
  const Case cases[] = {
      {"", CP_UTF8, L""},
      {"F\xFCr Elise", kWindows1252, L"F\u00FCr Elise"},
      // Windows-1252 is not Latin-1 here.
      {"\x80 \x96", kWindows1252, L"\u20AC \u2013"},
      {"\xE2\x82\xAC 5", CP_UTF8, L"\u20AC 5"},
      // The whole text, not up to its first zero.
      {"a\0b"s, CP_UTF8, L"a\0b"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideOf(c.bytes, c.codePage), c.wide) << c.bytes;
    EXPECT_EQ(NarrowOf(c.wide, c.codePage), c.bytes) << c.bytes;
  }
}

}  // namespace
