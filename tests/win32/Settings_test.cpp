// The settings files, folders and number conversions on the real Windows
// functions.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "settings/Conversions.h"
#include "settings/Init.h"
#include "settings/Settings.h"
#include "settings/SpecialFolder.h"

namespace {

// A fresh folder below the temporary folder, removed with everything in it.
class TempFolder {
 public:
  // The process id keeps test programs that run side by side apart, and the counter keeps folders
  // within one process apart, so the first object's folder ends in "-1" and the next in "-2".
  // GetTempPathA ends its path with a backslash, which is why the name is appended without one.
  TempFolder() {
    static int created = 0;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    path_ = std::string(temp) + "taveno-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++created);
    std::filesystem::create_directory(path_);
  }
  ~TempFolder() {
    // The overload with an error code does not throw when a file cannot be removed. A destructor
    // is noexcept by default, so an exception from here would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Two copies would both remove the same folder, the first of them while the other is still in
  // use.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& text) {
  // Binary mode keeps "\r\n" as it stands; text mode would store "\r\r\n". The stream is a
  // temporary, so the file is flushed and closed at the end of the statement, before the code
  // under test opens it.
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Line ends come back unconverted, so tests can compare the exact bytes on disk. A file that
  // cannot be opened gives the empty text, which shows up as a failed comparison.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds for folders as well as files, since both have attributes.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct Setting {
  const char* file;
  const char* section;
  const char* key;
  const char* def;
};

// The four settings with the defaults start-up reads them with.
const Setting kSettings[] = {
    {"\\Taveno.ini", "Settings", "Port", "7620"},
    {"\\Taveno.ini", "Settings", "Password", ""},
    {"\\Taveno.ini", "Settings", "DebugMode", "0"},
    {"\\Module.ini", "Einstellungen", "AppCommPort", ""},
};

class SettingsFiles : public testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(SettingsFiles, MissingFolderFileSectionOrKeyGivesTheDefault) {
  // Each in a folder of its own: the platform caches files it has read.
  struct Situation {
    // Serves both as the name of the subfolder and as the text of a failure message.
    const char* what;
    bool folder;
    const char* content;  // nullptr: no file
  };
  // The "no section" content holds all four keys with values other than the defaults, so a reader
  // that ignored the section name would be caught. "no key" has both sections but none of the
  // wanted keys.
  const Situation situations[] = {
      {"no folder", false, nullptr},
      {"no file", true, nullptr},
      {"no section", true, "[Other]\r\nPort=1\r\nPassword=x\r\nDebugMode=1\r\nAppCommPort=5\r\n"},
      {"no key", true, "[Settings]\r\nOther=1\r\n[Einstellungen]\r\nOther=1\r\n"},
  };
  for (const Situation& situation : situations) {
    const std::string folder = folder_.Path() + "\\" + situation.what;
    if (situation.folder) CreateDirectoryA(folder.c_str(), nullptr);
    // The same content goes into both files because kSettings spans both. "no folder" has no
    // content, so nothing is written to a path that does not exist.
    if (situation.content) {
      WriteFile(folder + "\\Taveno.ini", situation.content);
      WriteFile(folder + "\\Module.ini", situation.content);
    }
    for (const Setting& setting : kSettings) {
      EXPECT_EQ(ReadIni(folder + setting.file, setting.section, setting.key, setting.def), setting.def)
          << situation.what << ": " << setting.key;
    }
  }
}

TEST_F(SettingsFiles, ReadsPresentValuesAsStored) {
  struct Case {
    const char* what;
    std::string content;
    std::string expected;
  };
  // The two long values lie on either side of the longest text a read returns, 1023 characters:
  // 1500 are cut to the first 1023, while 1022 times "y" plus "z" comes back whole. The differing
  // last character shows that the end is not lost.
  const std::string longValue(1500, 'x');
  const std::string fullValue = std::string(1022, 'y') + "z";
  const std::vector<Case> cases = {
      {"plain", "[Settings]\r\nPort=8000\r\n", "8000"},
      {"empty value", "[Settings]\r\nPort=\r\n", ""},
      {"other letter case", "[sETTINGS]\r\nPORT=8001\r\n", "8001"},
      {"1500 characters", "[Settings]\r\nPort=" + longValue + "\r\n", longValue.substr(0, 1023)},
      {"1023 characters", "[Settings]\r\nPort=" + fullValue + "\r\n", fullValue},
      {"after other keys", "[Settings]\r\nDebugMode=1\r\nPassword=p\r\nPort=8002\r\n", "8002"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new file name for each case, Taveno1.ini, Taveno2.ini and so on, keeps a cached earlier
    // file from answering for a later one.
    const std::string file = folder_.Path() + "\\Taveno" + std::to_string(++n) + ".ini";
    WriteFile(file, c.content);
    EXPECT_EQ(ReadIni(file, "Settings", "Port", "7620"), c.expected) << c.what;
  }
}

TEST_F(SettingsFiles, ReadsTheHostsFileWhateverTheLetterCase) {
  const std::string file = folder_.Path() + "\\Module.ini";
  WriteFile(file, "[EINSTELLUNGEN]\r\nappcommport=65814\r\n");
  EXPECT_EQ(ReadIni(file, "Einstellungen", "AppCommPort", ""), "65814");
}

TEST_F(SettingsFiles, WritesKeysThatTheNextReadFinds) {
  const std::string file = folder_.Path() + "\\Taveno.ini";
  WriteIni(file, "Settings", "Port", "8000");
  WriteIni(file, "Settings", "Password", "a=b;c");
  // The first write creates the file and its section header, the second adds its key to the same
  // section. In the password only the first "=" separates key from value, and ";" within a value
  // starts no comment.
  EXPECT_EQ(ReadFile(file), "[Settings]\r\nPort=8000\r\nPassword=a=b;c\r\n");
  EXPECT_EQ(ReadIni(file, "Settings", "Port", "7620"), "8000");
  EXPECT_EQ(ReadIni(file, "Settings", "Password", ""), "a=b;c");
}

TEST_F(SettingsFiles, AValueWrittenWithBlanksAroundReadsWithout) {
  const std::string file = folder_.Path() + "\\Taveno.ini";
  WriteIni(file, "Settings", "Port", " 8000 ");
  EXPECT_EQ(ReadIni(file, "Settings", "Port", "7620"), "8000");
}

TEST_F(SettingsFiles, WritingReplacesOneKeyAndKeepsTheOthers) {
  const std::string file = folder_.Path() + "\\Taveno.ini";
  WriteFile(file, "[Settings]\r\nPort=7620\r\nDebugMode=1\r\nPassword=old\r\n");
  WriteIni(file, "Settings", "Port", "8000");
  // An empty value must leave the key in place. The read below passes "x" as default, so a key
  // that had been deleted would give "x" and not the empty text.
  WriteIni(file, "Settings", "Password", "");
  EXPECT_EQ(ReadIni(file, "Settings", "Port", "7620"), "8000");
  EXPECT_EQ(ReadIni(file, "Settings", "Password", "x"), "");
  EXPECT_EQ(ReadIni(file, "Settings", "DebugMode", "0"), "1");
}

TEST_F(SettingsFiles, WritingIntoAMissingFolderCreatesNothing) {
  // Two levels are missing. Checking the upper one is enough, as the lower one cannot exist
  // without it.
  const std::string missing = folder_.Path() + "\\Lyrabel 6\\Module";
  WriteIni(missing + "\\Taveno.ini", "Settings", "Port", "8000");
  WriteIni(missing + "\\Taveno.ini", "Settings", "Password", "p");
  EXPECT_FALSE(Exists(folder_.Path() + "\\Lyrabel 6"));
  // The default also shows that the failed write left no value behind that a later read would
  // find.
  EXPECT_EQ(ReadIni(missing + "\\Taveno.ini", "Settings", "Port", "7620"), "7620");
}

// The one reader of Taveno.ini and Module.ini on real files, with the
// platform's number conversions.
class StoredSettingsFiles : public testing::Test {
 protected:
  // The module path is shared by the whole process, so it is put back before folder_ is destroyed
  // and its directory removed.
  void TearDown() override { sModulePath = savedModule_; }
  // A module folder of its own for each case: the platform caches files it
  // has read.
  void UseModuleFolder(const std::string& name) {
    // The functions under test take no path; they find their files through this variable. A test
    // may call this several times, each call leading them to another folder, while the earlier
    // ones stay until the fixture goes.
    sModulePath = folder_.Path() + "\\" + name;
    CreateDirectoryA(sModulePath.c_str(), nullptr);
  }

  TempFolder folder_;
  // Taken when the fixture is built, before the test body can change the path.
  std::string savedModule_ = sModulePath;
};

TEST_F(StoredSettingsFiles, ReadAsTheModuleStartsWithThem) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no Taveno.ini
    StoredSettings read;  // texts, then the port and the debug switch
  };
  // The texts are kept as stored even where the number falls back: 99999999999 does not fit 32
  // bits, so the port is 7620 while its text stays. &H1F40 is 4096 + 3840 + 64 = 8000. "True" is
  // no number, so debugging stays off, but 1e400 turns it on. No case uses a decimal or thousands
  // separator, so this test needs no particular locale.
  const Case cases[] = {
      {"no file", nullptr, {"7620", "", "0", 7620, false}},
      {"other letter case", "[settings]\r\nport=08000\r\npassword=p\r\ndebugmode=-1\r\n",
       {"08000", "p", "-1", 8000, true}},
      {"empty values", "[Settings]\r\nPort=\r\nPassword=\r\nDebugMode=\r\n", {"", "", "", 7620, false}},
      {"the platform's notations", "[Settings]\r\nPort=&H1F40\r\nDebugMode=True\r\n",
       {"&H1F40", "", "True", 8000, false}},
      {"too large even for a double", "[Settings]\r\nPort=99999999999\r\nDebugMode=1e400\r\n",
       {"99999999999", "", "1e400", 7620, true}},
      {"another section", "[Einstellungen]\r\nPort=8000\r\nPassword=p\r\nDebugMode=1\r\n",
       {"7620", "", "0", 7620, false}},
  };
  // Ties the fields into a tuple of references, which gives a comparison of all five at once. The
  // references are used only within the comparison, while the temporary from ReadStoredSettings
  // still lives.
  const auto fields = [](const StoredSettings& s) {
    return std::tie(s.portText, s.password, s.debugModeText, s.port, s.debugMode);
  };
  for (const Case& c : cases) {
    UseModuleFolder(c.what);
    if (c.content) WriteFile(sModulePath + "\\Taveno.ini", c.content);
    EXPECT_EQ(fields(ReadStoredSettings()), fields(c.read)) << c.what;
  }
}

TEST_F(StoredSettingsFiles, SavingWritesPortThenPasswordAndKeepsTheRest) {
  UseModuleFolder("save");
  // DebugMode is there beforehand, so the expected bytes show that saving leaves it alone and adds
  // the new keys behind it, the port first.
  WriteFile(sModulePath + "\\Taveno.ini", "[Settings]\r\nDebugMode=1\r\n");
  WriteStoredSettings("8000", "a=b;c");
  EXPECT_EQ(ReadFile(sModulePath + "\\Taveno.ini"),
            "[Settings]\r\nDebugMode=1\r\nPort=8000\r\nPassword=a=b;c\r\n");
  const StoredSettings read = ReadStoredSettings();
  EXPECT_EQ(read.port, 8000);
  EXPECT_EQ(read.password, "a=b;c");
  EXPECT_TRUE(read.debugMode);
}

TEST_F(StoredSettingsFiles, TheHostsHandleIsReadAndWrittenInModuleIni) {
  // This folder has no Module.ini, and the missing handle reads as the empty text.
  UseModuleFolder("host missing");
  EXPECT_EQ(ReadAppCommPort(), "");
  UseModuleFolder("host");
  WriteFile(sModulePath + "\\Module.ini", "[EINSTELLUNGEN]\r\nappcommport=65814\r\n");
  EXPECT_EQ(ReadAppCommPort(), "65814");
  UseModuleFolder("host written");
  // There is no file yet in this folder, so the expected bytes include the section header that the
  // write creates.
  WriteAppCommPort("4242");
  EXPECT_EQ(ReadFile(sModulePath + "\\Module.ini"), "[Einstellungen]\r\nAppCommPort=4242\r\n");
}

// Points the current user's application-data folder elsewhere for the life of
// the object, through the registry value the shell resolves it from, and puts
// the old value back whatever the test did. The shell reads the value at every
// call (checked under Wine), so this works within the process.
class AppDataOverride {
 public:
  // On failure to open the key nothing has been changed: key_ stays null, the destructor does
  // nothing, and Applied() is false. Tests must assert Applied() first, or they would check the
  // user's real folder.
  explicit AppDataOverride(const std::string& value) {
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
      return;
    }
    DWORD size = 0;
    // Called without a buffer, the query gives only type and size; the second call fetches the
    // bytes into a buffer of that size.
    hadValue_ = RegQueryValueExA(key_, "AppData", nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
    if (hadValue_) {
      saved_.resize(size);
      hadValue_ = RegQueryValueExA(key_, "AppData", nullptr, &type_, saved_.data(), &size) == ERROR_SUCCESS;
      saved_.resize(size);
    }
    // The size of a registry string counts its terminating zero, hence the + 1.
    applied_ = RegSetValueExA(key_, "AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
  }
  ~AppDataOverride() {
    if (!key_) return;
    // The old bytes go back with the type they were found with, not as REG_EXPAND_SZ. Where there
    // was no value, the one set here is deleted, so that the absence is restored too.
    if (hadValue_)
      RegSetValueExA(key_, "AppData", 0, type_, saved_.data(), static_cast<DWORD>(saved_.size()));
    else
      RegDeleteValueA(key_, "AppData");
    RegCloseKey(key_);
  }
  // A copy would restore the value twice and close the same key twice.
  AppDataOverride(const AppDataOverride&) = delete;
  AppDataOverride& operator=(const AppDataOverride&) = delete;
  bool Applied() const { return applied_; }

 private:
  static constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  bool hadValue_ = false;
  DWORD type_ = 0;
  std::vector<BYTE> saved_;
  bool applied_ = false;
};

class SettingsPaths : public testing::Test {
 protected:
  // Later tests find the paths as this process had them.
  void TearDown() override {
    sBasePath = savedBase_;
    sModulePath = savedModule_;
  }
  std::string savedBase_ = sBasePath;
  std::string savedModule_ = sModulePath;
};

TEST_F(SettingsPaths, BothPathsLieBelowTheApplicationDataFolder) {
  InitPaths();
  // This is the process's own copy of the environment, which a change in the registry does not
  // reach. The comparison therefore holds only without an AppDataOverride.
  const char* appData = std::getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(sBasePath, std::string(appData) + "\\Lyrabel 6");
  EXPECT_EQ(sModulePath, std::string(appData) + "\\Lyrabel 6\\Module");
}

TEST_F(SettingsPaths, FollowTheShellsFolderAndCreateNothing) {
  TempFolder appData;
  {
    // The override lasts for the inner block only. The paths checked after it are the ones
    // InitPaths stored, and they stay although the registry has its old value back.
    AppDataOverride redirect(appData.Path());
    ASSERT_TRUE(redirect.Applied());
    EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA_ID), appData.Path());
    InitPaths();
  }
  EXPECT_EQ(sBasePath, appData.Path() + "\\Lyrabel 6");
  EXPECT_EQ(sModulePath, appData.Path() + "\\Lyrabel 6\\Module");
  // The redirected folder exists but starts empty, so a folder made by InitPaths would be found
  // here.
  EXPECT_FALSE(Exists(sBasePath));
}

