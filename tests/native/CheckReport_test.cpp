// taveno-check's verdicts, from observations of a PC where all is well with
// one thing changed at a time.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "programs/check/Report.h"
#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"

namespace {

constexpr std::uint32_t kTavenoPid = 40;
constexpr char kPlainPassword[] = "Geheim42";

// The player runs with the module, which listens on 7620; the password is
// stored hashed; the PC has one network address.
Observations AllWell() {
  Observations seen;
  SettingsSeen& s = seen.settings;
  s.folder = "C:\\users\\anna\\AppData\\Roaming\\Lyrabel 6\\Module";
  s.settingsFileFound = true;
  s.portText = "7620";
  s.portNumber = 7620;
  s.storedPassword = HashPassword(kPlainPassword, OpensslPbkdf2(), OpensslRandom(), 1);
  s.debugModeText = "0";
  s.moduleIniFound = true;
  s.appCommPortText = "65598";
  s.appCommHwnd = 65598;
  seen.player = {true, "Lyrabel.exe"};
  seen.taveno = {TavenoRun::ModuleMode, kTavenoPid};
  seen.port.tableRead = true;
  seen.port.listeners = {{kTavenoPid, "Taveno.exe"}};
  seen.addresses = {{"192.168.1.20", "Ethernet", "Intel(R) Ethernet Connection", AdapterKind::kWired, true, true}};
  return seen;
}

std::string Lines(const std::vector<Finding>& findings) {
  std::string all;
  for (const Finding& f : findings) all += FormatLine(f) + "\n";
  return all;
}

TEST(CheckReport, AllWellIsOkAndInfoOnlyAndEndsWithExitCodeZero) {
  const std::vector<Finding> findings = Assess(AllWell());
  for (const Finding& f : findings)
    EXPECT_TRUE(f.verdict == Verdict::Ok || f.verdict == Verdict::Info) << FormatLine(f);
  EXPECT_EQ(ExitCodeOf(findings), kExitAllWell);
  EXPECT_EQ(SummaryLine(findings), "all well: a client with the password can connect");
  const std::string lines = Lines(findings);
  EXPECT_NE(lines.find("ok      Taveno listens on port 7620\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("taveno-client -h 192.168.1.20 -p 7620"), std::string::npos) << lines;
  EXPECT_NE(lines.find("netsh advfirewall firewall add rule name=\"Taveno\" dir=in action=allow "
                       "protocol=TCP localport=7620 remoteip=localsubnet profile=private\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("on port 7621 (taveno-web's default); allow it likewise, as administrator, with: netsh "
                       "advfirewall firewall add rule name=\"Taveno web remote\" dir=in action=allow protocol=TCP "
                       "localport=7621 remoteip=localsubnet profile=private\n"),
            std::string::npos)
      << lines;
}

TEST(CheckReport, NamesThePortTheBrowserRemoteListensOn) {
  Observations seen = AllWell();
  seen.pagePort = 8080;
  const std::string lines = Lines(Assess(seen));
  EXPECT_NE(lines.find("reach its page on port 8080; allow it likewise"), std::string::npos) << lines;
  EXPECT_NE(lines.find("name=\"Taveno web remote\" dir=in action=allow protocol=TCP localport=8080 "),
            std::string::npos)
      << lines;
}

struct Case {
  const char* what;
  std::function<void(Observations&)> change;
  const char* line;  // a line that must appear, verdict word included
  int exitCode;
};

void SetPort(Observations& seen, const char* text, std::optional<std::int32_t> number) {
  seen.settings.portText = text;
  seen.settings.portNumber = number;
}

TEST(CheckReport, EachFindingHasItsVerdictAndExitCode) {
  const Case cases[] = {
      {"port no number", [](Observations& o) { SetPort(o, "abc", std::nullopt); },
       "warning Port \"abc\" is no number: the module listens on the default port 7620", kExitWarnings},
      {"port empty", [](Observations& o) { SetPort(o, "", std::nullopt); },
       "warning Port \"\" is empty: the module listens on the default port 7620", kExitWarnings},
      {"port in another notation", [](Observations& o) { SetPort(o, "1e4", 10000); },
       "warning Port \"1e4\" reads as port 10000: clients must use 10000", kExitWarnings},
      {"port too large", [](Observations& o) { SetPort(o, "70000", 70000); },
       "problem Port \"70000\" reads as 70000, which no program can listen on (1 to 65535)", kExitPortUnusable},
      {"port zero", [](Observations& o) { SetPort(o, "0", 0); },
       "problem Port \"0\" reads as 0, which no program can listen on", kExitPortUnusable},
      {"no settings file", [](Observations& o) { o.settings.settingsFileFound = false; },
       "ok      port 7620 (the default)", kExitAllWell},
      {"plain password", [](Observations& o) { o.settings.storedPassword = kPlainPassword; },
       "warning the password is stored as plain text in Taveno.ini: open the settings window", kExitWarnings},
      {"no password", [](Observations& o) { o.settings.storedPassword.clear(); },
       "warning no password is set", kExitWarnings},
      {"debug mode", [](Observations& o) { o.settings.debugMode = true; o.settings.debugModeText = "1"; },
       "info    DebugMode \"1\" is on", kExitAllWell},
      {"no Module.ini",
       [](Observations& o) {
         o.settings.moduleIniFound = false;
         o.player.windowExists = false;
       },
       "problem no Module.ini in the settings folder", kExitModuleNotRunning},
      {"AppCommPort no window handle",
       [](Observations& o) {
         o.settings.appCommPortText = "x";
         o.settings.appCommHwnd = 0;
         o.player.windowExists = false;
       },
       "problem Module.ini names no player window (AppCommPort \"x\")", kExitModuleNotRunning},
      {"player window gone", [](Observations& o) { o.player.windowExists = false; },
       "problem the player window 65598 named in Module.ini does not exist", kExitModuleNotRunning},
      {"settings window open", [](Observations& o) { o.taveno.run = TavenoRun::SettingsWindow; },
       "problem Taveno's settings window is open", kExitModuleNotRunning},
      {"taken by a named program",
       [](Observations& o) { o.taveno = {}; o.port.listeners = {{77, "httpd.exe"}}; },
       "problem port 7620 is taken by httpd.exe (process 77)", kExitModuleNotRunning},
      {"taken while Taveno runs",
       [](Observations& o) { o.port.listeners = {{77, "httpd.exe"}}; },
       "problem port 7620 is taken by httpd.exe (process 77): the module cannot listen on it", kExitPortTaken},
      {"taken by a process whose program is not known",
       [](Observations& o) { o.port.listeners = {{77, ""}}; },
       "problem port 7620 is taken by a program (process 77; tasklist /fi \"PID eq 77\" names it)",
       kExitPortTaken},
      {"unnamed listener that stays when a connection is accepted",
       [](Observations& o) { o.port.listeners = {{0, ""}}; o.port.listenerClosedOnConnect = false; },
       "problem port 7620 is taken by another program (the system does not say which)", kExitPortTaken},
      {"unnamed listener and no test connection made",
       [](Observations& o) { o.port.listeners = {{0, ""}}; },
       "problem port 7620 is taken by another program", kExitPortTaken},
      {"unnamed listener that closes when a connection is accepted",
       [](Observations& o) { o.port.listeners = {{0, ""}}; o.port.listenerClosedOnConnect = true; },
       "ok      Taveno listens on port 7620", kExitAllWell},
      {"a client connected",
       [](Observations& o) {
         o.port.listeners.clear();
         o.port.clients = {"192.168.1.31"};
       },
       "warning a client from 192.168.1.31 is connected on port 7620: the module serves one client at a time",
       kExitWarnings},
      // taveno-web, beside the module.
      {"a client from this PC",
       [](Observations& o) {
         o.port.listeners.clear();
         o.port.clients = {"127.0.0.1"};
       },
       "info    a client from this PC (127.0.0.1) is connected on port 7620: most likely taveno-web", kExitAllWell},
      {"a client from this PC's own network address",
       [](Observations& o) {
         o.port.listeners.clear();
         o.port.clients = {"192.168.1.20"};
       },
       "info    a client from this PC (192.168.1.20) is connected on port 7620: most likely taveno-web",
       kExitAllWell},
      {"nothing listens although Taveno runs", [](Observations& o) { o.port.listeners.clear(); },
       "problem Taveno runs but nothing listens on port 7620", kExitNotListening},
      {"Taveno still on the port it started with",
       [](Observations& o) { o.port.listeners.clear(); o.port.tavenoElsewhere = {8080}; },
       "problem Taveno listens on port 8080, not on port 7620 of Taveno.ini: it reads the port when it starts",
       kExitNotListening},
      {"port table unreadable", [](Observations& o) { o.port = {}; },
       "info    the system's table of TCP ports could not be read", kExitAllWell},
      {"no network address", [](Observations& o) { o.addresses.clear(); },
       "warning this PC has no network address besides 127.0.0.1", kExitWarnings},
      {"only a virtual machine's switch and a VPN",
       [](Observations& o) {
         o.addresses = {{"172.28.80.1", "vEthernet (WSL)", "Hyper-V Virtual Ethernet Adapter", AdapterKind::kWired,
                         true, false},
                        {"10.8.0.2", "VPN", "WireGuard Tunnel", AdapterKind::kOther, true, true}};
       },
       "warning this PC has no network address besides 127.0.0.1", kExitWarnings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observations seen = AllWell();
    c.change(seen);
    const std::vector<Finding> findings = Assess(seen);
    const std::string lines = Lines(findings);
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    EXPECT_EQ(ExitCodeOf(findings), c.exitCode) << lines;
    EXPECT_EQ(lines.find(kPlainPassword), std::string::npos) << "the password is printed";
  }
}

// While the module runs, a second Taveno ends at once: every piece of advice
// that leads to the settings window says to close the player first, and only
// then.
TEST(CheckReport, AdviceToUseTheSettingsWindowSaysToCloseThePlayerFirstWhileTheModuleRuns) {
  const std::pair<const char*, std::function<void(Observations&)>> advised[] = {
      {"plain password", [](Observations& o) { o.settings.storedPassword = kPlainPassword; }},
      {"no password", [](Observations& o) { o.settings.storedPassword.clear(); }},
      {"port no number", [](Observations& o) { SetPort(o, "abc", std::nullopt); }},
      {"port in another notation", [](Observations& o) { SetPort(o, "1e4", 10000); }},
      {"port too large", [](Observations& o) { SetPort(o, "70000", 70000); }},
      {"port taken", [](Observations& o) { o.port.listeners = {{77, "httpd.exe"}}; }},
  };
  constexpr char kCloseFirst[] = "settings window (close the player first, which ends the module; then start "
                                 "Taveno.exe without /Mod, and the player again after OK)";
  for (const auto& [what, change] : advised) {
    for (const bool moduleRuns : {true, false}) {
      SCOPED_TRACE(std::string(what) + (moduleRuns ? ", module running" : ", module not running"));
      Observations seen = AllWell();
      change(seen);
      if (!moduleRuns) {
        seen.taveno = {};
        seen.player.windowExists = false;
      }
      const std::string lines = Lines(Assess(seen));
      EXPECT_EQ(lines.find(kCloseFirst) != std::string::npos, moduleRuns) << lines;
      EXPECT_EQ(lines.find("settings window (Taveno.exe started without /Mod)") != std::string::npos,
                !moduleRuns)
          << lines;
    }
  }
}

TEST(CheckReport, AnUnusablePortIsNeitherCheckedNorOfferedToClientsOrTheFirewall) {
  Observations seen = AllWell();
  SetPort(seen, "70000", 70000);
  seen.port = {};  // not looked at
  const std::string lines = Lines(Assess(seen));
  EXPECT_EQ(lines.find("could not be read"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("taveno-client"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("rule name=\"Taveno\" "), std::string::npos) << lines;
  EXPECT_NE(lines.find("info    address 192.168.1.20 (Ethernet)\n"), std::string::npos) << lines;
}

TEST(CheckReport, TheFirstProblemPrintedGivesTheExitCodeAndTheSummaryCountsAll) {
  Observations seen = AllWell();
  SetPort(seen, "-1", -1);
  seen.settings.storedPassword.clear();
  seen.player.windowExists = false;
  seen.taveno = {};
  const std::vector<Finding> findings = Assess(seen);
  EXPECT_EQ(ExitCodeOf(findings), kExitPortUnusable);
  EXPECT_EQ(SummaryLine(findings), "3 problems, 1 warning (exit code 3)");

  Observations warned = AllWell();
  warned.addresses.clear();
  warned.settings.storedPassword = kPlainPassword;
  EXPECT_EQ(SummaryLine(Assess(warned)), "no problem, 2 warnings (exit code 1)");
}

TEST(CheckReport, SettingsTextsAreQuotedWithBytesThatDoNotPrintEscaped) {
  EXPECT_EQ(Quoted("76\t20\x7F"), "\"76\\x0920\\x7F\"");
  EXPECT_EQ(Quoted("F\xFCr"), "\"F\xFCr\"");  // ANSI letters stay
  Observations seen = AllWell();
  SetPort(seen, "7620\r\n", std::nullopt);
  EXPECT_NE(Lines(Assess(seen)).find("Port \"7620\\x0D\\x0A\" is no number"), std::string::npos);
}

}  // namespace
