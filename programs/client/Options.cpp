#include "programs/client/Options.h"

#include <cstddef>
#include <string_view>

#include "programs/client/ClientLimits.h"
#include "programs/common/CommandLine.h"

const char kVersionText[] = "taveno-client 1.0";

const char kUsageText[] =
    "usage: taveno-client [-h HOST] [-p PORT] [options] [COMMAND...]\n"
    "Logs in to Taveno, sends each COMMAND to the player and prints each text\n"
    "that comes back on a line of its own. Without COMMANDs it sends each line\n"
    "of standard input and prints what arrives, until the input ends.\n"
    "\n"
    "  -h HOST               the player's PC (TAVENO_HOST; default 127.0.0.1)\n"
    "  -p PORT               Taveno's port (TAVENO_PORT; default 7620)\n"
    "  --password-file FILE  the password is the file's first line; without it\n"
    "                        TAVENO_PASSWORD, else it is asked on the terminal\n"
    "  --wait SECONDS        end after this much quiet (default 0.3; 5 with -n)\n"
    "  -n N                  end after N texts have come back\n"
    "  --raw                 send and print bytes unchanged: no conversion to\n"
    "                        Windows-1252, no \\xNN for bytes that do not print\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 done, 1 local failure, 2 usage, 3 host not found, 4 refused,\n"
    "5 no answer in time, 6 wrong password, 7 the player ended the module,\n"
    "8 text longer than 65,535 bytes, 9 connection lost. See docs/client.md.\n";

namespace {

// Seconds with up to three decimals ("2", "0.3", ".5"), as ms.
std::optional<std::uint32_t> Seconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (whole.size() > 7 || fraction.size() > 3) return std::nullopt;
  std::uint64_t ms = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + static_cast<std::uint64_t>(c - '0');
  }
  ms *= 1000;
  std::uint64_t scale = 100;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    ms += scale * static_cast<std::uint64_t>(c - '0');
    scale /= 10;
  }
  if (ms > kMaxWaitMs) return std::nullopt;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args, const Environment& environment) {
  ParsedArguments parsed;
  Options& options = parsed.options;
  const auto fail = [&](std::string error) {
    parsed.outcome = ParsedArguments::kUsageError;
    parsed.error = std::move(error);
    return parsed;
  };

  options.host = environment.host && !environment.host->empty() ? *environment.host : kDefaultHost;
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> waitMs;

  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.empty() || arg[0] != '-') break;  // the first COMMAND
    const OptionRead option =
        ReadOption(args, &i, {"--help", "--version", "--raw"}, {"-h", "-p", "-n", "--wait", "--password-file"});
    if (!option.error.empty()) return fail(option.error);
    const std::string& name = option.name;
    const std::optional<std::string>& value = option.value;
    if (name == "--help") {
      parsed.outcome = ParsedArguments::kHelp;
      return parsed;
    } else if (name == "--version") {
      parsed.outcome = ParsedArguments::kVersion;
      return parsed;
    } else if (name == "--raw") {
      options.raw = true;
    } else if (name == "-h") {
      if (value->empty()) return fail("-h needs a host name or address");
      options.host = *value;
    } else if (name == "-p") {
      port = PortNumber(*value);
      if (!port) return fail("-p " + *value + ": " + kPortRule);
    } else if (name == "-n") {
      const auto count = WholeNumber(*value, kMaxCount);
      if (!count) return fail("-n " + *value + ": a count is a number from 1 to " + std::to_string(kMaxCount));
      options.count = *count;
    } else if (name == "--wait") {
      waitMs = Seconds(*value);
      if (!waitMs) return fail("--wait " + *value + ": seconds from 0 to 3600, such as 2 or 0.5");
    } else {
      if (value->empty()) return fail("--password-file needs a file name");
      options.passwordFile = *value;
    }
  }
  if (!port) {
    std::string error;
    port = EnvironmentPort(environment, &error);
    if (!error.empty()) return fail(error);
  }
  options.port = port ? *port : static_cast<std::uint16_t>(kDefaultPort);
  options.commands.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  options.waitMs = waitMs ? *waitMs : options.count ? kDefaultWaitForCountMs : kDefaultWaitMs;
  return parsed;
}