TEST_F(SettingsPaths, AnUnresolvableFolderLeavesThemBelowTheDriveRoot) {
  for (const char* value : {"", "Z:\\taveno-no-such-folder\\Roaming"}) {
    {
      // One object per round: it restores the user's value before the next round saves it, so the
      // second round does not take the first round's "" for the original.
      AppDataOverride redirect(value);
      ASSERT_TRUE(redirect.Applied());
      EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA_ID), "") << '"' << value << '"';
      InitPaths();
    }
    // With an empty application-data folder only the fixed part remains, and its leading backslash
    // makes it a path from the root of the current drive.
    EXPECT_EQ(sBasePath, "\\Lyrabel 6") << '"' << value << '"';
    EXPECT_EQ(sModulePath, "\\Lyrabel 6\\Module") << '"' << value << '"';
  }
  EXPECT_NE(GetSpecialFolder(CSIDL_APPDATA_ID), "") << "the old folder is back";
}

TEST(SettingsSpecialFolder, FoldersWithoutAFileSystemPathGiveTheEmptyText) {
  EXPECT_EQ(GetSpecialFolder(CSIDL_DRIVES), "");  // a list, but no path
  EXPECT_EQ(GetSpecialFolder(0x7f), "");          // no such folder
}

// The number conversions depend on the user's locale, which Wine takes from
// LC_ALL when it starts the process; each group skips itself elsewhere.
std::string LocaleInfo(LCTYPE type) {
  // Zeroed so that a failed call returns the empty text, which matches no group's separators.
  char text[16] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, type, text, sizeof text);
  return text;
}

