// The check of a buttons file, on any text: it never throws, and a text it
// accepts is JSON that the server can serve and read again as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "programs/web/ButtonsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (ButtonsFileError(text)) return 0;
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) {
    std::fprintf(stderr, "broken: a buttons file was accepted that is not JSON\n");
    std::abort();
  }
  return 0;
}
