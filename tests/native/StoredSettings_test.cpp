// The one reader and writer of Taveno.ini and Module.ini: the files, sections,
// keys and defaults that the module, the settings window, taveno-check and the
// players share.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "settings/Init.h"
#include "settings/Settings.h"
#include "tests/native/FakeSettings.h"

namespace {

const std::string kSettingsFile = "C:\\AppData\\Lyrabel 6\\Module\\Taveno.ini";
const std::string kModuleFile = "C:\\AppData\\Lyrabel 6\\Module\\Module.ini";

class StoredSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_settings::Files().clear();
    InitPaths();
  }
  void TearDown() override { fake_settings::Files().clear(); }
};

TEST_F(StoredSettingsTest, ReadsEachKeyWithItsDefault) {
  struct Case {
    const char* what;
    fake_settings::Store stored;
    StoredSettings read;  // texts, then the port and the debug switch
  };
  const StoredSettings defaults{"7620", "", "0", 7620, false};
  const Case cases[] = {
      {"nothing stored", {}, defaults},
      {"all three",
       {{{kSettingsFile, "Settings", "Port"}, "8000"},
        {{kSettingsFile, "Settings", "Password"}, "geheim"},
        {{kSettingsFile, "Settings", "DebugMode"}, "1"}},
       {"8000", "geheim", "1", 8000, true}},
      {"empty values are not the defaults",
       {{{kSettingsFile, "Settings", "Port"}, ""}, {{kSettingsFile, "Settings", "DebugMode"}, ""}},
       {"", "", "", 7620, false}},
      {"a port that is no number listens on the default",
       {{{kSettingsFile, "Settings", "Port"}, "abc"}}, {"abc", "", "0", 7620, false}},
      {"any number but zero is on",
       {{{kSettingsFile, "Settings", "DebugMode"}, "-1"}}, {"7620", "", "-1", 7620, true}},
      {"another section is not read",
       {{{kSettingsFile, "Einstellungen", "Port"}, "8000"}, {{kSettingsFile, "Other", "DebugMode"}, "1"}},
       defaults},
      {"the host's file is not read",
       {{{kModuleFile, "Settings", "Port"}, "8000"}, {{kModuleFile, "Settings", "Password"}, "p"}}, defaults},
  };
  const auto fields = [](const StoredSettings& s) {
    return std::tie(s.portText, s.password, s.debugModeText, s.port, s.debugMode);
  };
  for (const Case& c : cases) {
    fake_settings::Files() = c.stored;
    EXPECT_EQ(fields(ReadStoredSettings()), fields(c.read)) << c.what;
  }
}

TEST_F(StoredSettingsTest, WritesPortThenPasswordAndLeavesDebugMode) {
  fake_settings::Files()[{kSettingsFile, "Settings", "DebugMode"}] = "1";
  WriteStoredSettings(" 8080 ", "$pbkdf2-sha256$1$c2FsdA$aGFzaA");
  const fake_settings::Store expected = {
      {{kSettingsFile, "Settings", "Port"}, " 8080 "},
      {{kSettingsFile, "Settings", "Password"}, "$pbkdf2-sha256$1$c2FsdA$aGFzaA"},
      {{kSettingsFile, "Settings", "DebugMode"}, "1"},
  };
  EXPECT_EQ(fake_settings::Files(), expected);
}

TEST_F(StoredSettingsTest, TheHostsHandleStandsInModuleIni) {
  EXPECT_EQ(ReadAppCommPort(), "") << "missing";
  WriteAppCommPort("65814");
  const fake_settings::Store expected = {{{kModuleFile, "Einstellungen", "AppCommPort"}, "65814"}};
  EXPECT_EQ(fake_settings::Files(), expected);
  EXPECT_EQ(ReadAppCommPort(), "65814");
}

}  // namespace
