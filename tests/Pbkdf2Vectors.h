#pragma once
// Known answers shared by the tests of both key derivations and of the
// stored form: the same table must hold for OpenSSL and for the CNG.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "settings/PasswordForm.h"

namespace pbkdf2_vectors {

using namespace std::string_view_literals;

struct Vector {
  std::string_view password;
  std::string_view salt;
  std::uint32_t iterations;
  std::string_view hex;  // the derived key; its length is the one asked for
};

inline const Vector kVectors[] = {
    // RFC 7914, section 11.
    {"passwd", "salt", 1,
     "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
     "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
    {"Password", "NaCl", 80'000,
     "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
     "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
    // The widely published PBKDF2-HMAC-SHA256 set.
    {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
    {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
     "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
    {"pass\0word"sv, "sa\0lt"sv, 4096, "89b69d0516f829893c696226650a8687"},
    // The empty password, which the CNG does not take as it is (Python's hashlib).
    {"", "salt", 1, "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
};

// Stored forms written by another PBKDF2 implementation (Python's hashlib and
// base64): "secret" with the salt 00 01 .. 0f at 1000 iterations, and the
// empty password with the salt f0 f1 .. ff at 1 iteration.
inline constexpr std::string_view kSecretAt1000 =
    "$pbkdf2-sha256$1000$AAECAwQFBgcICQoLDA0ODw$Tvsru20utY6o3q7VRBeuL9h/1QqKhWhwk2PaYNRWBgY";
inline constexpr std::string_view kEmptyAt1 =
    "$pbkdf2-sha256$1$8PHy8/T19vf4+fr7/P3+/w$CwakGkpot9tauxemaHrO05BfE0DHhOwmcv1WrCkRL1s";

inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline std::string Hex(const Bytes& bytes) {
  std::string hex;
  char digits[3];
  for (std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    hex += digits;
  }
  return hex;
}

}  // namespace pbkdf2_vectors