struct NumberCase {
  const char* text;
  // Kept apart from 0, which is a valid result of a conversion.
  std::optional<std::int32_t> value;  // nothing: cannot be converted
};

struct DebugCase {
  const char* text;
  bool on;
};

void ExpectNumbers(const std::vector<NumberCase>& cases) {
  for (const NumberCase& c : cases) EXPECT_EQ(LocaleTextToLong(c.text), c.value) << '"' << c.text << '"';
}

void ExpectDebugModes(const std::vector<DebugCase>& cases) {
  for (const DebugCase& c : cases) EXPECT_EQ(DebugModeFromText(c.text), c.on) << '"' << c.text << '"';
}

// A group for one locale: it skips itself under another, unless LC_ALL asks
// for its locale, which Wine then failed to take.
class LocaleNumbers : public testing::Test {
 protected:
  // lcAll is only the beginning of the LC_ALL value: "en_US" also matches "en_US.UTF-8".
  LocaleNumbers(const char* decimal, const char* thousands, const char* lcAll)
      : decimal_(decimal), thousands_(thousands), lcAll_(lcAll) {}
  void SetUp() override {
    // Both separators have to match, since the cases depend on both: "7,620" is 7620 in one locale
    // and 8 in the other.
    if (LocaleInfo(LOCALE_SDECIMAL) == decimal_ && LocaleInfo(LOCALE_STHOUSAND) == thousands_) return;
    const char* requested = std::getenv("LC_ALL");
    // Tests whether LC_ALL begins with this group's locale. If it does, the run was meant for this
    // group, and a skip would hide that it never ran. An unset variable gives a null pointer,
    // which the first operand keeps away from std::string.
    ASSERT_FALSE(requested && std::string(requested).rfind(lcAll_, 0) == 0)
        << "LC_ALL=" << requested << " did not give the locale's separators";
    GTEST_SKIP() << "the user's locale writes numbers otherwise";
  }

