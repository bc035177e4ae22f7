#include "programs/web/WebMain.h"

#include "link/Limits.h"
#include "link/Protocol.h"
#include "programs/common/HostPort.h"
#include "programs/common/PasswordSource.h"
#include "programs/common/Windows1252.h"
#include "programs/web/ButtonsFile.h"
#include "programs/web/LocalAddresses.h"
#include "programs/web/PageFiles.h"
#include "programs/web/WebExitCode.h"
#include "programs/web/WebLimits.h"
#include "programs/web/WebServer.h"

namespace {

constexpr char kName[] = "taveno-web: ";

void PrintText(ProgramConsole& console, std::string_view text) {
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
    console.PrintLine(text.substr(0, end), false);
}

// The buttons file's text; nothing, with error set, when it cannot be read
// or is not JSON.
std::optional<std::string> ReadButtons(const std::string& file, ProgramConsole& console, std::string* error) {
  std::string why;
  std::optional<std::string> text = console.ReadFileStart(file, kMaxButtonsFileBytes + 1, &why);
  if (!text) {
    *error = "cannot read the buttons file " + file + ": " + why;
    return std::nullopt;
  }
  if (text->size() > kMaxButtonsFileBytes) {
    *error = "the buttons file " + file + " is larger than 1 MiB";
    return std::nullopt;
  }
  if (const std::optional<std::string> wrong = ButtonsFileError(*text)) {
    *error = "the buttons file " + file + " " + *wrong;
    return std::nullopt;
  }
  return text;
}

std::string EmbeddedButtons() {
  for (const PageFile& file : BuiltInPage())
    if (std::string_view(file.name) == "buttons.json")
      return std::string(reinterpret_cast<const char*>(file.data), file.size);
  return "{}";
}

}  // namespace

std::optional<std::string> ModulePassword(const std::string& typed, std::string* error) {
  std::size_t unmapped = 0;
  std::string password = Utf8ToWindows1252(typed, &unmapped);
  if (unmapped) {
    SecureClear(password.data(), password.size());
    *error = "the password has a character without a Windows-1252 form, which the module cannot compare";
    return std::nullopt;
  }
  if (kLoginPrefix.size() + password.size() > kMaxPayload) {
    SecureClear(password.data(), password.size());
    *error = "the password is longer than a message to the module can hold";
    return std::nullopt;
  }
  return password;
}

bool SetUpPage(const WebOptions& options, ProgramConsole& console, BridgeSetup& setup, std::string* error) {
  setup.page = BuiltInPage();
  setup.hostNames = options.allowedHosts;
  setup.phoneUrls = PhoneUrlSource(options.listenAddress, options.listenPort);
  setup.noPhoneUrlHint = NoPhoneUrlHint(options.listenAddress, options.listenPort);
  if (!options.buttonsFile) {
    setup.buttons = EmbeddedButtons();
    return true;
  }
  std::optional<std::string> buttons = ReadButtons(*options.buttonsFile, console, error);
  if (!buttons) return false;
  setup.buttons = std::move(*buttons);
  return true;
}

int RunWeb(const std::vector<std::string>& args, const Environment& environment, ProgramConsole& console,
           const RandomSource& random, const Pbkdf2Sha256& kdf, CommandTurns turns) {
  const ParsedWebArguments parsed = ParseWebArguments(args, environment);
  switch (parsed.outcome) {
    case ParsedWebArguments::kHelp:
      PrintText(console, kWebUsageText);
      return kWebExitStopped;
    case ParsedWebArguments::kVersion:
      console.PrintLine(kWebVersionText, false);
      return kWebExitStopped;
    case ParsedWebArguments::kUsageError:
      console.PrintError(kName + parsed.error + " (taveno-web --help shows the usage)");
      return kWebExitUsage;
    case ParsedWebArguments::kRun:
      break;
  }
  const WebOptions& options = parsed.options;
  const auto fail = [&](int code, const std::string& message) {
    console.PrintError(kName + message);
    return code;
  };

  BridgeSetup setup;
  if (std::string error; !SetUpPage(options, console, setup, &error)) return fail(kWebExitUsage, error);

  const std::string module = HostPortText(options.moduleHost, options.modulePort);
  PasswordResult read =
      ReadPassword(options.passwordFile, environment.password, "Password of the module at " + module + ": ", console);
  if (!read.password) return fail(read.exitCode, read.error);
  std::string error;
  std::optional<std::string> password = ModulePassword(*read.password, &error);
  SecureClear(read.password->data(), read.password->size());
  if (!password) return fail(kWebExitUsage, error);
  setup.password = std::move(*password);

  if (options.passwordFile) {
    setup.wrongPasswordHint = "correct the password file " + *options.passwordFile +
                              " (the one set in Taveno's settings window); taveno-web tries again when it changes";
    setup.readPasswordFile = [&console, file = *options.passwordFile]() -> std::optional<std::string> {
      std::string ignored;
      std::optional<std::string> typed = ReadPasswordFile(file, console, &ignored);
      if (!typed) return std::nullopt;
      std::optional<std::string> password = ModulePassword(*typed, &ignored);
      SecureClear(typed->data(), typed->size());
      return password;
    };
  } else {
    setup.wrongPasswordHint =
        "stop taveno-web (Ctrl-C) and start it again with the one set in Taveno's settings window";
  }
  setup.print = [&console](const std::string& line) { console.PrintLine(kName + line, false); };
  setup.commandTurns = turns;

  ServerSetup server;
  server.moduleHost = options.moduleHost;
  server.modulePort = options.modulePort;
  server.listenAddress = options.listenAddress;
  server.listenPort = options.listenPort;
  server.print = setup.print;
  server.printError = [&console](const std::string& line) { console.PrintError(kName + line); };
  return RunWebServer(server, std::move(setup), random, kdf);
}
