#include "settings/PasswordForm.h"

#include <optional>
#include <random>
#include <utility>

namespace {

constexpr std::string_view kPrefix = "$pbkdf2-sha256$";
constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct StoredHash {
  std::uint32_t iterations;
  Bytes salt;
  Bytes hash;
};

std::string_view AsText(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string EncodeBase64(const Bytes& bytes) {
  std::string text;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += kDigits[(bits >> count) & 63];
    }
    bits &= (1u << count) - 1;
  }
  if (count > 0) text += kDigits[(bits << (6 - count)) & 63];
  return text;
}

// Exactly size bytes in the form EncodeBase64 writes, or nothing: one hash
// has one text.
std::optional<Bytes> DecodeBase64(std::string_view text, std::size_t size) {
  if (text.size() != (size * 8 + 5) / 6) return std::nullopt;
  Bytes bytes;
  bytes.reserve(size);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t digit = kDigits.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
    bits &= (1u << count) - 1;
  }
  if (bits != 0) return std::nullopt;
  return bytes;
}

std::optional<std::uint32_t> ParseIterations(std::string_view text) {
  if (text.empty() || text[0] == '0') return std::nullopt;
  std::uint32_t iterations = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    iterations = iterations * 10 + static_cast<std::uint32_t>(c - '0');
    if (iterations > kMaxPasswordIterations) return std::nullopt;
  }
  return iterations;
}

std::optional<StoredHash> ParseStoredHash(std::string_view stored) {
  if (stored.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view rest = stored.substr(kPrefix.size());
  const std::size_t afterCount = rest.find('$');
  if (afterCount == std::string_view::npos) return std::nullopt;
  const std::size_t afterSalt = rest.find('$', afterCount + 1);
  if (afterSalt == std::string_view::npos) return std::nullopt;
  const auto iterations = ParseIterations(rest.substr(0, afterCount));
  auto salt = DecodeBase64(rest.substr(afterCount + 1, afterSalt - afterCount - 1), kSaltBytes);
  auto hash = DecodeBase64(rest.substr(afterSalt + 1), kHashBytes);
  if (!iterations || !salt || !hash) return std::nullopt;
  return StoredHash{*iterations, std::move(*salt), std::move(*hash)};
}

// Salt of the digests that compare a plain stored password. Random per
// process, so that whatever a comparison's timing might show is of no use
// against another run or computed offline.
const Bytes& PlainComparisonKey() {
  static const Bytes key = [] {
    std::random_device device;
    Bytes bytes(kSaltBytes);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
    return bytes;
  }();
  return key;
}

bool SameAndWipe(Bytes& a, Bytes& b) {
  const bool same = ConstantTimeEquals(AsText(a), AsText(b));
  SecureClear(a.data(), a.size());
  SecureClear(b.data(), b.size());
  return same;
}

}  // namespace

std::string HashPassword(std::string_view password, const Pbkdf2Sha256& kdf,
                         const RandomSource& random, std::uint32_t iterations) {
  const Bytes salt = random.Generate(kSaltBytes);
  const Bytes hash = kdf.Derive(password, salt, iterations, kHashBytes);
  return std::string(kPrefix) + std::to_string(iterations) + '$' + EncodeBase64(salt) + '$' +
         EncodeBase64(hash);
}

bool IsHashedPassword(std::string_view stored) { return ParseStoredHash(stored).has_value(); }

bool PasswordMatches(std::string_view stored, std::string_view value, const Pbkdf2Sha256& kdf) {
  if (std::optional<StoredHash> hashed = ParseStoredHash(stored)) {
    Bytes derived = kdf.Derive(value, hashed->salt, hashed->iterations, kHashBytes);
    return SameAndWipe(derived, hashed->hash);
  }
  return SamePlainPassword(stored, value, kdf);
}

bool SamePlainPassword(std::string_view a, std::string_view b, const Pbkdf2Sha256& kdf) {
  const Bytes& key = PlainComparisonKey();
  Bytes aDigest = kdf.Derive(a, key, 1, kHashBytes);
  Bytes bDigest = kdf.Derive(b, key, 1, kHashBytes);
  // The texts are HMAC keys, and HMAC takes "abc" and "abc\0" for one key: equal
  // digests alone are not equal texts. The lengths are compared after the
  // digests, whatever those gave.
  const bool sameDigest = SameAndWipe(aDigest, bDigest);
  return sameDigest && a.size() == b.size();
}

std::string StoredFormOf(std::string_view stored, const Pbkdf2Sha256& kdf,
                         const RandomSource& random) {
  return IsHashedPassword(stored) ? std::string(stored) : HashPassword(stored, kdf, random);
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // volatile: the compiler may not turn the loop into one that stops at the
  // first difference.
  volatile std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<std::uint8_t>(a[i]), y = static_cast<std::uint8_t>(b[i]);
    difference = static_cast<std::uint8_t>(difference | (x ^ y));
  }
  return difference == 0;
}

void SecureClear(void* data, std::size_t size) {
  volatile std::uint8_t* bytes = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = 0;
}
