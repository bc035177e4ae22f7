// The port rule of the settings window.
#include <gtest/gtest.h>

#include "settings/PortText.h"

namespace {

struct PortCase {
  const char* text;
  bool valid;
};

class PortTextTest : public testing::TestWithParam<PortCase> {};

TEST_P(PortTextTest, AcceptsOnlyWholePortsWithBlanksAround) {
  EXPECT_EQ(IsValidPortText(GetParam().text), GetParam().valid) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortTextTest,
    testing::Values(
        // The range and its ends.
        PortCase{"1", true}, PortCase{"80", true}, PortCase{"7620", true}, PortCase{"65535", true},
        PortCase{"0", false}, PortCase{"00000", false}, PortCase{"65536", false},
        PortCase{"70000", false}, PortCase{"99999999999999999999", false},
        // Leading zeros and blanks around the digits are kept as typed.
        PortCase{"07620", true}, PortCase{"00080", true}, PortCase{" 7620", true},
        PortCase{"7620  ", true}, PortCase{"  80  ", true},
        // Nothing to read.
        PortCase{"", false}, PortCase{" ", false}, PortCase{"     ", false},
        // Other notations that a locale number test would take.
        PortCase{"+80", false}, PortCase{"-5", false}, PortCase{"1e3", false},
        PortCase{"1.5", false}, PortCase{"7,620", false}, PortCase{"7.620", false},
        PortCase{"&H10", false},
        // Letters, inner blanks, other white space.
        PortCase{"abc", false}, PortCase{"80a", false}, PortCase{"7 620", false},
        PortCase{"\t80", false}, PortCase{"80\n", false}));

}  // namespace
