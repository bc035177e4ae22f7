// GetField on arbitrary text against the literal model: the first byte is the
// index, the second the delimiter's length (1 to 3), then the delimiter, then
// the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/Funktionen.h"
#include "tests/native/ReferenceModels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int index = data[0] % 8 + 1;
  const std::size_t delimiterSize = data[1] % 3 + 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (rest.size() < delimiterSize) return 0;
  const std::string delimiter = rest.substr(0, delimiterSize);
  const std::string text = rest.substr(delimiterSize);
  const std::string got = GetField(text, index, delimiter);
  const std::string wanted = model::GetField(text, index, delimiter);
  if (got != wanted) {
    std::fprintf(stderr, "GetField(\"%s\", %d, \"%s\") gave \"%s\", the model \"%s\"\n", text.c_str(), index,
                 delimiter.c_str(), got.c_str(), wanted.c_str());
    std::abort();
  }
  return 0;
}
