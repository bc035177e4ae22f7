// Cost of one login check against a stored hash, under the CNG. The floor is a
// check against a plain stored password (two one-iteration derivations and
// their provider handles), measured in the same run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_win32.h"

namespace {

// Median wall time of one call, in milliseconds.
double MedianMs(int runs, const std::function<void()>& call) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QueryPerformanceCounter(&start);
    call();
    QueryPerformanceCounter(&end);
    times.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  const BcryptPbkdf2 kdf;
  const BcryptRandom random;
  const std::string stored = HashPassword("secret", kdf, random);
  bool matched = true;

  const double floor = MedianMs(201, [&] { matched &= PasswordMatches("secret", "secret", kdf); });
  const Bytes salt = random.Generate(kSaltBytes);
  const double thousand = MedianMs(51, [&] { kdf.Derive("secret", salt, 1000, kHashBytes); });
  const double check = MedianMs(15, [&] { matched &= PasswordMatches(stored, "secret", kdf); });
  const double wrong = MedianMs(15, [&] { matched &= !PasswordMatches(stored, "Secret", kdf); });
  const double save = MedianMs(15, [&] { matched &= IsHashedPassword(StoredFormOf("secret", kdf, random)); });
  if (!matched) {
    std::printf("a check gave the wrong answer\n");
    return 1;
  }

  std::printf("plain stored password, one check (floor): %8.3f ms\n", floor);
  std::printf("PBKDF2-HMAC-SHA256, per 1,000 iterations:  %8.3f ms\n", thousand);
  std::printf("hashed, one check at %u iterations:    %8.1f ms  (%.0f x floor)\n", kPasswordIterations,
              check, check / floor);
  std::printf("hashed, one wrong password:               %8.1f ms  (%.2f x the right one)\n", wrong,
              wrong / check);
  std::printf("saving a plain password in hashed form:   %8.1f ms\n", save);
  return 0;
}
