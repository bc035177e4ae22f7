#include "programs/check/Report.h"

#include <cstdio>

#include "programs/common/FirewallRule.h"
#include "programs/web/WebLimits.h"
#include "settings/Conversions.h"
#include "settings/PasswordForm.h"
#include "settings/PortText.h"

namespace {

// Where the port and the password are set. While the module runs a second
// Taveno ends at once without a word, so the window opens only once the
// player, and with it the module, has been closed.
std::string SettingsWindowHint(const Observations& seen) {
  if (seen.taveno.run == TavenoRun::ModuleMode)
    return "the settings window (close the player first, which ends the module; then start Taveno.exe "
           "without /Mod, and the player again after OK)";
  return "the settings window (Taveno.exe started without /Mod)";
}

Finding Ok(std::string text) { return {Verdict::Ok, std::move(text)}; }
Finding Info(std::string text) { return {Verdict::Info, std::move(text)}; }
Finding Warning(std::string text) { return {Verdict::Warning, std::move(text)}; }
Finding Problem(int code, std::string text) { return {Verdict::Problem, std::move(text), code}; }

std::string Process(std::uint32_t pid, const std::string& program) {
  const std::string number = std::to_string(pid);
  if (program.empty()) return "a program (process " + number + "; tasklist /fi \"PID eq " + number + "\" names it)";
  return program + " (process " + number + ")";
}

void AssessSettings(const Observations& seen, std::vector<Finding>& out) {
  const SettingsSeen& s = seen.settings;
  const std::string settingsWindow = SettingsWindowHint(seen);
  out.push_back(Info("settings folder " + s.folder +
                     (s.settingsFileFound ? ""
                                          : ": it holds no Taveno.ini, so the module uses its defaults "
                                            "(port 7620, no password)")));

  const std::int32_t port = ModulePort(s);
  const std::string portText = "Port " + Quoted(s.portText);
  if (!s.portNumber) {
    out.push_back(Warning(portText + (s.portText.empty() ? " is empty" : " is no number") +
                          ": the module listens on the default port " + std::to_string(kDefaultPort) +
                          "; set the port in " + settingsWindow));
  } else if (!Listenable(port)) {
    out.push_back(Problem(kExitPortUnusable, portText + " reads as " + std::to_string(port) +
                                                 ", which no program can listen on (1 to 65535): the module "
                                                 "cannot listen; set the port in " + settingsWindow));
  } else if (!IsValidPortText(s.portText)) {
    out.push_back(Warning(portText + " reads as port " + std::to_string(port) + ": clients must use " +
                          std::to_string(port) + "; save it from " + settingsWindow +
                          " to store it plainly"));
  } else {
    out.push_back(Ok("port " + std::to_string(port) + (s.settingsFileFound ? "" : " (the default)")));
  }

  if (s.storedPassword.empty())
    out.push_back(Warning("no password is set: anyone who reaches the port logs in with an empty one; "
                          "set one in " + settingsWindow));
  else if (!IsHashedPassword(s.storedPassword))
    out.push_back(Warning("the password is stored as plain text in Taveno.ini: open " + settingsWindow +
                          " and press OK to store it hashed"));
  else
    out.push_back(Ok("a password is set, stored hashed"));

  if (s.debugMode)
    out.push_back(Info("DebugMode " + Quoted(s.debugModeText) +
                       " is on: the module opens its debug window, which logs every message "
                       "(never the password); set DebugMode=0 for everyday use"));
  else
    out.push_back(Ok("DebugMode is off"));
}

void AssessPlayer(const Observations& seen, std::vector<Finding>& out) {
  const SettingsSeen& s = seen.settings;
  if (!s.moduleIniFound) {
    out.push_back(Problem(kExitModuleNotRunning,
                          "no Module.ini in the settings folder: the player has not started the module "
                          "under this Windows user; start the player with its Taveno module"));
  } else if (s.appCommHwnd == 0) {
    out.push_back(Problem(kExitModuleNotRunning,
                          "Module.ini names no player window (AppCommPort " + Quoted(s.appCommPortText) +
                              "): the player writes it when it starts the module; start the player"));
  } else if (!seen.player.windowExists) {
    out.push_back(Problem(kExitModuleNotRunning,
                          "the player window " + std::to_string(s.appCommHwnd) +
                              " named in Module.ini does not exist: the player is not running, or it "
                              "ended; start the player with its Taveno module"));
  } else {
    out.push_back(Ok("the player window " + std::to_string(s.appCommHwnd) + " named in Module.ini exists" +
                     (seen.player.program.empty() ? "" : " (" + seen.player.program + ")") +
                     ": the player is running"));
  }

  switch (seen.taveno.run) {
    case TavenoRun::ModuleMode:
      out.push_back(Ok("Taveno runs as the player's module (process " + std::to_string(seen.taveno.pid) + ")"));
      break;
    case TavenoRun::SettingsWindow:
      out.push_back(Problem(kExitModuleNotRunning,
                            "Taveno's settings window is open: while it is, the player cannot start the "
                            "module; close it, then restart the module from the player"));
      break;
    case TavenoRun::NotRunning:
      out.push_back(Problem(kExitModuleNotRunning,
                            "Taveno is not running: the player starts it (Taveno.exe /Mod) when its "
                            "module is turned on; restart the module from the player"));
      break;
  }
}

void AssessPort(const Observations& seen, std::int32_t port, std::vector<Finding>& out) {
  const PortSeen& p = seen.port;
  const std::string name = "port " + std::to_string(port);
  const bool tavenoRuns = seen.taveno.run == TavenoRun::ModuleMode;
  if (!p.tableRead) {
    out.push_back(Info("the system's table of TCP ports could not be read: whether " + name +
                       " is free is not known"));
    return;
  }
  if (!p.listeners.empty()) {
    for (const PortListener& listener : p.listeners) {
      if (listener.pid != 0 && listener.pid == seen.taveno.pid && tavenoRuns) {
        out.push_back(Ok("Taveno listens on " + name));
        return;
      }
    }
    const PortListener& first = p.listeners.front();
    if (first.pid == 0 && tavenoRuns && p.listenerClosedOnConnect.value_or(false)) {
      out.push_back(Ok("Taveno listens on " + name));
      return;
    }
    const std::string who = first.pid != 0 ? Process(first.pid, first.program)
                                           : std::string("another program (the system does not say which)");
    out.push_back(Problem(kExitPortTaken,
                          name + " is taken by " + who + ": the module cannot listen on it; end that "
                                 "program, or choose another port in " + SettingsWindowHint(seen) +
                                 " and give it to the clients"));
    return;
  }
  if (tavenoRuns && !p.clients.empty()) {
    const std::string& client = p.clients.front();
    // taveno-web runs beside the module and stays connected: all is well.
    if (IsThisPc(client, seen.addresses))
      out.push_back(Info("a client from this PC (" + client + ") is connected on " + name +
                         ": most likely taveno-web, the browser remote; while it is connected the module "
                         "refuses other clients such as taveno-client (send through the page's console instead)"));
    else
      out.push_back(Warning("a client from " + client + " is connected on " + name +
                            ": the module serves one client at a time and refuses others until it leaves"));
    return;
  }
  if (tavenoRuns && !p.tavenoElsewhere.empty()) {
    const std::string other = std::to_string(p.tavenoElsewhere.front());
    out.push_back(Problem(kExitNotListening,
                          "Taveno listens on port " + other + ", not on " + name +
                              " of Taveno.ini: it reads the port when it starts; restart the module "
                              "from the player (until then clients reach it on " + other + ")"));
    return;
  }
  if (tavenoRuns) {
    out.push_back(Problem(kExitNotListening,
                          "Taveno runs but nothing listens on " + name +
                              ": run the check again (it may have been between two clients); if this "
                              "stays, set DebugMode=1 and restart the module: its debug window tells why "
                              "it cannot listen"));
    return;
  }
  out.push_back(Ok(name + " is free: the module can listen on it once it runs"));
}

void AssessNetwork(const Observations& seen, std::int32_t port, bool listenable, std::vector<Finding>& out) {
  const std::string portText = std::to_string(port);
  const std::vector<AdapterAddress> reachable = PhoneReachable(seen.addresses);
  if (reachable.empty()) {
    out.push_back(Warning("this PC has no network address besides 127.0.0.1: only a client on this PC "
                          "can connect; join the PC to the network the phone is on"));
  }
  for (const AdapterAddress& a : reachable) {
    std::string text = "address " + a.address + (a.adapter.empty() ? "" : " (" + a.adapter + ")");
    if (listenable)
      text += ": a client on the same network connects with taveno-client -h " + a.address + " -p " + portText;
    out.push_back(Info(std::move(text)));
  }
  if (listenable)
    out.push_back(Info("if a client on another device still cannot connect, the firewall may block the "
                       "port; allow it from this network, as administrator, with: " +
                       FirewallAllowCommand(kModuleFirewallRule, static_cast<std::uint16_t>(port))));
  const std::uint16_t pagePort = seen.pagePort.value_or(kDefaultListenPort);
  out.push_back(Info("phones that use the browser remote reach its page on port " + std::to_string(pagePort) +
                     (seen.pagePort ? "" : " (taveno-web's default)") +
                     "; allow it likewise, as administrator, with: " +
                     FirewallAllowCommand(kPageFirewallRule, pagePort)));
}

}  // namespace

