#include "settings/Conversions.h"

#include <limits>
#include <string>

std::int32_t PortFromText(std::string_view text) {
  return LocaleTextToLong(text).value_or(kDefaultPort);
}

namespace {

// A decimal number as 0.d1d2d3... times 10 to the power scale, d1 non-zero.
// Rounding to a 32-bit integer needs at most ten integer digits and the one
// after them; of any further digits, only whether one is non-zero counts.
struct Decimal {
  static constexpr std::size_t kKeptDigits = 11;
  bool negative = false;
  std::string digits;          // the first significant digits, at most kKeptDigits
  bool nonZeroBeyond = false;  // a non-zero digit after the kept ones
  std::int64_t scale = 0;

  void AddDigit(char digit, bool inFraction) {
    if (digits.empty() && digit == '0') {  // a leading zero only moves the point
      if (inFraction) --scale;
      return;
    }
    if (!inFraction) ++scale;
    if (digits.size() < kKeptDigits)
      digits += digit;
    else if (digit != '0')
      nonZeroBeyond = true;
  }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text's characters with blanks, tabs and line feeds left out; '\0' at the
// end, which continues no number.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  char Peek() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n'))
      ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  void Skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Parses the number at the start of the text; nothing when it has no digit.
std::optional<Decimal> ParseLeadingNumber(std::string_view text) {
  Cursor in(text);
  Decimal number;
  if (in.Peek() == '+' || in.Peek() == '-') {
    number.negative = in.Peek() == '-';
    in.Skip();
  }
  bool anyDigit = false;
  bool inFraction = false;
  for (char c = in.Peek();; c = in.Peek()) {
    if (IsDigit(c)) {
      number.AddDigit(c, inFraction);
      anyDigit = true;
    } else if (c == '.' && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
    in.Skip();
  }
  if (!anyDigit) return std::nullopt;

  if (in.Peek() == 'e' || in.Peek() == 'E') {
    in.Skip();
    bool negativeExponent = false;
    if (in.Peek() == '+' || in.Peek() == '-') {
      negativeExponent = in.Peek() == '-';
      in.Skip();
    }
    // Beyond this, any non-zero value is out of range or rounds to 0 anyway;
    // the cap keeps the sum with scale far from overflow.
    constexpr std::int64_t kExponentCap = 1'000'000'000;
    std::int64_t exponent = 0;
    bool anyExponentDigit = false;
    for (char c = in.Peek(); IsDigit(c); c = in.Peek()) {
      if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
      anyExponentDigit = true;
      in.Skip();
    }
    if (anyExponentDigit) number.scale += negativeExponent ? -exponent : exponent;
  }
  return number;
}

// Rounded half to even; nothing when outside the 32-bit signed range.
std::optional<std::int32_t> RoundToInt32(const Decimal& number) {
  if (number.digits.empty()) return 0;
  if (number.scale < 0) return 0;  // below 0.1
  constexpr std::int64_t kMaxIntegerDigits = 10;
  if (number.scale > kMaxIntegerDigits) return std::nullopt;  // 10^10 or more

  const auto integerDigits = static_cast<std::size_t>(number.scale);
  const auto digitAt = [&](std::size_t i) { return i < number.digits.size() ? number.digits[i] - '0' : 0; };
  std::int64_t magnitude = 0;
  for (std::size_t i = 0; i < integerDigits; ++i) magnitude = magnitude * 10 + digitAt(i);
  const int next = digitAt(integerDigits);
  bool moreAfterNext = number.nonZeroBeyond;
  for (std::size_t i = integerDigits + 1; i < number.digits.size(); ++i)
    moreAfterNext = moreAfterNext || number.digits[i] != '0';
  if (next > 5 || (next == 5 && (moreAfterNext || magnitude % 2 == 1))) ++magnitude;

  const std::int64_t value = number.negative ? -magnitude : magnitude;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t AppCommHwndFromText(std::string_view text) {
  const std::optional<Decimal> number = ParseLeadingNumber(text);
  if (!number) return 0;
  return RoundToInt32(*number).value_or(0);
}
