#include "programs/common/ProgramStart.h"

#include <cstdlib>

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

Environment ProgramEnvironment() {
  return {Variable("TAVENO_HOST"), Variable("TAVENO_PORT"), Variable("TAVENO_PASSWORD")};
}
