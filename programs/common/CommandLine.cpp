#include "programs/common/CommandLine.h"

#include <algorithm>

const char kPortRule[] = "a port is a number from 1 to 65535";

namespace {

bool Among(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

OptionRead ReadOption(const std::vector<std::string>& args, std::size_t* at,
                      std::initializer_list<std::string_view> flags,
                      std::initializer_list<std::string_view> valued) {
  const std::string& arg = args[*at];
  OptionRead read{arg, std::nullopt, ""};
  if (Among(flags, arg)) return read;
  if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
    read.name = arg.substr(0, equals);
    read.value = arg.substr(equals + 1);
  }
  if (read.name == "--password") {
    read.error =
        "there is no --password option: a password on the command line would be visible to every user of this "
        "PC; use --password-file FILE or TAVENO_PASSWORD, or type it when asked";
  } else if (!Among(valued, read.name)) {
    read.error = "unknown option " + read.name;
  } else if (!read.value) {
    if (*at + 1 == args.size())
      read.error = read.name + " needs a value";
    else
      read.value = args[++*at];
  }
  return read;
}

std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t maximum) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value < 1 || value > maximum) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint16_t> PortNumber(std::string_view text) {
  const std::optional<std::uint32_t> value = WholeNumber(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint16_t> EnvironmentPort(const Environment& environment, std::string* error) {
  if (!environment.port || environment.port->empty()) return std::nullopt;
  const std::optional<std::uint16_t> port = PortNumber(*environment.port);
  if (!port) *error = "TAVENO_PORT is \"" + *environment.port + "\": " + kPortRule;
  return port;
}
