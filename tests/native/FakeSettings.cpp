#include "tests/native/FakeSettings.h"

#include <cmath>
#include <cstdlib>

#include "settings/Conversions.h"
#include "settings/Init.h"

std::string sBasePath;
std::string sModulePath;

namespace fake_settings {
Store& Files() {
  static Store store;
  return store;
}
std::string appDataFolder = "C:\\AppData";
}  // namespace fake_settings

void InitPaths() {
  sBasePath = fake_settings::appDataFolder + "\\Lyrabel 6";
  sModulePath = sBasePath + "\\Module";
}

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& def) {
  auto it = fake_settings::Files().find({file, section, key});
  return it == fake_settings::Files().end() ? def : it->second.substr(0, 1023);
}

void WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  fake_settings::Files()[{file, section, key}] = value;
}

// Plain C-locale numbers are enough for the tests that use this.
std::optional<std::int32_t> LocaleTextToLong(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  while (end && *end == ' ') ++end;
  if (copy.empty() || end == copy.c_str() || *end != '\0') return std::nullopt;
  const double rounded = std::nearbyint(value);
  if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return std::nullopt;  // NaN too
  return static_cast<std::int32_t>(rounded);
}

bool DebugModeFromText(std::string_view text) { return LocaleTextToLong(text).value_or(0) != 0; }
