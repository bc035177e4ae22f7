// Start-up and shutdown, seen from outside: Taveno.exe started by the test
// host, observed through the host's mailbox, the module's windows and its
// exit.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

constexpr char kMainCaption[] = "Einstellungen - Taveno";
// The module ends within 5 s of the mailbox's end; some slack for Wine.
constexpr auto kWatchdogLimit = 8s;
// "At once": a start that ends in its first steps.
constexpr auto kAtOnce = 3s;
constexpr int kPort = 22100;

class Startup : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // A port of our own, so that no test here holds the default one.
    ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kPort)}});
  }

  // Once the port that was held at the start is free, the module's next
  // watchdog tick listens on it: a client that gets in shows that a tick
  // has come and gone with the module running.
  static bool ATickListens(OtherListener& held) {
    held.Release();
    return Client::Connect(kPort, kWatchdogLimit).has_value();
  }

  // Whether module n shows its main window, within limit.
  bool Shows(TestHost& host, int n, Clock::duration limit = 10s) {
    return WaitUntil(
        [&] {
          for (const Window& window : host.Windows(n, kMainCaption))
            if (window.visible) return true;
          return false;
        },
        limit);
  }

  // The main window of module n, which must exist and be hidden.
  long long HiddenMainWindow(TestHost& host, int n) {
    const std::vector<Window> windows = host.Windows(n, kMainCaption);
    EXPECT_EQ(windows.size(), 1u);
    if (windows.empty()) return 0;
    EXPECT_FALSE(windows[0].visible) << "module mode shows its main window";
    for (const Window& window : host.Windows(n, ""))
      EXPECT_FALSE(window.visible) << "module mode shows window " << window.hwnd;
    return windows[0].hwnd;
  }

  void CloseSettingsWindow(TestHost& host, int n) {
    const std::vector<Window> windows = host.Windows(n, kMainCaption);
    ASSERT_EQ(windows.size(), 1u);
    host.Command("close " + std::to_string(windows[0].hwnd));
    EXPECT_TRUE(host.WaitForExit(n, 5s)) << "the settings window's close box ends the program";
  }

  void EndsWhenTheMailboxGoes(TestHost& host, int n) {
    host.Command("destroy");
    const auto gone = Clock::now();
    EXPECT_TRUE(host.WaitForExit(n, kWatchdogLimit)) << "still running after the mailbox went";
    EXPECT_LE(Clock::now() - gone, kWatchdogLimit);
  }
};

TEST_F(Startup, ModuleModeRegistersStaysWhileTheMailboxExistsAndEndsWhenItGoes) {
  TestHost host;
  OtherListener held(kPort);
  const int n = host.Launch();
  ASSERT_TRUE(host.WaitForMail(1, 10s)) << "no Register";

  // "<handle of AppComm>|Register", the handle in decimal.
  const long long appComm = host.Child(HiddenMainWindow(host, n), "TavenoAppComm");
  ASSERT_NE(appComm, 0) << "the main window carries no AppComm";
  EXPECT_EQ(host.Mail(), std::vector<std::string>{std::to_string(appComm) + "|Register"});
  EXPECT_EQ(host.TextOf(appComm), "") << "AppComm holds text between host texts";

  EXPECT_TRUE(ATickListens(held)) << "no tick came, or it ended the module although the mailbox exists";
  EXPECT_FALSE(host.HasExited(n));
  EndsWhenTheMailboxGoes(host, n);
  EXPECT_EQ(host.Mail().size(), 1u) << "wrote more than Register";
}

