// The port rule of the settings window.
#include <gtest/gtest.h>

#include "settings/PortText.h"

namespace {

TEST(PortText, AcceptsOnlyWholePortsWithBlanksAround) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      // The range and its ends.
      {"1", true}, {"80", true}, {"7620", true}, {"65535", true},
      {"0", false}, {"00000", false}, {"65536", false}, {"70000", false},
      {"99999999999999999999", false},
      // Leading zeros and blanks around the digits.
      {"07620", true}, {"00080", true}, {" 7620", true}, {"7620  ", true}, {"  80  ", true},
      // Nothing to read.
      {"", false}, {" ", false}, {"     ", false},
      // Other notations that a locale number test would take.
      {"+80", false}, {"-5", false}, {"1e3", false}, {"1.5", false}, {"7,620", false},
      {"7.620", false}, {"&H10", false},
      // Letters, inner blanks, other white space.
      {"abc", false}, {"80a", false}, {"7 620", false}, {"\t80", false}, {"80\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidPortText(c.text), c.valid) << '"' << c.text << '"';
}

}  // namespace
