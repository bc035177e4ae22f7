// The CNG key derivation and random bytes.
#include <gtest/gtest.h>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_win32.h"
#include "tests/Pbkdf2Vectors.h"

using pbkdf2_vectors::BytesOf;
using pbkdf2_vectors::Hex;

namespace {

const BcryptPbkdf2 kdf;
const BcryptRandom randomBytes;

TEST(Pbkdf2, ReproducesTheKnownAnswers) {
  for (const auto& v : pbkdf2_vectors::kVectors) {
    const Bytes key = kdf.Derive(v.password, BytesOf(v.salt), v.iterations, v.hex.size() / 2);
    EXPECT_EQ(Hex(key), v.hex) << v.password << " / " << v.salt << " / " << v.iterations;
  }
}

TEST(Pbkdf2, RandomBytesAreFreshEachTime) {
  const Bytes a = randomBytes.Generate(kSaltBytes), b = randomBytes.Generate(kSaltBytes);
  EXPECT_EQ(a.size(), kSaltBytes);
  EXPECT_NE(a, b);
}

}  // namespace
