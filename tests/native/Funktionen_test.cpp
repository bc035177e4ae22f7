#include "link/Funktionen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using namespace std::string_literals;

struct FieldCase {
  std::string text;
  int index;
  std::string delimiter;
  std::string field;
};

TEST(GetField, CutsAtEveryDelimiter) {
  const FieldCase cases[] = {
      // The login message as the client link reads it.
      {"Password=", 1, "=", "Password"},
      {"Password=", 2, "=", ""},
      {"Password=", 3, "=", ""},
      {"Password=secret", 2, "=", "secret"},
      {"Password=a=b", 2, "=", "a"},
      {"Password=a=b", 3, "=", "b"},
      {"Password==x", 2, "=", ""},
      {"Password==x", 3, "=", "x"},
      // The host link's "handle|text".
      {"4242|Register", 1, "|", "4242"},
      {"4242|Register", 2, "|", "Register"},
      {"|x", 1, "|", ""},
      // Fewer fields than asked for.
      {"a|b", 3, "|", ""},
      {"a|b", 99, "|", ""},
      // The delimiter absent: empty even for the first field.
      {"AppClose", 1, "|", ""},
      {"", 1, "=", ""},
      {"a=b", 1, "|", ""},
      {"aXb", 2, "x", ""},  // case matters
      // Delimiters longer than a byte are found whole and do not overlap.
      {"a<>b<>c", 2, "<>", "b"},
      {"a<b>c", 2, "<>", ""},
      {"aaa", 1, "aa", ""},
      {"aaa", 2, "aa", "a"},
      // Any byte is text.
      {"a\0b"s, 2, "\0"s, "b"},
      {"\xFF=\x02\x03"s, 2, "=", "\x02\x03"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(GetField(c.text, c.index, c.delimiter), c.field)
        << "GetField(\"" << c.text << "\", " << c.index << ", \"" << c.delimiter << "\")";
}

TEST(LongToBin, FillsToTheWidthButNeverCuts) {
  const struct {
    std::int32_t value;
    std::uint8_t width;
    std::string digits;
  } cases[] = {
      {0, 0, "0"},
      {0, 8, "00000000"},
      {1, 0, "1"},
      {5, 8, "00000101"},
      {255, 8, "11111111"},
      {256, 8, "100000000"},
      {300, 8, "100101100"},
      {300, 16, "0000000100101100"},
      {65535, 16, std::string(16, '1')},
      {5, 255, std::string(252, '0') + "101"},
      {INT32_MAX, 8, std::string(31, '1')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LongToBin(c.value, c.width), c.digits) << c.value << ", " << int{c.width};
}

TEST(BinToLong, CountsEveryOneByItsDistanceFromTheEnd) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"1", 1},
      {"00000101", 5},
      {"1x1", 5},  // anything but "1" is a 0
      {"11111111", 255},
      {"0000000100101100", 300},
      {std::string(16, '1'), 65535},
      {std::string(31, '1'), INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(BinToLong(c.text), c.value) << '"' << c.text << '"';
}

// What framing relies on: every frame length has exactly 16 digits, whose
// halves are its two bytes.
TEST(LongToBin, EveryFrameLengthSplitsIntoItsTwoBytes) {
  for (std::int32_t length = 0; length <= 65535; ++length) {
    const std::string digits = LongToBin(length, 16);
    ASSERT_EQ(digits.size(), 16u) << length;
    ASSERT_EQ(BinToLong(digits.substr(0, 8)), length / 256) << length;
    ASSERT_EQ(BinToLong(digits.substr(8)), length % 256) << length;
  }
}

}  // namespace
