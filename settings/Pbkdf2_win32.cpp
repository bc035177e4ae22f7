#include "settings/Pbkdf2_win32.h"

// Placeholder until the CNG calls are in.
Bytes BcryptPbkdf2::Derive(std::string_view, const Bytes&, std::uint32_t, std::size_t length) const {
  return Bytes(length, 0);
}
Bytes BcryptRandom::Generate(std::size_t count) const { return Bytes(count, 0); }
