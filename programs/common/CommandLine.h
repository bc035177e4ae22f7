#pragma once
// The command lines of taveno-client and taveno-web have one shape: an
// option that takes a value has it after "=" ("--wait=2") or in the next
// argument ("-p 7620", "--wait 2"); one that takes none stands alone. No
// option takes a password: it would be visible to every user of the PC.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/common/Environment.h"

struct OptionRead {
  std::string name;                  // as given: "-p", "--wait", "--raw"
  std::optional<std::string> value;  // for an option that takes one
  std::string error;                 // not empty: what is wrong, in one line
};

// Reads the option at args[*at]; when its value is the next argument, *at is
// left on that. flags take no value, valued ones take one; any other name is
// an error.
OptionRead ReadOption(const std::vector<std::string>& args, std::size_t* at,
                      std::initializer_list<std::string_view> flags,
                      std::initializer_list<std::string_view> valued);

// A whole number from 1 to maximum in decimal digits, leading zeros allowed;
// no sign, no blanks.
std::optional<std::uint32_t> WholeNumber(std::string_view text, std::uint32_t maximum);
// A port: WholeNumber up to 65535.
std::optional<std::uint16_t> PortNumber(std::string_view text);
// The rule PortNumber applies, for the messages that refuse a port.
extern const char kPortRule[];
// TAVENO_PORT when it is set and not empty; nothing, and error set when it
// holds no port.
std::optional<std::uint16_t> EnvironmentPort(const Environment& environment, std::string* error);
