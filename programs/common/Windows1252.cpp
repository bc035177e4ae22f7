#include "programs/common/Windows1252.h"

#include <cstdint>

namespace {

// The characters of the bytes 0x80-0x9F; 0 where Windows-1252 defines none.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The character of a byte; 0 for the five undefined ones.
char32_t CharacterOf(std::uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

// The byte of a character, or -1 when Windows-1252 has none. With undefined,
// the controls that stand for the five undefined bytes map to them.
int ByteOf(char32_t c, bool undefined = false) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] != 0 && kHighControls[i] == c) return 0x80 + i;
    if (undefined && kHighControls[i] == 0 && c == static_cast<char32_t>(0x80 + i)) return 0x80 + i;
  }
  return -1;
}

// Decodes the UTF-8 sequence at text[at]; its length, 0 when it is not a
// valid one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t* c) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    *c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *c = value;
  return length;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8, std::size_t* unmapped) {
  std::string out;
  out.reserve(utf8.size());
  if (unmapped) *unmapped = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(utf8, at, &c);
    if (length == 0) {
      out += utf8[at++];
      continue;
    }
    at += length;
    const int byte = ByteOf(c);
    if (byte >= 0) {
      out += static_cast<char>(byte);
    } else {
      out += '?';
      if (unmapped) ++*unmapped;
    }
  }
  return out;
}

std::string Windows1252ToShown(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char raw : bytes) {
    const auto byte = static_cast<std::uint8_t>(raw);
    const char32_t c = CharacterOf(byte);
    if (byte < 0x20 || byte == 0x7F || c == 0) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char raw : bytes) {
    const auto byte = static_cast<std::uint8_t>(raw);
    const char32_t c = CharacterOf(byte);
    AppendUtf8(out, c == 0 ? byte : c);
  }
  return out;
}

std::optional<std::string> ExactWindows1252(std::string_view utf8, char32_t* refused) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(utf8, at, &c);
    if (length == 0) {
      *refused = 0xFFFD;
      return std::nullopt;
    }
    at += length;
    const int byte = ByteOf(c, true);
    if (byte < 0) {
      *refused = c;
      return std::nullopt;
    }
    out += static_cast<char>(byte);
  }
  return out;
}
