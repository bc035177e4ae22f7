// Arbitrary bytes as arrivals into the receive buffer, every call checked
// against the literal model. The first byte picks how frames are taken; then
// each arrival is a length byte n followed by up to n + 1 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tests/native/FramingCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Caller caller = static_cast<Caller>(data[0] % 3);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string_view> arrivals;
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t n = static_cast<unsigned char>(input[at++]) + 1u;
    arrivals.push_back(input.substr(at, n));
    at += n;
  }
  if (const std::optional<std::string> difference = FirstDifference(arrivals, caller)) {
    std::fprintf(stderr, "caller %d, %s\n", static_cast<int>(caller), difference->c_str());
    std::abort();
  }
  return 0;
}
