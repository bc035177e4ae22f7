#include "programs/web/WebOptions.h"

#include "programs/common/CommandLine.h"
#include "programs/web/WebLimits.h"

const char kWebVersionText[] = "taveno-web 1.0";

const char kWebUsageText[] =
    "usage: taveno-web [--module HOST:PORT] [--listen ADDR:PORT] [--password-file FILE]\n"
    "                  [--buttons FILE] [--allow-host NAME]...\n"
    "Logs in to Taveno once and lets many browsers steer the player: open the\n"
    "address it prints on a phone or PC of the same network. While it runs it\n"
    "is the module's one client, so taveno-client cannot connect beside it.\n"
    "\n"
    "  --module HOST:PORT    Taveno (TAVENO_HOST, TAVENO_PORT; default 127.0.0.1:7620)\n"
    "  --listen ADDR:PORT    where browsers connect (default 0.0.0.0:7621: every\n"
    "                        address of this PC); 127.0.0.1:PORT for this PC only\n"
    "  --password-file FILE  the module's password is the file's first line (read\n"
    "                        again when it changes); without it TAVENO_PASSWORD,\n"
    "                        else it is asked on the terminal. Browsers log in\n"
    "                        with the same password.\n"
    "  --buttons FILE        the page's buttons (JSON; see docs/web.md)\n"
    "  --allow-host NAME     answer browsers that open the page by this name too\n"
    "                        (beside IP addresses, localhost and this PC's names);\n"
    "                        repeat it for more names\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 stopped (Ctrl-C), 1 local failure, 2 usage, password or\n"
    "buttons file, 3 the module's host not found, 4 cannot listen on the address.\n"
    "See docs/web.md.\n";

std::optional<HostPort> ParseHostPort(const std::string& text) {
  HostPort parsed;
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    parsed.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return std::nullopt;
  } else {
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      parsed.host = text;  // an IPv6 address without a port
    } else {
      parsed.host = text.substr(0, colon);
      if (colon != std::string::npos) rest = text.substr(colon);
    }
  }
  if (parsed.host.empty()) return std::nullopt;
  if (!rest.empty()) {
    parsed.port = PortNumber(rest.substr(1));
    if (!parsed.port) return std::nullopt;
  }
  return parsed;
}

ParsedWebArguments ParseWebArguments(const std::vector<std::string>& args, const Environment& environment) {
  ParsedWebArguments parsed;
  WebOptions& options = parsed.options;
  const auto fail = [&](std::string error) {
    parsed.outcome = ParsedWebArguments::kUsageError;
    parsed.error = std::move(error);
    return parsed;
  };
  std::optional<HostPort> module;
  std::optional<HostPort> listen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') return fail("unexpected argument \"" + arg + "\"");
    const OptionRead option =
        ReadOption(args, &i, {"--help", "--version"},
                   {"--module", "--listen", "--password-file", "--buttons", "--allow-host"});
    if (!option.error.empty()) return fail(option.error);
    const std::string& name = option.name;
    const std::optional<std::string>& value = option.value;
    if (name == "--help") {
      parsed.outcome = ParsedWebArguments::kHelp;
      return parsed;
    } else if (name == "--version") {
      parsed.outcome = ParsedWebArguments::kVersion;
      return parsed;
    } else if (name == "--module") {
      module = ParseHostPort(*value);
      if (!module) return fail("--module " + *value + ": give HOST:PORT such as 127.0.0.1:7620 (" + kPortRule + ")");
    } else if (name == "--listen") {
      // A port alone listens on every address.
      if (const std::optional<std::uint16_t> port = PortNumber(*value))
        listen = HostPort{kDefaultListenAddress, port};
      else
        listen = ParseHostPort(*value);
      if (!listen) return fail("--listen " + *value + ": give ADDR:PORT such as 0.0.0.0:7621 (" + kPortRule + ")");
    } else if (name == "--allow-host") {
      if (value->empty() || value->find_first_of(" /:[]@") != std::string::npos)
        return fail("--allow-host " + *value + ": give a host name such as music-pc.example.org, without a port");
      options.allowedHosts.push_back(*value);
    } else if (value->empty()) {
      return fail(name + " needs a file name");
    } else if (name == "--password-file") {
      options.passwordFile = *value;
    } else {
      options.buttonsFile = *value;
    }
  }
  options.moduleHost = module ? module->host
                              : environment.host && !environment.host->empty() ? *environment.host
                                                                               : kDefaultModuleHost;
  if (module && module->port) {
    options.modulePort = *module->port;
  } else {
    std::string error;
    const std::optional<std::uint16_t> port = EnvironmentPort(environment, &error);
    if (!error.empty()) return fail(error);
    options.modulePort = port ? *port : kDefaultModulePort;
  }
  options.listenAddress = listen ? listen->host : kDefaultListenAddress;
  options.listenPort = listen && listen->port ? *listen->port : kDefaultListenPort;
  return parsed;
}
