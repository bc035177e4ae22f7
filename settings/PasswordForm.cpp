#include "settings/PasswordForm.h"

// Placeholder until the hashed form is in.
std::string HashPassword(std::string_view password, const Pbkdf2Sha256&, const RandomSource&) {
  return std::string(password);
}
bool IsHashedPassword(std::string_view) { return false; }
bool PasswordMatches(std::string_view stored, std::string_view value, const Pbkdf2Sha256&) {
  return ConstantTimeEquals(stored, value);
}
std::string StoredFormOf(std::string_view stored, const Pbkdf2Sha256& kdf, const RandomSource& random) {
  return IsHashedPassword(stored) ? std::string(stored) : HashPassword(stored, kdf, random);
}
bool ConstantTimeEquals(std::string_view a, std::string_view b) { return a == b; }