TEST_F(Startup, ModuleModeWithoutAMailboxEndsAtOnceAndWritesNothing) {
  TestHost host;
  const std::string deadWindow = host.Command("deadhandle").value_or("");
  struct Case {
    const char* what;
    bool file;
    std::string moduleIni;
  };
  const Case cases[] = {
      {"no Module.ini", false, ""},
      {"no AppCommPort", true, ModuleFolder::IniText("Einstellungen", {{"Other", "1"}})},
      {"empty", true, ModuleFolder::IniText("Einstellungen", {{"AppCommPort", ""}})},
      {"no digit", true, ModuleFolder::IniText("Einstellungen", {{"AppCommPort", "abc"}})},
      {"zero", true, ModuleFolder::IniText("Einstellungen", {{"AppCommPort", "0"}})},
      {"a destroyed window", true, ModuleFolder::IniText("Einstellungen", {{"AppCommPort", deadWindow}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleFolder::Clear();
    ModuleFolder::WriteTavenoIni({{"Port", "22101"}});
    if (c.file) ModuleFolder::WriteFile("Module.ini", c.moduleIni);
    const int n = host.Start("/Mod");
    EXPECT_TRUE(host.WaitForExit(n, kAtOnce)) << "still running";
  }
  // The host hears of an exit only after every text written before it.
  EXPECT_TRUE(host.Mail().empty());
  EXPECT_EQ(host.Queries(), 0);
}

TEST_F(Startup, AnyOtherArgumentOpensTheSettingsWindowAndLeavesModuleIniUnread) {
  TestHost host;
  host.WriteAppCommPort();  // names a live mailbox: reading it would show
  const ModuleFolder::Snapshot settings = ModuleFolder::Take("Taveno.ini");
  for (const std::string arguments : {"", "/mod", "/MOD", "/Mod x"}) {
    SCOPED_TRACE("arguments \"" + arguments + "\"");
    const int n = host.Start(arguments);
    EXPECT_TRUE(Shows(host, n)) << "no visible \"" << kMainCaption << "\"";
    CloseSettingsWindow(host, n);
  }
  EXPECT_TRUE(host.Mail().empty());
  EXPECT_EQ(host.Queries(), 0);
  EXPECT_EQ(ModuleFolder::Take("Taveno.ini"), settings) << "the close box saved";
}

TEST_F(Startup, FullMailboxAtStartLosesRegisterForGoodAndTheModuleRuns) {
  TestHost host;
  OtherListener held(kPort);
  host.Command("fill " + Hex("busy"));
  const int n = host.Launch();
  ASSERT_TRUE(host.WaitForQueries(1, 10s)) << "the module never looked at the mailbox";
  EXPECT_EQ(host.Command("mailbox"), Hex("busy")) << "a full mailbox was overwritten";

  host.Command("fill -");
  EXPECT_TRUE(ATickListens(held)) << "no watchdog tick came";
  host.Command("mailbox");  // the host has told all it got before this answer
  EXPECT_TRUE(host.Mail().empty()) << "Register was sent again: " << host.Mail()[0];
  EXPECT_FALSE(host.HasExited(n));
  EndsWhenTheMailboxGoes(host, n);
  EXPECT_TRUE(host.Mail().empty());
}

// A second start while a first one runs, in either mode for each.
class SecondStart : public Startup, public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(SecondStart, EndsAtOnceTouchingNothingAndTheFirstRunGoesOn) {
  const auto [firstInModuleMode, secondInModuleMode] = GetParam();
  TestHost host;
  host.WriteAppCommPort();
  const int first = host.Start(firstInModuleMode ? "/Mod" : "");
  if (firstInModuleMode)
    ASSERT_TRUE(host.WaitForMail(1, 10s)) << "no Register";
  else
    ASSERT_TRUE(Shows(host, first));
  const std::size_t mailBefore = host.Mail().size();
  const int queriesBefore = host.Queries();
  const ModuleFolder::Snapshot settings = ModuleFolder::Take("Taveno.ini");
  const ModuleFolder::Snapshot moduleIni = ModuleFolder::Take("Module.ini");

  const int second = host.Start(secondInModuleMode ? "/Mod" : "");
  EXPECT_TRUE(host.WaitForExit(second, kAtOnce)) << "the second start still runs";
  EXPECT_EQ(host.Mail().size(), mailBefore) << "the second start wrote to the host";
  EXPECT_EQ(host.Queries(), queriesBefore) << "the second start looked at the mailbox";
  EXPECT_EQ(ModuleFolder::Take("Taveno.ini"), settings);
  EXPECT_EQ(ModuleFolder::Take("Module.ini"), moduleIni);

  ASSERT_FALSE(host.HasExited(first)) << "the first run ended";
  if (firstInModuleMode) {
    HiddenMainWindow(host, first);
    EndsWhenTheMailboxGoes(host, first);
  } else {
    EXPECT_TRUE(Shows(host, first, 0s)) << "the first run's window went away";
    CloseSettingsWindow(host, first);
  }
}

INSTANTIATE_TEST_SUITE_P(EitherMode, SecondStart, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "ModuleFirst" : "SettingsFirst") +
                                  (std::get<1>(info.param) ? "ThenModule" : "ThenSettings");
                         });

}  // namespace
}  // namespace e2e
