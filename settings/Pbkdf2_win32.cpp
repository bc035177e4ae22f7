#include "settings/Pbkdf2_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;

[[noreturn]] void Fail(const char* call, NTSTATUS status) {
  throw std::runtime_error(std::string(call) + " failed with status " +
                           std::to_string(static_cast<unsigned long>(status)));
}

// The CNG calls take PUCHAR for inputs they only read.
PUCHAR In(const void* data) { return static_cast<PUCHAR>(const_cast<void*>(data)); }

}  // namespace

Bytes BcryptPbkdf2::Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
                           std::size_t length) const {
  BCRYPT_ALG_HANDLE opened = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
  const Algorithm hmac(opened);

  // Windows' CNG refuses an empty password (Wine's takes it). HMAC pads a
  // short key with zero bytes, so a single zero byte is the same key as none.
  static const char kEmptyKey[1] = {0};
  if (password.empty()) password = std::string_view(kEmptyKey, 1);

  Bytes key(length);
  status = BCryptDeriveKeyPBKDF2(hmac.get(), In(password.data()), static_cast<ULONG>(password.size()),
                                 In(salt.data()), static_cast<ULONG>(salt.size()), iterations, key.data(),
                                 static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptDeriveKeyPBKDF2", status);
  return key;
}

Bytes BcryptRandom::Generate(std::size_t count) const {
  Bytes bytes(count);
  const NTSTATUS status =
      BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptGenRandom", status);
  return bytes;
}
