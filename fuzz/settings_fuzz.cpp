// The settings' texts as the module reads them. The whole input is taken as
// the AppCommPort value and as a port typed into the settings window; split
// at its first NUL it is a stored password and a login's value. Port and
// DebugMode themselves go through the platform's variant conversion on
// Windows (oleaut32); of them, the port text check is the module's own part.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/Conversions.h"
#include "settings/PasswordForm.h"
#include "settings/PortText.h"
#include "tests/native/ModuleFakes.h"

namespace {

[[noreturn]] void Fault(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "broken: %s for \"%.*s\"\n", what.c_str(), static_cast<int>(text.size()), text.data());
  std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A port the settings window may save: blanks, decimal digits, blanks.
bool ModelIsValidPortText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (!IsDigit(c)) return false;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  return text.size() <= 5 && std::stol(std::string(text)) >= 1 && std::stol(std::string(text)) <= 65535;
}

// For a plain decimal of at most 15 significant digits, a double holds the
// value closely enough that rounding it half to even gives the exact answer.
// Nothing for any other text.
std::optional<std::int32_t> ModelAppCommHwnd(std::string_view text) {
  std::string compact;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') compact += c;
  std::size_t i = 0, significant = 0, digits = 0;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) ++i;
  bool point = false;
  for (; i < compact.size(); ++i) {
    if (compact[i] == '.' && !point) {
      point = true;
    } else if (IsDigit(compact[i])) {
      ++digits;
      if (significant > 0 || compact[i] != '0') ++significant;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || significant > 15) return std::nullopt;
  const double rounded = std::nearbyint(std::strtod(compact.c_str(), nullptr));
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return 0;
  return static_cast<std::int32_t>(rounded);
}

// Counts what a check asks of the key derivation, and refuses a count above
// the cap: a stored text must never make a login check that long.
struct CountingKdf : FakeKdf {
  Bytes Derive(std::string_view password, const Bytes& salt, std::uint32_t iterations,
               std::size_t length) const override {
    if (iterations == 0 || iterations > kMaxPasswordIterations)
      Fault("the key derivation asked for " + std::to_string(iterations) + " iterations", password);
    ++calls;
    lastIterations = iterations;
    return FakeKdf::Derive(password, salt, iterations, length);
  }
  mutable int calls = 0;
  mutable std::uint32_t lastIterations = 0;
};

struct FixedRandom : RandomSource {
  Bytes Generate(std::size_t count) const override { return Bytes(count, 0xA5); }
};

// The count a stored hash names, or 0.
std::uint32_t CountOf(std::string_view stored) {
  constexpr std::string_view kPrefix = "$pbkdf2-sha256$";
  const std::string_view rest = stored.substr(kPrefix.size());
  return static_cast<std::uint32_t>(std::stoul(std::string(rest.substr(0, rest.find('$')))));
}

void CheckPasswordForm(std::string_view stored, std::string_view value) {
  CountingKdf kdf;
  const bool hashed = IsHashedPassword(stored);
  const bool matches = PasswordMatches(stored, value, kdf);
  if (hashed) {
    if (kdf.calls != 1 || kdf.lastIterations != CountOf(stored)) Fault("a hash not checked under its own count", stored);
    kdf.calls = 0;
    if (StoredFormOf(stored, kdf, FixedRandom()) != stored || kdf.calls != 0) Fault("a hash not kept as it is", stored);
  } else {
    if (kdf.calls > 2) Fault("a plain password compared at more than two digests' cost", stored);
    if (matches != (stored == value)) Fault("a plain password compared wrongly", stored);
    const std::string fresh = StoredFormOf(stored, kdf, FixedRandom());
    if (!IsHashedPassword(fresh) || !PasswordMatches(fresh, stored, kdf))
      Fault("the stored form of a plain password does not take it", stored);
    if (PasswordMatches(fresh, std::string(stored) + "x", kdf)) Fault("the stored form takes another password", stored);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::int32_t hwnd = AppCommHwndFromText(text);
  if (const std::optional<std::int32_t> wanted = ModelAppCommHwnd(text); wanted && hwnd != *wanted)
    Fault("AppCommPort read as " + std::to_string(hwnd) + ", not " + std::to_string(*wanted), text);

  if (IsValidPortText(text) != ModelIsValidPortText(text))
    Fault(std::string("port text ") + (IsValidPortText(text) ? "accepted" : "refused"), text);

  const std::size_t nul = text.find('\0');
  CheckPasswordForm(text.substr(0, nul), nul == std::string_view::npos ? std::string_view() : text.substr(nul + 1));
  return 0;
}
