#include "settings/Init.h"

#include <windows.h>

#include "settings/SpecialFolder.h"

std::string sBasePath;
std::string sModulePath;

void InitPaths() {
  sBasePath = GetSpecialFolder(CSIDL_APPDATA_ID) + "\\Lyrabel 6";
  sModulePath = sBasePath + "\\Module";
}

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& def) {
  char buffer[1024];
  GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer, sizeof buffer, file.c_str());
  return buffer;
}

void WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}
