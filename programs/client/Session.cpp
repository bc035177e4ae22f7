#include "programs/client/Session.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "link/Framing.h"
#include "link/Limits.h"
#include "link/Protocol.h"
#include "programs/client/ClientExitCode.h"
#include "programs/client/ClientLimits.h"
#include "programs/client/InputLines.h"
#include "programs/common/HostPort.h"
#include "programs/common/PasswordSource.h"
#include "programs/common/Windows1252.h"
#include "settings/PasswordForm.h"

namespace {

constexpr char kName[] = "taveno-client: ";
// How long an interactive session waits for input in one go; it just waits
// again.
constexpr std::uint32_t kInputWaitMs = 60'000;

std::string Seconds(std::uint32_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

// Wipes a text that held the password.
void Wipe(std::string& text) {
  SecureClear(text.data(), text.size());
  text.clear();
}

class Session {
 public:
  Session(const Options& options, ClientPlatform& platform) : options_(options), platform_(platform) {}

  int Run(const Environment& environment) {
    for (const std::string& command : options_.commands) {
      std::string text = ToLink(command);
      if (text.size() > kMaxPayload) return Fail(kExitTooLong, TooLong(text.size()) + "; nothing was sent");
      if (!text.empty()) queue_.push_back(std::move(text));  // the module drops empty texts
    }
    std::optional<std::string> loginFrame;
    if (const int failed = LoginFrame(environment, &loginFrame)) return failed;
    const int loggedIn = ConnectAndLogIn(*loginFrame);
    Wipe(*loginFrame);
    if (loggedIn != kExitOk) return loggedIn;
    return Relay();
  }

 private:
  int Fail(int code, const std::string& message) {
    platform_.PrintError(kName + message);
    return code;
  }

  std::string Where() const { return HostPortText(options_.host, options_.port); }

  static std::string TooLong(std::size_t bytes) {
    return "a text of " + std::to_string(bytes) + " bytes is longer than the 65,535 bytes a message can hold";
  }

  // A typed text as it goes on the link.
  std::string ToLink(std::string_view typed) {
    if (options_.raw) return std::string(typed);
    std::size_t unmapped = 0;
    std::string text = Utf8ToWindows1252(typed, &unmapped);
    if (unmapped)
      platform_.PrintError(kName + std::string("note: ") + std::to_string(unmapped) +
                           (unmapped == 1 ? " character has" : " characters have") +
                           " no Windows-1252 form and went as \"?\"");
    return text;
  }

  // The frame of the login, from the first source of the password that is
  // there: --password-file, TAVENO_PASSWORD, the terminal.
  int LoginFrame(const Environment& environment, std::optional<std::string>* frame) {
    PasswordResult read = ReadPassword(options_.passwordFile, environment.password, "Password for " + Where() + ": ",
                                       platform_);
    if (!read.password) return Fail(read.exitCode, read.error);
    std::string password = std::move(*read.password);
    Wipe(*read.password);
    std::string login = std::string(kLoginPrefix) + (options_.raw ? password : Utf8ToWindows1252(password));
    Wipe(password);
    *frame = FrameText(login);
    Wipe(login);
    if (!*frame) return Fail(kExitTooLong, "the password is longer than a message can hold");
    return kExitOk;
  }

  // Connects and logs in. A refusal is tried again for a moment, since the
  // module listens again only a few ms after a client leaves; so is a
  // connection that ends unanswered right after it was made: the system may
  // accept one into its queue while the module still takes another, and
  // reset it when the module then stops listening.
  int ConnectAndLogIn(const std::string& loginFrame) {
    const std::uint64_t giveUp = platform_.NowMs() + kRefusedRetryMs;
    for (;;) {
      const ConnectOutcome outcome = platform_.Connect(options_.host, options_.port, kConnectTimeoutMs);
      if (outcome.result == ConnectResult::kRefused) {
        if (platform_.NowMs() >= giveUp)
          return Fail(kExitRefused, "nothing listens on " + Where() +
                                        ": is the player running with the module, is the port in "
                                        "Taveno.ini right, or is another client connected (one at a "
                                        "time; taveno-web is one while it runs)?");
        platform_.Wait(kRefusedRetryStepMs, false);
        continue;
      }
      if (outcome.result != ConnectResult::kConnected) return ConnectFailed(outcome);
      const std::uint64_t connectedAt = platform_.NowMs();
      const LoginEnd end = LogIn(loginFrame);
      if (end.unanswered && platform_.NowMs() - connectedAt < kUnansweredRetryMs &&
          platform_.NowMs() < giveUp) {
        buffer_ = NetBuffer();
        platform_.Wait(kRefusedRetryStepMs, false);
        continue;
      }
      return end.unanswered ? Lost("before the login was answered", end.detail) : end.code;
    }
  }

  int ConnectFailed(const ConnectOutcome& outcome) {
    switch (outcome.result) {
      case ConnectResult::kHostNotFound:
        return Fail(kExitHostNotFound, "cannot find the host \"" + options_.host + "\" (" + outcome.detail +
                                           "): is the name right? The player's PC can also be given by "
                                           "its address (taveno-check shows it)");
      case ConnectResult::kTimedOut:
        return Fail(kExitNoAnswer, "no answer from " + Where() + " within " + Seconds(kConnectTimeoutMs) +
                                       ": does a firewall on the player's PC block the port, or is it "
                                       "the wrong address?");
      case ConnectResult::kUnreachable:
        return Fail(kExitNoAnswer, "cannot reach " + Where() + " (" + outcome.detail +
                                       "): is it the wrong address, or is this PC not on the "
                                       "player's network?");
      default:
        return Fail(kExitFailure, "cannot connect to " + Where() + ": " + outcome.detail);
    }
  }

  int Lost(std::string_view when, const std::string& detail) {
    return Fail(kExitConnectionLost, "the connection to " + Where() + " ended" +
                                         (when.empty() ? "" : " " + std::string(when)) +
                                         (detail.empty() ? "" : " (" + detail + ")") +
                                         " without AppClose: did the module or the player stop, or "
                                         "the network fail?");
  }

  // How a login ended: with an exit code (kExitOk: logged in), or with the
  // connection gone before any byte of an answer came.
  struct LoginEnd {
    int code = kExitOk;
    bool unanswered = false;
    std::string detail;  // the system's words when the connection failed
  };
  static LoginEnd Ended(int code) { return {code, false, ""}; }
  static LoginEnd Unanswered(std::string detail) { return {kExitConnectionLost, true, std::move(detail)}; }

  LoginEnd LogIn(const std::string& frame) {
    if (!platform_.Send(frame)) return Unanswered("");
    const std::uint64_t start = platform_.NowMs();
    bool noted = false;
    bool answered = false;
    for (;;) {
      while (std::optional<std::string> text = TakeFrame(buffer_)) {
        if (*text == kPasswordOK) return Ended(kExitOk);
        if (*text == kPasswordWrong)
          return Ended(Fail(kExitWrongPassword,
                            "wrong password for " + Where() + ": is it the one set in Taveno's settings window?"));
        if (std::optional<int> end = Show(*text)) return Ended(*end);
      }
      const std::uint64_t elapsed = platform_.NowMs() - start;
      if (elapsed >= kLoginWaitMs)
        return Ended(Fail(kExitNoAnswer, Where() + " took the connection but did not answer the login within " +
                                             Seconds(kLoginWaitMs) + ": is it Taveno that listens on this port?"));
      if (!noted && elapsed >= kLoginNoteMs) {
        platform_.PrintError(kName + std::string("no answer to the login yet: either the module pauses after "
                                                 "wrong passwords (up to ") +
                             Seconds(kMaxPauseMs) + "), or the program on this port is not Taveno; waiting " +
                             Seconds(kLoginWaitMs - kLoginNoteMs) + " more");
        noted = true;
      }
      const std::uint64_t until = noted ? kLoginWaitMs : kLoginNoteMs;
      WaitResult event = platform_.Wait(static_cast<std::uint32_t>(until - elapsed), false);
      if (event.kind == WaitResult::kReceived) {
        answered = answered || !event.bytes.empty();
        buffer_.Append(event.bytes);
      }
      if (event.kind == WaitResult::kClosed || event.kind == WaitResult::kFailed) {
        const std::string detail = event.kind == WaitResult::kFailed ? event.bytes : "";
        if (!answered) return Unanswered(detail);
        return Ended(Lost("before the login was answered", detail));
      }
    }
  }

  // Prints one text of the module; an exit code when it ends the session.
  std::optional<int> Show(const std::string& text) {
    platform_.PrintLine(options_.raw ? text : Windows1252ToShown(text), options_.raw);
    if (text == kAppClose)
      return Fail(kExitModuleEnded, "the player ended the module (AppClose); Taveno runs again when the "
                                    "player starts it");
    return std::nullopt;
  }

  // Prints the texts now complete; an exit code when they end the session.
  std::optional<int> TakeTexts() {
    while (std::optional<std::string> text = TakeFrame(buffer_)) {
      if (text->empty()) continue;
      lastActivityMs_ = platform_.NowMs();
      ++received_;
      if (std::optional<int> end = Show(*text)) return end;
      if (options_.count && received_ >= options_.count) return kExitOk;
    }
    return std::nullopt;
  }

  // Queues one line of input; an exit code when it cannot be sent.
  std::optional<int> Queue(std::string_view line) {
    std::string text = ToLink(line);
    if (text.size() > kMaxPayload) return Fail(kExitTooLong, TooLong(text.size()) + "; the session ends here");
    if (!text.empty()) queue_.push_back(std::move(text));
    return std::nullopt;
  }

  int Relay() {
    const bool interactive = options_.commands.empty();
    bool inputOpen = interactive;
    if (interactive && platform_.InputIsTerminal())
      platform_.PrintError(kName + std::string("logged in to ") + Where() +
                           "; each line you type goes to the player; end with Ctrl-D "
                           "(on Windows Ctrl-Z or Ctrl-D, then Enter)");
    // A line may grow to 4 bytes of UTF-8 a character before it is converted.
    const std::size_t longestLine = (options_.raw ? 1 : 4) * kMaxPayload + 1;
    const std::uint32_t pace = std::min(kPaceMs, options_.waitMs);
    lastActivityMs_ = platform_.NowMs();
    bool sentAny = false;
    if (std::optional<int> end = TakeTexts()) return *end;
    for (;;) {
      const std::uint64_t now = platform_.NowMs();
      const std::uint64_t quiet = now - lastActivityMs_;
      // The first text goes at once; each further one once the link has
      // been quiet for the pace.
      if (!queue_.empty() && (!sentAny || quiet >= pace)) {
        const std::optional<std::string> frame = FrameText(queue_.front());
        if (!platform_.Send(*frame)) return Lost("while sending", "");
        queue_.pop_front();
        sentAny = true;
        lastActivityMs_ = now;
        continue;
      }
      std::uint32_t timeout = kInputWaitMs;
      if (!queue_.empty()) {
        timeout = static_cast<std::uint32_t>(pace - quiet);
      } else if (!inputOpen) {
        if (quiet >= options_.waitMs) {
          if (received_ < options_.count)
            return Fail(kExitNoAnswer, std::to_string(received_) + " of " + std::to_string(options_.count) +
                                           " texts came back before " + Seconds(options_.waitMs) +
                                           " of quiet; a slow player needs a longer --wait");
          return kExitOk;
        }
        timeout = static_cast<std::uint32_t>(options_.waitMs - quiet);
      }
      WaitResult event = platform_.Wait(timeout, inputOpen);
      switch (event.kind) {
        case WaitResult::kTimeout:
          break;
        case WaitResult::kReceived:
          buffer_.Append(event.bytes);
          if (std::optional<int> end = TakeTexts()) return *end;
          break;
        case WaitResult::kClosed:
          return Lost("", "");
        case WaitResult::kFailed:
          return Lost("", event.bytes);
        case WaitResult::kInput:
          for (const std::string& line : lines_.Feed(event.bytes))
            if (std::optional<int> end = Queue(line)) return *end;
          if (lines_.Pending() > longestLine)
            return Fail(kExitTooLong, "a line of more than 65,535 bytes is longer than a message can "
                                      "hold; the session ends here");
          break;
        case WaitResult::kInputEnd:
          inputOpen = false;
          if (std::optional<std::string> last = lines_.Finish())
            if (std::optional<int> end = Queue(*last)) return *end;
          break;
      }
    }
  }

  const Options& options_;
  ClientPlatform& platform_;
  NetBuffer buffer_;
  InputLines lines_;
  std::deque<std::string> queue_;
  std::uint32_t received_ = 0;
  std::uint64_t lastActivityMs_ = 0;
};

}  // namespace

int RunClient(const std::vector<std::string>& args, const Environment& environment, ClientPlatform& platform) {
  const ParsedArguments parsed = ParseArguments(args, environment);
  switch (parsed.outcome) {
    case ParsedArguments::kHelp: {
      std::string_view usage = kUsageText;
      for (std::size_t end; (end = usage.find('\n')) != std::string_view::npos; usage.remove_prefix(end + 1))
        platform.PrintLine(usage.substr(0, end), false);
      return kExitOk;
    }
    case ParsedArguments::kVersion:
      platform.PrintLine(kVersionText, false);
      return kExitOk;
    case ParsedArguments::kUsageError:
      platform.PrintError(kName + parsed.error + " (taveno-client --help shows the usage)");
      return kExitUsage;
    case ParsedArguments::kRun:
      break;
  }
  return Session(parsed.options, platform).Run(environment);
}
