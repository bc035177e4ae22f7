#pragma once
// PBKDF2-HMAC-SHA256 and random bytes from the Windows CNG (bcrypt.dll,
// loaded at first use).
#include "settings/PasswordForm.h"

class BcryptPbkdf2 : public Pbkdf2Sha256 {
 public:
  Bytes Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
               std::size_t length) const override;
};

class BcryptRandom : public RandomSource {
 public:
  Bytes Generate(std::size_t count) const override;
};
