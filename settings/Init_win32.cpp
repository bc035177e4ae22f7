#include "settings/Init.h"

#include <windows.h>

#include "settings/SpecialFolder.h"

std::string sBasePath;
std::string sModulePath;

namespace {
// Values longer than 1023 characters are cut to their first 1023.
constexpr DWORD kIniBufferSize = 1024;
}  // namespace

void InitPaths() {
  // An unresolvable folder leaves the paths below the current drive's root.
  sBasePath = GetSpecialFolder(CSIDL_APPDATA_ID) + "\\Lyrabel 6";
  sModulePath = sBasePath + "\\Module";
}

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& def) {
  std::string buffer(kIniBufferSize, '\0');
  GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buffer.data(), kIniBufferSize,
                           file.c_str());
  buffer.resize(buffer.find('\0'));
  return buffer;
}

void WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  // A missing folder or an unwritable file fails here, unreported by design.
  WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str());
}
