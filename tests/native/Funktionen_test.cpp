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

}  // namespace