std::int32_t ModulePort(const SettingsSeen& settings) { return settings.portNumber.value_or(kDefaultPort); }

bool Listenable(std::int32_t port) { return port >= 1 && port <= 65535; }

std::vector<Finding> Assess(const Observations& seen) {
  std::vector<Finding> out;
  AssessSettings(seen, out);
  AssessPlayer(seen, out);
  const std::int32_t port = ModulePort(seen.settings);
  const bool listenable = Listenable(port);
  if (listenable) AssessPort(seen, port, out);
  AssessNetwork(seen, port, listenable, out);
  return out;
}

int ExitCodeOf(const std::vector<Finding>& findings) {
  bool warned = false;
  for (const Finding& f : findings) {
    if (f.verdict == Verdict::Problem) return f.exitCode;
    warned = warned || f.verdict == Verdict::Warning;
  }
  return warned ? kExitWarnings : kExitAllWell;
}

std::string FormatLine(const Finding& finding) {
  const char* word = "ok";
  switch (finding.verdict) {
    case Verdict::Ok: word = "ok"; break;
    case Verdict::Info: word = "info"; break;
    case Verdict::Warning: word = "warning"; break;
    case Verdict::Problem: word = "problem"; break;
  }
  std::string line = word;
  line.resize(8, ' ');
  return line + finding.text;
}

std::string SummaryLine(const std::vector<Finding>& findings) {
  int problems = 0, warnings = 0;
  for (const Finding& f : findings) {
    problems += f.verdict == Verdict::Problem;
    warnings += f.verdict == Verdict::Warning;
  }
  const int code = ExitCodeOf(findings);
  if (code == kExitAllWell) return "all well: a client with the password can connect";
  auto count = [](int n, const char* word) {
    return (n == 0 ? std::string("no") : std::to_string(n)) + " " + word + (n > 1 ? "s" : "");
  };
  return count(problems, "problem") + ", " + count(warnings, "warning") + " (exit code " +
         std::to_string(code) + ")";
}

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}
