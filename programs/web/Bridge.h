#pragma once
// taveno-web's logic: one module connection shared by many browsers.
//
// Bridge owns every piece of the bridge's state: the module link (and with
// it the queue of commands), the browsers and their queues, the sessions,
// the guessing pause per address, the player's last texts. The platform
// calls it for each request, WebSocket message and socket event, one at a
// time, and never from inside one of the calls Bridge makes: the transport
// and the sinks only start work and report later.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/LoginThrottle.h"
#include "programs/web/BrowserHub.h"
#include "programs/web/HttpTypes.h"
#include "programs/web/ModuleLink.h"
#include "programs/web/Sessions.h"

inline constexpr char kSessionCookie[] = "taveno_session";

struct BridgeSetup {
  std::vector<PageFile> page;
  std::string buttons;             // the JSON served as /buttons.json
  std::string password;            // the module's, Windows-1252
  std::string module;              // "127.0.0.1:7620", for the lines printed
  std::string wrongPasswordHint;   // what to do when the module refuses it
  std::function<void(const std::string&)> print;  // one line per change
  // The addresses a phone opens ("http://192.168.1.20:7621/"), the likeliest
  // first, asked at each GET /connect; with none, the hint says why.
  std::function<std::vector<std::string>()> phoneUrls;
  std::string noPhoneUrlHint;
  // With a password file: its password now (Windows-1252), nothing while it
  // cannot be read. Asked every kPasswordFilePollMs.
  std::function<std::optional<std::string>()> readPasswordFile;
  // The names a request's Host may give beside IP addresses and localhost:
  // this PC's own and those of --allow-host.
  std::vector<std::string> hostNames;
};

class Bridge : private ModuleEvents {
 public:
  // kdf gives the digests that compare passwords.
  Bridge(ModuleTransport& transport, const RandomSource& random, const Pbkdf2Sha256& kdf, BridgeSetup setup);

  void Start(std::uint64_t nowMs);
  // The transport's events.
  void ModuleConnected(std::uint64_t nowMs) { module_.OnConnected(nowMs); }
  void ModuleConnectFailed(std::uint64_t nowMs, const std::string& detail) {
    module_.OnConnectFailed(nowMs, detail);
  }
  void ModuleReceived(std::uint64_t nowMs, std::string_view bytes) { module_.OnReceived(nowMs, bytes); }
  void ModuleClosed(std::uint64_t nowMs, const std::string& detail) { module_.OnClosed(nowMs, detail); }

  // Every request but a WebSocket handshake.
  HttpResponse Handle(const HttpRequest& request, std::uint64_t nowMs);

  // A WebSocket handshake: a refusal to answer with, or the new browser,
  // which at once gets the module's state and the player's last texts.
  struct Admission {
    std::optional<HttpResponse> refusal;
    BrowserHub::Id browser = 0;
  };
  Admission Admit(const HttpRequest& request, BrowserSink& sink, std::uint64_t nowMs);
  void BrowserMessage(BrowserHub::Id browser, const std::string& message, std::uint64_t nowMs);
  void BrowserWritten(BrowserHub::Id browser) { hub_.Written(browser); }
  void BrowserLeft(BrowserHub::Id browser) { hub_.Leave(browser); }

  std::optional<std::uint64_t> NextDeadline() const;
  void OnTime(std::uint64_t nowMs);

  ModuleLinkState State() const { return module_.State(); }
  std::size_t Browsers() const { return hub_.Count(); }

  // Headers every response has: the page may load only its own files, and
  // nothing is framed or sniffed.
  static const std::vector<std::pair<std::string, std::string>>& CommonHeaders();

 private:
  void StateChanged(ModuleLinkState state, const std::string& detail, std::uint64_t nowMs) override;
  void TryFailed(const std::string& detail, std::uint64_t nowMs) override;
  void TextArrived(const std::string& text) override;
  void CommandSent(const CommandOrigin& origin) override;
  void CommandRefused(const CommandOrigin& origin, const std::string& reason) override;

  HttpResponse Login(const HttpRequest& request, std::uint64_t nowMs);
  HttpResponse Logout(const HttpRequest& request);
  HttpResponse PageFileResponse(const std::string& path) const;
  std::optional<HttpResponse> ForeignHost(const HttpRequest& request) const;
  void EndAllSessions();
  std::optional<std::string> Session(const HttpRequest& request, std::uint64_t nowMs);
  void Refuse(BrowserHub::Id browser, const std::string& id, const std::string& reason);
  std::string StateMessage(std::uint64_t nowMs) const;
  void PrintState(ModuleLinkState state, const std::string& detail, std::uint64_t nowMs);
  void CheckPasswordFile(std::uint64_t nowMs);

  BridgeSetup setup_;
  const Pbkdf2Sha256& kdf_;
  ModuleLink module_;
  BrowserHub hub_;
  Sessions sessions_;
  LoginThrottle throttle_;
  std::deque<Message> pastTexts_;  // as a joiner gets them, oldest first
  std::size_t pastBytes_ = 0;
  std::uint64_t nextExpiryMs_ = 0;
  std::uint64_t nextPasswordCheckMs_ = 0;
};