 private:
  std::string decimal_;
  std::string thousands_;
  std::string lcAll_;
};

class SettingsNumbers : public LocaleNumbers {
 protected:
  SettingsNumbers() : LocaleNumbers(".", ",", "en_US") {}
};

const std::optional<std::int32_t> kNone;

TEST_F(SettingsNumbers, ReadInTheUsersLocale) {
  // Halves round to the even neighbour: 100.5 gives 100, 101.5 gives 102. The same rule decides at
  // the limits: -2147483648.5 becomes -2147483648 and fits, while 2147483647.5 becomes 2147483648
  // and does not. The lowest value is written as a subtraction because 2147483648 is no int
  // literal that could be negated. &H1DC4 is 4096 + 3328 + 192 + 4 = 7620, and parentheses mean a
  // negative number.
  ExpectNumbers({
      {"7620", 7620},
      {"07620", 7620},
      {" 7620 ", 7620},
      {"7,620", 7620},
      {"1e3", 1000},
      {"100.5", 100},
      {"101.5", 102},
      {"-2.5", -2},
      {"7.620", 8},
      {"-1", -1},
      {"2147483647", 2147483647},
      {"-2147483648.5", -2147483647 - 1},
      {"&H1DC4", 7620},  // the platform's further notations pass
      {"(1)", -1},
      {"99999999999", kNone},
      {"2147483647.5", kNone},
      {"", kNone},
      {"   ", kNone},
      {"abc", kNone},
      {"8000x", kNone},
      {"1e", kNone},
  });
}

