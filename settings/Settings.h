#pragma once
// Where each setting stands and what it is when missing: Taveno.ini holds the
// port, the stored password and the debug switch; Module.ini, written by the
// host application, its mailbox handle. The module, the settings window,
// taveno-check and the players all come through here, so they agree on the
// files, the keys and the defaults. Both files lie in sModulePath: InitPaths
// must have run.
#include <cstdint>
#include <string>

#include "settings/Conversions.h"

inline constexpr char kSettingsFileName[] = "\\Taveno.ini";
inline constexpr char kSettingsSection[] = "Settings";
inline constexpr char kPortKey[] = "Port";
inline constexpr char kPasswordKey[] = "Password";
inline constexpr char kDebugModeKey[] = "DebugMode";  // written by hand only

inline constexpr char kModuleIniFileName[] = "\\Module.ini";
inline constexpr char kModuleIniSection[] = "Einstellungen";
inline constexpr char kAppCommPortKey[] = "AppCommPort";

std::string SettingsFilePath();   // sModulePath + "\Taveno.ini"
std::string ModuleIniFilePath();  // sModulePath + "\Module.ini"

// Taveno.ini as read at start-up: each text as stored (a missing key gives
// its default, an empty value the empty text), and the numbers the module
// makes of them.
struct StoredSettings {
  std::string portText;
  std::string password;  // in its stored form (settings/PasswordForm.h)
  std::string debugModeText;
  std::int32_t port = kDefaultPort;  // PortFromText(portText)
  bool debugMode = false;            // DebugModeFromText(debugModeText)
};

// Port, Password and DebugMode, in this order.
StoredSettings ReadStoredSettings();

// OK in the settings window: the port text as typed, then the password in its
// stored form. A missing folder is not reported (WriteIni).
void WriteStoredSettings(const std::string& portText, const std::string& storedPassword);

// AppCommPort as stored; empty when missing.
std::string ReadAppCommPort();
void WriteAppCommPort(const std::string& text);
