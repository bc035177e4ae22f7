// The stored password form with OpenSSL's PBKDF2: the known answers, the
// text written, what counts as a hash, and both ways of matching a login.
#include <gtest/gtest.h>

#include <string>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"
#include "tests/Pbkdf2KnownAnswers.h"
#include "tests/Pbkdf2Vectors.h"

using namespace std::string_literals;
using pbkdf2_vectors::BytesOf;
using pbkdf2_vectors::Hex;
using pbkdf2_vectors::kEmptyAt1;
using pbkdf2_vectors::kSecretAt1000;

namespace {

// Salts first, first+1, ...: a hash whose every byte is known in advance.
struct CountingRandom : RandomSource {
  explicit CountingRandom(std::uint8_t first) : first(first) {}
  Bytes Generate(std::size_t count) const override {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
  }
  std::uint8_t first;
};

// OpenSSL at one iteration whatever the count asked, for tests of the text at
// the product's count; the known answers show that the count asked is used.
struct OneIterationKdf : Pbkdf2Sha256 {
  Bytes Derive(std::string_view password, const Bytes& salt, std::uint32_t,
               std::size_t length) const override {
    return OpensslPbkdf2().Derive(password, salt, 1, length);
  }
};

const OpensslPbkdf2 kdf;
const OneIterationKdf cheapKdf;
const OpensslRandom randomBytes;

INSTANTIATE_TYPED_TEST_SUITE_P(Openssl, Pbkdf2KnownAnswers, OpensslPbkdf2);

// ---- the text written ----

TEST(PasswordForm, WritesTheSameTextAsAnotherImplementation) {
  EXPECT_EQ(HashPassword("secret", kdf, CountingRandom(0x00), 1000), kSecretAt1000);
  EXPECT_EQ(HashPassword("", kdf, CountingRandom(0xf0), 1), kEmptyAt1);
}

TEST(PasswordForm, HashesAtTheProductCountIntoOneShortLine) {
  const std::string stored = HashPassword("secret", cheapKdf, randomBytes);
  EXPECT_EQ(stored.rfind("$pbkdf2-sha256$100000$", 0), 0u) << stored;
  EXPECT_EQ(stored.size(), 88u);
  EXPECT_TRUE(IsHashedPassword(stored));
}

TEST(PasswordForm, SaltsDifferBetweenHashesOfTheSameText) {
  const std::string a = HashPassword("secret", kdf, randomBytes, 2);
  const std::string b = HashPassword("secret", kdf, randomBytes, 2);
  EXPECT_NE(a, b);
  EXPECT_TRUE(PasswordMatches(a, "secret", kdf));
  EXPECT_TRUE(PasswordMatches(b, "secret", kdf));
}

// ---- matching a hash ----

TEST(PasswordForm, AHashMatchesItsOwnPasswordOnly) {
  const std::string longOne(300, 'p');
  struct Case {
    std::string password;
    std::vector<std::string> wrong;
  } cases[] = {
      {"secret", {"Secret", "secret ", " secret", "secre", "secretx", ""}},
      {"", {" ", "x", "="}},
      {"a=b", {"a", "a=", "=b"}},
      {"\xC4rger \xFC" "ber Stra\xDF" "e", {"\xE4rger \xFC" "ber Stra\xDF" "e", "Arger uber Strasse"}},
      {longOne, {longOne + "p", longOne.substr(1)}},
  };
  for (const Case& c : cases) {
    const std::string stored = HashPassword(c.password, kdf, randomBytes, 2);
    ASSERT_TRUE(IsHashedPassword(stored)) << stored;
    EXPECT_TRUE(PasswordMatches(stored, c.password, kdf)) << c.password;
    EXPECT_FALSE(PasswordMatches(stored, stored, kdf)) << "the stored text is no password";
    for (const std::string& w : c.wrong) EXPECT_FALSE(PasswordMatches(stored, w, kdf)) << c.password << " / " << w;
  }
}

TEST(PasswordForm, VerifiesWithTheCountInTheStoredText) {
  EXPECT_TRUE(PasswordMatches(kSecretAt1000, "secret", kdf));
  EXPECT_FALSE(PasswordMatches(kSecretAt1000, "Secret", kdf));
  EXPECT_TRUE(PasswordMatches(kEmptyAt1, "", kdf));
  EXPECT_FALSE(PasswordMatches(kEmptyAt1, "secret", kdf));
  // The same salt and hash under another count are well formed but wrong.
  for (const char* count : {"$999$", "$1001$", "$2000$"}) {
    std::string stored(kSecretAt1000);
    stored.replace(stored.find("$1000$"), 6, count);
    ASSERT_TRUE(IsHashedPassword(stored)) << stored;
    EXPECT_FALSE(PasswordMatches(stored, "secret", kdf)) << stored;
  }
}

// ---- what counts as a hash ----

// kSecretAt1000 with one part replaced.
std::string Lookalike(std::string_view part, std::string_view replacement) {
  std::string text(kSecretAt1000);
  return text.replace(text.find(part), part.size(), replacement);
}

TEST(PasswordForm, OnlyAWellFormedHashCountsAsOne) {
  const std::string salt = "AAECAwQFBgcICQoLDA0ODw", hash = "Tvsru20utY6o3q7VRBeuL9h/1QqKhWhwk2PaYNRWBgY";
  const struct {
    std::string text;
    bool hashed;
  } cases[] = {
      {std::string(kSecretAt1000), true},
      {Lookalike("$1000$", "$1$"), true},
      {Lookalike("$1000$", "$10000000$"), true},  // the highest count accepted
      {"$pbkdf2-sha256$", false},
      {"$pbkdf2-sha256$1000$" + salt, false},
      {"$pbkdf2-sha256$1000$" + salt + "$", false},
      {"$pbkdf2-sha256$1000$$" + hash, false},
      {"$pbkdf2-sha256$" + salt + "$" + hash, false},
      {Lookalike("$pbkdf2-sha256$", "$pbkdf2-sha1$"), false},
      {Lookalike("$pbkdf2-sha256$", "$PBKDF2-SHA256$"), false},
      {Lookalike("$pbkdf2-sha256$", "pbkdf2-sha256$"), false},
      {Lookalike("$1000$", "$0$"), false},
      {Lookalike("$1000$", "$10000001$"), false},
      {Lookalike("$1000$", "$4294968296$"), false},  // 2^32 + 1000: must not wrap to 1000
      {Lookalike("$1000$", "$01000$"), false},
      {Lookalike("$1000$", "$+1000$"), false},
      {Lookalike("$1000$", "$ 1000$"), false},
      {Lookalike("$1000$", "$1e3$"), false},
      {Lookalike("$1000$", "$$"), false},
      {Lookalike(salt, salt + "=="), false},                      // padding
      {Lookalike(salt, salt.substr(0, 21)), false},               // 15 bytes and a half
      {Lookalike(salt, salt.substr(0, 20)), false},               // 15 bytes
      {Lookalike(salt, salt + "AAAAA"), false},                   // 20 bytes
      {Lookalike(salt, "AAECAwQFBgcICQoLDA0ODx"), false},         // unused bits set
      {Lookalike(salt, "AAECAwQFBgcICQoLDA0OD-"), false},         // URL-safe alphabet
      {Lookalike(salt, "AAECAwQFBgcICQoLDA0OD*"), false},
      {Lookalike(hash, hash.substr(0, 42)), false},
      {Lookalike(hash, hash + "A"), false},
      {Lookalike(hash, hash + "="), false},
      {Lookalike(hash, "Tvsru20utY6o3q7VRBeuL9h/1QqKhWhwk2PaYNRWBgZ"), false},  // unused bits set
      {Lookalike(hash, "Tvsru20utY6o3q7VRBeuL9h_1QqKhWhwk2PaYNRWBgY"), false},
      {std::string(kSecretAt1000) + "$", false},
      {std::string(kSecretAt1000) + "$x", false},
      {std::string(kSecretAt1000) + " ", false},
      {" " + std::string(kSecretAt1000), false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsHashedPassword(c.text), c.hashed) << c.text;
    if (c.hashed) continue;
    // Not a hash, so it is a plain password: matched by itself alone.
    EXPECT_TRUE(PasswordMatches(c.text, c.text, kdf)) << c.text;
    EXPECT_FALSE(PasswordMatches(c.text, "secret", kdf)) << c.text;
  }
}

// ---- matching a plain password ----

TEST(PasswordForm, APlainPasswordMatchesByteForByte) {
  const struct {
    std::string stored, value;
    bool matches;
  } cases[] = {
      {"secret", "secret", true},
      {"secret", "Secret", false},
      {"Secret", "secret", false},
      {"secret", "secret ", false},
      {"secret", " secret", false},
      {"secret", "secre", false},
      {"secret", "secrets", false},
      {"a=b", "a=b", true},
      {"a=b", "a", false},
      {"\xE4\xF6\xFC", "\xE4\xF6\xFC", true},
      {"\xE4\xF6\xFC", "\xC4\xD6\xDC", false},
      {"", "", true},
      {"", " ", false},
      {"", "x", false},
      // Keys that HMAC pads to the same block: equal digests, unequal texts.
      {"", "\0"s, false},
      {"abc", "abc\0"s, false},
      {std::string(100, 'x'), std::string(100, 'x'), true},
      {std::string(100, 'x'), std::string(99, 'x'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PasswordMatches(c.stored, c.value, kdf), c.matches) << Hex(BytesOf(c.stored)) << " / "
                                                                  << Hex(BytesOf(c.value));
}

// ---- the form saved by OK ----

TEST(PasswordForm, StoredFormKeepsAHashAndHashesAPlainText) {
  for (std::string_view hash : {kSecretAt1000, kEmptyAt1})
    EXPECT_EQ(StoredFormOf(hash, kdf, randomBytes), hash) << "a low count is kept too";

  const std::string lookalike = Lookalike("$1000$", "$0$");
  for (const std::string& plain : {"secret"s, ""s, lookalike}) {
    const std::string stored = StoredFormOf(plain, cheapKdf, randomBytes);
    EXPECT_EQ(stored.rfind("$pbkdf2-sha256$100000$", 0), 0u) << stored;
    EXPECT_TRUE(PasswordMatches(stored, plain, cheapKdf)) << plain;
    EXPECT_FALSE(PasswordMatches(stored, plain + "x", cheapKdf)) << plain;
    EXPECT_EQ(StoredFormOf(stored, cheapKdf, randomBytes), stored);
  }
}

// ---- the comparison ----

TEST(ConstantTimeEquals, ComparesEveryByteAndTheLength) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abc", "abc", true},
      {"abc", "xbc", false},
      {"abc", "abx", false},
      {"abc", "ab", false},
      {"ab", "abc", false},
      {"a\0b"s, "a\0b"s, true},
      {"a\0b"s, "a\0c"s, false},
      {"\x80", "\x00"s, false},
      {"\xFF\x01", "\x01\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConstantTimeEquals(c.a, c.b), c.equal) << Hex(BytesOf(c.a)) << " / " << Hex(BytesOf(c.b));
}

}  // namespace
