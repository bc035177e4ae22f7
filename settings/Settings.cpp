#include "settings/Settings.h"

#include "settings/Init.h"

std::string SettingsFilePath() { return sModulePath + kSettingsFileName; }

std::string ModuleIniFilePath() { return sModulePath + kModuleIniFileName; }

StoredSettings ReadStoredSettings() {
  const std::string file = SettingsFilePath();
  StoredSettings settings;
  settings.portText = ReadIni(file, kSettingsSection, kPortKey, std::to_string(kDefaultPort));
  settings.password = ReadIni(file, kSettingsSection, kPasswordKey, "");
  settings.debugModeText = ReadIni(file, kSettingsSection, kDebugModeKey, "0");
  settings.port = PortFromText(settings.portText);
  settings.debugMode = DebugModeFromText(settings.debugModeText);
  return settings;
}

void WriteStoredSettings(const std::string& portText, const std::string& storedPassword) {
  const std::string file = SettingsFilePath();
  WriteIni(file, kSettingsSection, kPortKey, portText);
  WriteIni(file, kSettingsSection, kPasswordKey, storedPassword);
}

std::string ReadAppCommPort() { return ReadIni(ModuleIniFilePath(), kModuleIniSection, kAppCommPortKey, ""); }

void WriteAppCommPort(const std::string& text) {
  WriteIni(ModuleIniFilePath(), kModuleIniSection, kAppCommPortKey, text);
}
