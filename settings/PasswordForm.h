#pragma once
// The stored form of the login password: salted PBKDF2-HMAC-SHA256 in a text
// that tells itself apart from a plain password written earlier.
//
// The hashed form is one line of 88 characters at the default count:
//
//   $pbkdf2-sha256$<iterations>$<salt>$<hash>
//
// <iterations> is decimal without leading zeros, 1 to kMaxPasswordIterations;
// <salt> (kSaltBytes) and <hash> (kHashBytes) are base64 in the RFC 4648
// alphabet without "=" padding, with the unused low bits of the last digit
// zero. It has no blanks, quotes or ";", so it comes back from an INI file as
// written. Any other text, the empty one included, is a plain password.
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
// A stored count above this is no hash: a hand-edited value must not make one
// login check block the thread for hours (this many take some 15 s here).
inline constexpr std::uint32_t kMaxPasswordIterations = 10'000'000;
inline constexpr std::size_t kSaltBytes = 16;
inline constexpr std::size_t kHashBytes = 32;

// A fresh stored form of password, with a new salt. The count is kept in the
// text, so raising kPasswordIterations leaves older hashes valid.
std::string HashPassword(std::string_view password, const Pbkdf2Sha256& kdf,
                         const RandomSource& random,
                         std::uint32_t iterations = kPasswordIterations);

// Whether stored is in the hashed form (anything else is a plain password).
bool IsHashedPassword(std::string_view stored);

// Whether value matches the stored password: a hash under its own salt and
// count, a plain one byte for byte. Takes the same time wherever the texts
// differ: a plain one is compared through digests of both sides, so the
// comparison does not stop at the shorter text either.
bool PasswordMatches(std::string_view stored, std::string_view value,
                     const Pbkdf2Sha256& kdf);

// Whether two plain passwords are equal, in the same time whatever their
// lengths and wherever they differ: their digests are compared.
bool SamePlainPassword(std::string_view a, std::string_view b, const Pbkdf2Sha256& kdf);

// The form to store when the settings window is closed with OK and the
// password box untouched: a hash stays as it is, a plain one is hashed.
std::string StoredFormOf(std::string_view stored, const Pbkdf2Sha256& kdf,
                         const RandomSource& random);

// Equality of two byte strings in time that depends on their lengths only.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Overwrites a secret with zeros in a way the compiler does not drop.
void SecureClear(void* data, std::size_t size);
