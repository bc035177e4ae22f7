#pragma once
// The stored form of the login password: salted PBKDF2-HMAC-SHA256 in a text
// that tells itself apart from a plain password written earlier.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The key derivation; the platform's CNG on Windows, OpenSSL in native tests.
// Both throw std::runtime_error when the platform cannot do it: no weaker
// value may take the place of a hash.
class Pbkdf2Sha256 {
 public:
  virtual ~Pbkdf2Sha256() = default;
  virtual Bytes Derive(std::string_view password, const Bytes& salt,
                       std::uint32_t iterations, std::size_t length) const = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual Bytes Generate(std::size_t count) const = 0;
};

inline constexpr std::uint32_t kPasswordIterations = 100'000;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHashBytes = 32;

// A fresh stored form of password.
std::string HashPassword(std::string_view password, const Pbkdf2Sha256& kdf,
                         const RandomSource& random);

// Whether stored is in the hashed form (anything else is a plain password).
bool IsHashedPassword(std::string_view stored);

// Whether value matches the stored password, hashed or plain. Takes the same
// time wherever the texts differ.
bool PasswordMatches(std::string_view stored, std::string_view value,
                     const Pbkdf2Sha256& kdf);

// The form to store when the settings window is closed with OK and the
// password box untouched: a hash stays as it is, a plain one is hashed.
std::string StoredFormOf(std::string_view stored, const Pbkdf2Sha256& kdf,
                         const RandomSource& random);

// Equality of two byte strings in time that depends on their lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);
