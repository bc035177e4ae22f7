// OpenSSL's PBKDF2, which stands in for the CNG in the native tests.
#include <gtest/gtest.h>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"
#include "tests/Pbkdf2Vectors.h"

using pbkdf2_vectors::BytesOf;
using pbkdf2_vectors::Hex;

namespace {

const OpensslPbkdf2 kdf;

TEST(OpensslPbkdf2, ReproducesTheKnownAnswers) {
  for (const auto& v : pbkdf2_vectors::kVectors) {
    const Bytes key = kdf.Derive(v.password, BytesOf(v.salt), v.iterations, v.hex.size() / 2);
    EXPECT_EQ(Hex(key), v.hex) << v.password << " / " << v.salt << " / " << v.iterations;
  }
}

}  // namespace
