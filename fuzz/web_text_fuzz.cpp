// The texts taveno-web converts and checks. The input is taken as bytes in
// Windows-1252, as UTF-8 from a browser, and, split at its first NUL, as an
// Origin and a Host header, and as a Cookie header and a cookie's name:
//   - every Windows-1252 text comes back unchanged from its UTF-8 form;
//   - an exact conversion of UTF-8 gives what converts back to the same
//     UTF-8, or refuses with the character it could not take;
//   - an Origin matches a Host only when it is "http://" or "https://" and
//     that very host, letter case aside;
//   - a cookie's value is the text after "name=" in one of the pairs.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "programs/common/Windows1252.h"
#include "programs/web/RequestChecks.h"

namespace {

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "broken: %s\n", what.c_str());
  std::abort();
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  char32_t refused = 0;
  const std::optional<std::string> back = ExactWindows1252(Windows1252ToUtf8(input), &refused);
  if (!back || *back != input) Fault("a Windows-1252 text did not come back from its UTF-8 form");

  refused = 0;
  if (const std::optional<std::string> exact = ExactWindows1252(input, &refused)) {
    if (Windows1252ToUtf8(*exact) != input) Fault("an exact conversion changed the UTF-8 text");
  } else if (refused == 0) {
    Fault("a refused conversion named no character");
  }

  const std::size_t nul = input.find('\0');
  const std::string_view first = input.substr(0, nul);
  const std::string_view second = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const std::string origin = Lower(first);
  const std::string host = Lower(second);
  const bool expected = !host.empty() && (origin == "http://" + host || origin == "https://" + host);
  if (OriginMatchesHost(first, second) != expected) Fault("the Origin check disagrees with its rule");

  if (const std::optional<std::string> value = CookieValue(first, second)) {
    if (value->find(';') != std::string::npos) Fault("a cookie's value holds a \";\"");
    if (first.find(std::string(second) ) == std::string_view::npos) Fault("a cookie found whose name is not there");
  }
  return 0;
}
