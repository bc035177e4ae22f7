#include "settings/Pbkdf2_openssl.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

Bytes OpensslPbkdf2::Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
                            std::size_t length) const {
  Bytes key(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length), key.data()) != 1)
    throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
  return key;
}

Bytes OpensslRandom::Generate(std::size_t count) const {
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("RAND_bytes failed");
  return bytes;
}
