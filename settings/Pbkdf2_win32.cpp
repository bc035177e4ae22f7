#include "settings/Pbkdf2_win32.h"

#include <windows.h>
#include <bcrypt.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

[[noreturn]] void Fail(const char* call, NTSTATUS status) {
  throw std::runtime_error(std::string(call) + " failed with status " +
                           std::to_string(static_cast<unsigned long>(status)));
}

// bcrypt.dll, loaded at the first hash or random bytes and kept to the end of
// the process. Not imported: under Wine it brings a TLS library with it, a
// cost at every start that a module which no client logs in to never needs.
class Cng {
 public:
  static const Cng& Get() {
    static const Cng cng;
    if (!cng.module_)
      throw std::runtime_error("bcrypt.dll could not be loaded (error " + std::to_string(cng.error_) + ")");
    return cng;
  }

  decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
  decltype(&BCryptDeriveKeyPBKDF2) deriveKeyPbkdf2 = nullptr;
  decltype(&BCryptGenRandom) genRandom = nullptr;

 private:
  struct Unloader {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };

  Cng() : module_(LoadLibraryExA("bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    if (!module_) {
      error_ = GetLastError();
      return;
    }
    if (!Find(openAlgorithmProvider, "BCryptOpenAlgorithmProvider") ||
        !Find(closeAlgorithmProvider, "BCryptCloseAlgorithmProvider") ||
        !Find(deriveKeyPbkdf2, "BCryptDeriveKeyPBKDF2") || !Find(genRandom, "BCryptGenRandom")) {
      error_ = GetLastError();
      module_.reset();
    }
  }

  template <typename Function>
  bool Find(Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_.get(), name)));
    return function != nullptr;
  }

  std::unique_ptr<std::remove_pointer_t<HMODULE>, Unloader> module_;
  DWORD error_ = 0;
};

struct AlgorithmCloser {
  void operator()(BCRYPT_ALG_HANDLE handle) const { Cng::Get().closeAlgorithmProvider(handle, 0); }
};
using Algorithm = std::unique_ptr<void, AlgorithmCloser>;

// The CNG calls take PUCHAR for inputs they only read.
PUCHAR In(const void* data) { return static_cast<PUCHAR>(const_cast<void*>(data)); }

}  // namespace

Bytes BcryptPbkdf2::Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
                           std::size_t length) const {
  const Cng& cng = Cng::Get();
  BCRYPT_ALG_HANDLE opened = nullptr;
  NTSTATUS status =
      cng.openAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptOpenAlgorithmProvider", status);
  const Algorithm hmac(opened);

  // Windows' CNG refuses an empty password (Wine's takes it). HMAC pads a
  // short key with zero bytes, so a single zero byte is the same key as none.
  static const char kEmptyKey[1] = {0};
  if (password.empty()) password = std::string_view(kEmptyKey, 1);

  Bytes key(length);
  status = cng.deriveKeyPbkdf2(hmac.get(), In(password.data()), static_cast<ULONG>(password.size()),
                               In(salt.data()), static_cast<ULONG>(salt.size()), iterations, key.data(),
                               static_cast<ULONG>(key.size()), 0);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptDeriveKeyPBKDF2", status);
  return key;
}

Bytes BcryptRandom::Generate(std::size_t count) const {
  Bytes bytes(count);
  const NTSTATUS status = Cng::Get().genRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                               BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) Fail("BCryptGenRandom", status);
  return bytes;
}
