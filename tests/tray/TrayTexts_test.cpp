/*
 * Compares the tray program's texts and decisions with literal values. The functions under test
 * are called with plain values such as a link state, an address, a port or a path, so no window,
 * registry or running player is involved. A link state and the flag for an unreachable player go
 * through StatusOf to a picture and a line, which TooltipOf joins with the phones' address;
 * VerdictOf turns the same two inputs into the answer to a password try. The remaining tests cover
 * the Run value, the page addresses and the firewall commands. No test shares state with another,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include "programs/common/FirewallRule.h"
#include "programs/tray/PageUrls.h"
#include "programs/tray/StartWithWindows.h"
#include "programs/tray/TrayStatus.h"

namespace {

TEST(TrayStatus, EachStateHasItsPicture) {
  struct Case {
    ModuleLinkState state;
    bool unreachable;
    TrayPicture picture;
    const char* line;
  };
  // kConnecting stands here twice: the flag changes the line, while the picture stays kWaiting.
  const Case cases[] = {
      {ModuleLinkState::kConnected, false, TrayPicture::kConnected, "connected to the player"},
      {ModuleLinkState::kConnecting, false, TrayPicture::kWaiting, "connecting to the player"},
      {ModuleLinkState::kConnecting, true, TrayPicture::kWaiting, "waiting for the player (is it running?)"},
      {ModuleLinkState::kModuleEnded, true, TrayPicture::kWaiting, "the player closed; waiting for it to start again"},
      {ModuleLinkState::kPaused, false, TrayPicture::kPaused, "the module pauses logins after wrong passwords"},
      {ModuleLinkState::kWrongPassword, false, TrayPicture::kRefused, "the module refuses the password"},
  };
  for (const Case& c : cases) {
    const TrayStatus status = StatusOf(c.state, c.unreachable);
    EXPECT_EQ(status.picture, c.picture) << c.line;
    EXPECT_EQ(status.line, c.line);
  }
}

TEST(TrayStatus, TheTooltipNamesTheProgramAndTheAddressAndFitsTheNotificationArea) {
  const TrayStatus status = StatusOf(ModuleLinkState::kConnected, false);
  EXPECT_EQ(TooltipOf(status, "http://192.168.1.20:7621/"),
            "Taveno web remote: connected to the player\nPhones: http://192.168.1.20:7621/");
  EXPECT_EQ(TooltipOf(status, ""), "Taveno web remote: connected to the player");
  // The address alone is 7 + 200 = 207 characters. The size must equal the limit exactly, so a
  // text that is too long is cut at the limit and its address is not left out altogether.
  const std::string tip = TooltipOf(StatusOf(ModuleLinkState::kModuleEnded, false), "http://" + std::string(200, 'a'));
  EXPECT_EQ(tip.size(), kMaxTooltipChars);
}

TEST(PasswordVerdict, SaysWhatCameOfTheTry) {
  // An empty optional means there is no verdict yet. With the flag set, the same state does give
  // one, kNotRunning, as the table below has it.
  EXPECT_FALSE(VerdictOf(ModuleLinkState::kConnecting, false)) << "still waiting for the answer";
  struct Case {
    ModuleLinkState state;
    bool unreachable;
    PasswordVerdict::Kind kind;
  };
  const Case cases[] = {
      {ModuleLinkState::kConnected, false, PasswordVerdict::kWorks},
      {ModuleLinkState::kWrongPassword, false, PasswordVerdict::kRefused},
      {ModuleLinkState::kPaused, false, PasswordVerdict::kPaused},
      {ModuleLinkState::kConnecting, true, PasswordVerdict::kNotRunning},
      {ModuleLinkState::kModuleEnded, false, PasswordVerdict::kNotRunning},
  };
  for (const Case& c : cases) {
    const std::optional<PasswordVerdict> verdict = VerdictOf(c.state, c.unreachable);
    // ASSERT ends the test here, because the next line dereferences the optional.
    ASSERT_TRUE(verdict) << static_cast<int>(c.state);
    EXPECT_EQ(verdict->kind, c.kind) << verdict->text;
  }
  EXPECT_NE(VerdictOf(ModuleLinkState::kConnecting, true)->text.find("not running yet"), std::string::npos);
}

TEST(StartWithWindows, TheRunValueStartsThisProgramWhereverItLies) {
  const std::string program = "C:\\Program Files\\Taveno\\taveno-tray.exe";
  EXPECT_EQ(RunValueFor(program), "\"C:\\Program Files\\Taveno\\taveno-tray.exe\"");
  EXPECT_TRUE(RunValueStarts(RunValueFor(program), program));
  struct Case {
    const char* value;
    bool starts;
  };
  // Letter case, missing quotes and trailing spaces make no difference. An added argument, another
  // folder, an opening quote that is never closed or an empty value means that the entry does not
  // start this program as RunValueFor would.
  const Case cases[] = {
      {"\"c:\\program files\\taveno\\TAVENO-TRAY.exe\"", true},
      {"C:\\Program Files\\Taveno\\taveno-tray.exe", true},
      {"\"C:\\Program Files\\Taveno\\taveno-tray.exe\"  ", true},
      {"\"C:\\Program Files\\Taveno\\taveno-tray.exe\" --listen 8080", false},
      {"\"D:\\Old copy\\taveno-tray.exe\"", false},
      {"\"C:\\Program Files\\Taveno\\taveno-tray.exe", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RunValueStarts(c.value, program), c.starts) << c.value;
}

TEST(PageUrls, ThisPcOpensThePageOnLoopbackOrTheOneAddress) {
  EXPECT_EQ(LocalPageUrl("0.0.0.0", 7621), "http://127.0.0.1:7621/");
  EXPECT_EQ(ConnectPageUrl("0.0.0.0", 7621), "http://127.0.0.1:7621/connect");
  EXPECT_EQ(LocalPageUrl("192.168.1.20", 8080), "http://192.168.1.20:8080/");
  EXPECT_EQ(LocalPageUrl("::", 7621), "http://[::1]:7621/");
  EXPECT_EQ(LocalPageUrl("fe80::1", 7621), "http://[fe80::1]:7621/");
}

TEST(PageUrls, WithoutAnAddressForPhonesTheWindowSaysWhatToDo) {
  // Listening on all addresses, the PC lacks a network; listening on loopback, the program needs
  // another --listen. The advice depends on which of the two it is.
  EXPECT_NE(NoPhoneAddressText("0.0.0.0", 7621).find("Join it to the phone's network"), std::string::npos);
  EXPECT_NE(NoPhoneAddressText("127.0.0.1", 7621).find("Start it with --listen 0.0.0.0:7621."), std::string::npos);
}

TEST(FirewallRule, TheCommandForThePageAndForTheModuleIsOneForm) {
  EXPECT_EQ(FirewallAllowArguments(kPageFirewallRule, 7621),
            "advfirewall firewall add rule name=\"Taveno web remote\" dir=in action=allow protocol=TCP "
            "localport=7621 remoteip=localsubnet profile=private");
  EXPECT_EQ(FirewallAllowCommand(kModuleFirewallRule, 7620),
            "netsh advfirewall firewall add rule name=\"Taveno\" dir=in action=allow protocol=TCP "
            "localport=7620 remoteip=localsubnet profile=private");
}

}  // namespace
