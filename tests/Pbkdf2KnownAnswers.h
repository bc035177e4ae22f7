#pragma once
// The known-answer test of a key derivation, typed over the derivation: each
// test binary instantiates it with the ones it has (OpenSSL natively, the
// CNG under Wine), so both answer the same table.
#include <gtest/gtest.h>

#include "tests/Pbkdf2Vectors.h"

template <typename Kdf>
class Pbkdf2KnownAnswers : public testing::Test {
 protected:
  const Kdf kdf_{};
};

TYPED_TEST_SUITE_P(Pbkdf2KnownAnswers);

TYPED_TEST_P(Pbkdf2KnownAnswers, ReproducesTheKnownAnswers) {
  using pbkdf2_vectors::BytesOf;
  using pbkdf2_vectors::Hex;
  for (const auto& v : pbkdf2_vectors::kVectors) {
    const Bytes key = this->kdf_.Derive(v.password, BytesOf(v.salt), v.iterations, v.hex.size() / 2);
    EXPECT_EQ(Hex(key), v.hex) << v.password << " / " << v.salt << " / " << v.iterations;
  }
}

REGISTER_TYPED_TEST_SUITE_P(Pbkdf2KnownAnswers, ReproducesTheKnownAnswers);
