#include "programs/tray/TrayStatus.h"

TrayStatus StatusOf(ModuleLinkState state, bool unreachable) {
  switch (state) {
    case ModuleLinkState::kConnected:
      return {TrayPicture::kConnected, "connected to the player"};
    case ModuleLinkState::kPaused:
      return {TrayPicture::kPaused, "the module pauses logins after wrong passwords"};
    case ModuleLinkState::kWrongPassword:
      return {TrayPicture::kRefused, "the module refuses the password"};
    case ModuleLinkState::kModuleEnded:
      return {TrayPicture::kWaiting, "the player closed; waiting for it to start again"};
    case ModuleLinkState::kConnecting:
      break;
  }
  return {TrayPicture::kWaiting,
          unreachable ? "waiting for the player (is it running?)" : "connecting to the player"};
}

TrayStatus NoPasswordStatus() { return {TrayPicture::kRefused, "no password yet: choose Password..."}; }

std::string TooltipOf(const TrayStatus& status, const std::string& phoneAddress) {
  std::string tip = std::string(kTrayName) + ": " + status.line;
  if (!phoneAddress.empty()) tip += "\nPhones: " + phoneAddress;
  if (tip.size() > kMaxTooltipChars) tip.resize(kMaxTooltipChars);
  return tip;
}

std::optional<PasswordVerdict> VerdictOf(ModuleLinkState state, bool unreachable) {
  switch (state) {
    case ModuleLinkState::kConnected:
      return PasswordVerdict{PasswordVerdict::kWorks, "It works: the module accepted the password, and it is saved."};
    case ModuleLinkState::kWrongPassword:
      return PasswordVerdict{PasswordVerdict::kRefused,
              "The module refused this password. Type the one set in Taveno's settings window."};
    case ModuleLinkState::kPaused:
      return PasswordVerdict{PasswordVerdict::kPaused,
              "The module pauses logins after wrong passwords; the answer comes when the pause ends."};
    case ModuleLinkState::kModuleEnded:
    case ModuleLinkState::kConnecting:
      break;
  }
  if (!unreachable && state == ModuleLinkState::kConnecting) return std::nullopt;
  return PasswordVerdict{PasswordVerdict::kNotRunning,
                         "The player is not running yet (or another client is connected to the module). The "
                         "password is saved and tried whenever the player runs."};
}
