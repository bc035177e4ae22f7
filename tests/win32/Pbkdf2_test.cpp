// The CNG key derivation and random bytes, and the stored form on top of them.
#include <gtest/gtest.h>

#include <string>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_win32.h"
#include "tests/Pbkdf2KnownAnswers.h"
#include "tests/Pbkdf2Vectors.h"

using namespace std::string_literals;
using pbkdf2_vectors::BytesOf;
using pbkdf2_vectors::Hex;

namespace {

const BcryptPbkdf2 kdf;
const BcryptRandom randomBytes;

INSTANTIATE_TYPED_TEST_SUITE_P(Cng, Pbkdf2KnownAnswers, BcryptPbkdf2);

TEST(Pbkdf2, RandomBytesAreFreshEachTime) {
  const Bytes a = randomBytes.Generate(kSaltBytes), b = randomBytes.Generate(kSaltBytes);
  EXPECT_EQ(a.size(), kSaltBytes);
  EXPECT_NE(a, b);
}

TEST(Pbkdf2, ReadsTheStoredFormOfAnotherImplementation) {
  EXPECT_TRUE(PasswordMatches(pbkdf2_vectors::kSecretAt1000, "secret", kdf));
  EXPECT_FALSE(PasswordMatches(pbkdf2_vectors::kSecretAt1000, "Secret", kdf));
  EXPECT_TRUE(PasswordMatches(pbkdf2_vectors::kEmptyAt1, "", kdf));
  EXPECT_FALSE(PasswordMatches(pbkdf2_vectors::kEmptyAt1, "x", kdf));
}

TEST(Pbkdf2, HashesAndMatchesAtTheProductCount) {
  for (const std::string& password : {"secret"s, ""s}) {
    const std::string stored = StoredFormOf(password, kdf, randomBytes);
    EXPECT_EQ(stored.rfind("$pbkdf2-sha256$100000$", 0), 0u) << stored;
    EXPECT_TRUE(PasswordMatches(stored, password, kdf)) << password;
    EXPECT_FALSE(PasswordMatches(stored, password + "x", kdf)) << password;
  }
}

TEST(Pbkdf2, APlainEmptyPasswordIsMatchedByTheEmptyValueAlone) {
  EXPECT_TRUE(PasswordMatches("", "", kdf));
  for (const std::string& value : {" "s, "x"s, "\0"s}) EXPECT_FALSE(PasswordMatches("", value, kdf)) << Hex(BytesOf(value));
  EXPECT_TRUE(PasswordMatches("secret", "secret", kdf));
  EXPECT_FALSE(PasswordMatches("secret", "Secret", kdf));
}

}  // namespace
