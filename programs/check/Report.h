#pragma once
// What taveno-check found, and what it makes of it. The Windows side only
// gathers the observations (Probe_win32); every verdict and every text is
// decided here, so both are tested without Windows.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/NetworkAddresses.h"

// The settings as the module reads them at start-up.
struct SettingsSeen {
  std::string folder;  // sModulePath: holds Taveno.ini and Module.ini
  bool settingsFileFound = false;
  std::string portText;                    // Port, "7620" when missing
  std::optional<std::int32_t> portNumber;  // portText as a number; nothing when it is none
  std::string storedPassword;              // never printed
  std::string debugModeText;
  bool debugMode = false;
  bool moduleIniFound = false;
  std::string appCommPortText;
  std::int32_t appCommHwnd = 0;  // AppCommPort as the module reads it
};

struct PlayerSeen {
  bool windowExists = false;  // IsWindow of AppCommPort, as the module tests it
  std::string program;        // the image name of the window's process, "" when unknown
};

enum class TavenoRun { NotRunning, ModuleMode, SettingsWindow };

struct TavenoSeen {
  TavenoRun run = TavenoRun::NotRunning;
  std::uint32_t pid = 0;
};

// A program listening on the port. pid 0: the system did not say which.
struct PortListener {
  std::uint32_t pid = 0;
  std::string program;
};

struct PortSeen {
  bool tableRead = false;  // the system's table of TCP ports could be read
  std::vector<PortListener> listeners;
  // Remote addresses of connections that Taveno holds on the port.
  std::vector<std::string> clients;
  // Other ports that Taveno's process listens on, where the system names it:
  // the port it read at its start, before Taveno.ini was changed.
  std::vector<std::int32_t> tavenoElsewhere;
  // Asked only when the system names no listener (Wine names none) while
  // Taveno runs: whether the listener went away once a test connection was
  // accepted, as Taveno's does while it serves a client.
  std::optional<bool> listenerClosedOnConnect;
};

struct Observations {
  SettingsSeen settings;
  PlayerSeen player;
  TavenoSeen taveno;
  PortSeen port;  // not looked at when the port cannot be listened on
  std::vector<AdapterAddress> addresses;  // every one, as the system reports them
  // The port the browser remote (taveno-web or taveno-tray) listens on, where
  // the system names the program; nothing when none is seen.
  std::optional<std::uint16_t> pagePort;
};

enum class Verdict { Ok, Info, Warning, Problem };

// Exit codes. A run with problems ends with the code of the first one
// printed; the findings are printed in the order of these codes.
enum CheckExitCode : int {
  kExitAllWell = 0,
  kExitWarnings = 1,         // nothing stops a client, but something deserves a look
  kExitUsage = 2,
  kExitPortUnusable = 3,     // Port holds a value no program can listen on
  kExitModuleNotRunning = 4, // no player window, no Module.ini, Taveno not running in module mode
  kExitPortTaken = 5,        // another program listens on the port
  kExitNotListening = 6,     // Taveno runs but nothing listens on the port
};

struct Finding {
  Verdict verdict;
  std::string text;
  int exitCode = kExitAllWell;  // the class of a problem
};

// The module's port as it will listen on it: the text's number, or 7620 when
// it is no number.
std::int32_t ModulePort(const SettingsSeen& settings);
// Whether a program can listen on that port (1 to 65535).
bool Listenable(std::int32_t port);

std::vector<Finding> Assess(const Observations& seen);
int ExitCodeOf(const std::vector<Finding>& findings);

// "ok      text": the verdict as a word of fixed width, then the text.
std::string FormatLine(const Finding& finding);
// The last line: how many problems and warnings, and the exit code.
std::string SummaryLine(const std::vector<Finding>& findings);

// A text from a settings file for a message: in quotes, bytes that do not
// print as \xNN.
std::string Quoted(const std::string& text);
