#include "settings/Conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct HwndCase {
  std::string text;
  std::int32_t hwnd;
};

void ExpectHwnds(const std::vector<HwndCase>& cases) {
  for (const HwndCase& c : cases) EXPECT_EQ(AppCommHwndFromText(c.text), c.hwnd) << '"' << c.text << '"';
}

TEST(AppCommHwnd, ReadsTheNumberAtTheStartIgnoringBlanksTabsAndLineFeeds) {
  ExpectHwnds({
      {"", 0},
      {"abc", 0},
      {"x123", 0},
      {"123", 123},
      {"0001234", 1234},
      {"12abc", 12},
      {" 1 2 3x", 123},
      {"\t1\n2\t3\n", 123},
      {"1\r2", 1},  // only blank, tab and line feed are skipped
      {"+77", 77},
      {"-77", -77},
      {"- 77", -77},
      {"-", 0},
      {"--7", 0},
      {"+-7", 0},
      {"-0", 0},
      {"1,5", 1},  // "," is no decimal point, whatever the locale
  });
}

TEST(AppCommHwnd, RoundsHalvesToEven) {
  ExpectHwnds({
      {"100.5", 100},
      {"101.5", 102},
      {"-2.5", -2},
      {"-3.5", -4},
      {"0.5", 0},
      {"1.49999", 1},
      {"2.5000001", 3},
      {"2.50000000000000000000000000001", 3},  // beyond the digits kept
      {".6", 1},
      {".4", 0},
      {"-.6", -1},
      {"7.", 7},
      {".", 0},
      {"1.2.3", 1},
      {"0.0000009", 0},
  });
}

TEST(AppCommHwnd, ReadsAnExponentUpToWhereItStops) {
  ExpectHwnds({
      {"1e3", 1000},
      {"1E+2", 100},
      {"15e-1", 2},
      {"25E-1", 2},
      {"1 e 3", 1000},
      {"1e", 1},
      {"1e+", 1},
      {"1e-", 1},
      {"1ex5", 1},
      {"1e3.5", 1000},
      {"1e3e2", 1000},
      {"1d3", 1},  // only "e" marks an exponent
      {"e3", 0},
      {".e3", 0},
      {"1e0000000000000000000000002", 100},
      {"0e999999999999999999999999", 0},
      {"5e-999999999999999999999999", 0},
      {"1e999999999999999999999999", 0},
  });
}

TEST(AppCommHwnd, ValuesOutsideTheSignedRangeGiveZero) {
  ExpectHwnds({
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0},
      {"2147483647.4", 2147483647},
      {"2147483647.5", 0},  // rounds up to 2^31
      {"-2147483648.5", -2147483647 - 1},  // rounds to the even neighbour
      {"-2147483648.6", 0},
      {"21474836475e-1", 0},
      {"99999999999", 0},
      {"9999999999", 0},
      {"1e9", 1000000000},
      {"1e10", 0},
  });
}

TEST(AppCommHwnd, LongDigitStringsReadExactly) {
  const std::string zeros(5000, '0');
  ExpectHwnds({
      {zeros + "42", 42},
      {"1" + zeros + "e-5000", 1},
      {"25" + zeros + "e-5001", 2},
      {"35" + zeros + "e-5001", 4},
      {"0." + zeros + "1e5001", 1},
      {"0." + zeros + "1", 0},
      {"1" + zeros, 0},
      {"1." + zeros + "1", 1},
      {"2.5" + zeros + "1", 3},
  });
}

TEST(AppCommHwnd, ReadsNoHexOctalOrSpecialForms) {
  ExpectHwnds({
      {"&H10", 0},
      {"&O17", 0},
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {"0x1p4", 0},
  });
}

}  // namespace
