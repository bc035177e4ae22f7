#include "programs/web/WebOptions.h"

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

namespace {

constexpr char kPortRule[] = "a port is a number from 1 to 65535";

std::optional<std::uint16_t> Port(const std::string& text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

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
    parsed.port = Port(rest.substr(1));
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
    if (arg == "--help") {
      parsed.outcome = ParsedWebArguments::kHelp;
      return parsed;
    }
    if (arg == "--version") {
      parsed.outcome = ParsedWebArguments::kVersion;
      return parsed;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (name == "--password")
      return fail("there is no --password option: a password on the command line would be visible to every "
                  "user of this PC; use --password-file FILE or TAVENO_PASSWORD, or type it when asked");
    if (name != "--module" && name != "--listen" && name != "--password-file" && name != "--buttons" &&
        name != "--allow-host")
      return fail(arg.empty() || arg[0] != '-' ? "unexpected argument \"" + arg + "\"" : "unknown option " + name);
    if (!value) {
      if (i + 1 == args.size()) return fail(name + " needs a value");
      value = args[++i];
    }
    if (name == "--module") {
      module = ParseHostPort(*value);
      if (!module) return fail("--module " + *value + ": give HOST:PORT such as 127.0.0.1:7620 (" + kPortRule + ")");
    } else if (name == "--listen") {
      // A port alone listens on every address.
      if (const std::optional<std::uint16_t> port = Port(*value))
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
  } else if (environment.port && !environment.port->empty()) {
    const std::optional<std::uint16_t> port = Port(*environment.port);
    if (!port) return fail("TAVENO_PORT is \"" + *environment.port + "\": " + kPortRule);
    options.modulePort = *port;
  } else {
    options.modulePort = kDefaultModulePort;
  }
  options.listenAddress = listen ? listen->host : kDefaultListenAddress;
  options.listenPort = listen && listen->port ? *listen->port : kDefaultListenPort;
  return parsed;
}