TEST_F(SettingsNumbers, PortFallsBackTo7620) {
  // Only text that gives no 32-bit number falls back; -2147483649 is one below the lowest. Numbers
  // that do convert pass unchanged, even 0 and 70000.
  for (const char* text : {"", "abc", "99999999999", "-2147483649"})
    EXPECT_EQ(PortFromText(text), 7620) << '"' << text << '"';
  EXPECT_EQ(PortFromText(" 8000 "), 8000);
  EXPECT_EQ(PortFromText("70000"), 70000) << "a number, if no port: listening fails later";
  EXPECT_EQ(PortFromText("0"), 0);
}

TEST_F(SettingsNumbers, DebugMode) {
  // The switch asks whether the number is zero, not what it is as a 32-bit integer: 0.4 would
  // round to 0 and 99999999999 would not fit, yet both turn it on. Text that is no number leaves
  // it off.
  ExpectDebugModes({
      {"0", false},
      {"1", true},
      {"-1", true},
      {"2", true},
      {" 0 ", false},
      {"0.0", false},
      {"0e5", false},
      {"0.4", true},  // not zero, though it rounds to 0
      {"99999999999", true},
      {"1e400", true},
      {"&H0", false},
      {"&H1", true},
      {"", false},
      {"abc", false},
      {"True", false},
  });
}

class SettingsNumbersGerman : public LocaleNumbers {
 protected:
  SettingsNumbersGerman() : LocaleNumbers(",", ".", "de_DE") {}
};

TEST_F(SettingsNumbersGerman, ReadInTheUsersLocale) {
  // The separators swap their roles: "7.620" is now 7620, and "7,620" is 7.62, which rounds to 8.
  // "1,5e1" is 1.5 times 10.
  ExpectNumbers({
      {"7.620", 7620},
      {" 7.620 ", 7620},
      {"100,5", 100},
      {"101,5", 102},
      {"7,620", 8},
      {"1e3", 1000},
      {"1,5e1", 15},
      {"abc", kNone},
  });
  EXPECT_EQ(PortFromText("7.620"), 7620);
}

TEST_F(SettingsNumbersGerman, DebugMode) {
  // "0,4" is the German form of the value that rounds to 0 and still counts as on.
  ExpectDebugModes({
      {"0,0", false},
      {"0,4", true},
      {"1", true},
      {"abc", false},
  });
}

}  // namespace
