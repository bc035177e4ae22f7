#include "programs/demo-host/LogText.h"

namespace {

// Control characters, DEL and the five bytes Windows-1252 leaves unassigned.
bool Prints(unsigned char byte) {
  if (byte < 0x20 || byte == 0x7F) return false;
  return byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D;
}

}  // namespace

std::string LogText(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  const std::string_view head = bytes.substr(0, kLogTextMaxShown);
  for (char c : head) {
    const auto byte = static_cast<unsigned char>(c);
    if (Prints(byte)) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  if (head.size() < bytes.size()) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
  return shown;
}
