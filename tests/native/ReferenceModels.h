#pragma once
// Slow, literal forms of the text procedures, written step for step on plain
// strings, to check the fast ones against: the unit tests run them on
// generated buffers and the fuzzers on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace model {

// Base-2 digits of value (0 or more), filled with "0" on the left to width;
// never cut: the classic way the length field was built.
inline std::string LongToBin(std::int32_t value, std::uint8_t width) {
  std::string digits;
  std::uint32_t rest = static_cast<std::uint32_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (rest % 2)));
    rest /= 2;
  } while (rest != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Sum of 2^k over every "1", k counted from the last character.
inline std::int32_t BinToLong(const std::string& text) {
  std::uint32_t sum = 0;
  std::uint32_t power = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it, power <<= 1)
    if (*it == '1') sum += power;
  return static_cast<std::int32_t>(sum);
}

struct Unpacked {
  std::string text;   // the result; empty also when nothing was taken
  bool removed;       // a frame left the buffer (tells an empty payload from none)
};

// UnpackMessage: takes the frame at the first byte 2 out of buffer once it is
// complete. Each numbered step is one rule of the framing.
inline Unpacked UnpackMessage(std::string& buffer) {
  const Unpacked nothing{std::string(), false};
  // 1. Four bytes or fewer never make a frame.
  if (buffer.size() <= 4) return nothing;
  // 2. The frame starts at the first byte 2.
  std::size_t s = 0;
  while (s < buffer.size() && buffer[s] != 2) ++s;
  if (s == buffer.size()) return nothing;
  // 3. A byte 3 must stand somewhere after the start byte, length bytes included.
  bool endSeen = false;
  for (std::size_t i = s + 1; i < buffer.size(); ++i)
    if (buffer[i] == 3) endSeen = true;
  if (!endSeen) return nothing;
  // 4. The second length byte must have arrived.
  if (buffer.size() < s + 3) return nothing;
  // 5. The length, through the base-2 texts.
  const std::string digits = LongToBin(static_cast<unsigned char>(buffer[s + 1]), 8) +
                             LongToBin(static_cast<unsigned char>(buffer[s + 2]), 8);
  const std::size_t length = static_cast<std::size_t>(BinToLong(digits));
  // 6. The whole frame, end byte included, must be there.
  if (buffer.size() < s + length + 4) return nothing;
  // 7. The payload.
  std::string result = buffer.substr(s + 3, length);
  // 8. Everything up to the frame's last byte goes, whatever that byte is.
  buffer.erase(0, s + length + 4);
  // 9.
  return {result, true};
}

// The bytes in front of the first byte 2 go; all of them when there is none.
inline void DropLeadingNoise(std::string& buffer) {
  std::size_t s = 0;
  while (s < buffer.size() && buffer[s] != 2) ++s;
  buffer.erase(0, s);
}

// FrameText's frame: the length through LongToBin and BinToLong.
inline std::string Frame(const std::string& text) {
  const std::string digits = LongToBin(static_cast<std::int32_t>(text.size()), 16);
  std::string frame(1, '\x02');
  frame += static_cast<char>(BinToLong(digits.substr(0, 8)));
  frame += static_cast<char>(BinToLong(digits.substr(8, 8)));
  frame += text;
  frame += '\x03';
  return frame;
}

// GetField: cut text into fields at every delimiter, left to right, then pick
// one. An empty delimiter splits nothing.
inline std::string GetField(const std::string& text, int index, const std::string& delimiter) {
  if (delimiter.empty()) return std::string();
  std::vector<std::string> fields(1);
  bool delimiterSeen = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, delimiter.size(), delimiter) == 0) {
      delimiterSeen = true;
      fields.emplace_back();
      i += delimiter.size();
    } else {
      fields.back() += text[i];
      ++i;
    }
  }
  if (!delimiterSeen || index < 1 || static_cast<std::size_t>(index) > fields.size()) return std::string();
  return fields[static_cast<std::size_t>(index) - 1];
}

}  // namespace model
