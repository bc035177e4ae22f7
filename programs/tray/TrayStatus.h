#pragma once
// What the notification-area icon and the password window say about the
// bridge's link to the module. Platform-free, so every text is tested
// natively.
#include <cstddef>
#include <optional>
#include <string>

#include "programs/web/ModuleLink.h"

// The icon's pictures, one per kind of state.
enum class TrayPicture { kConnected, kWaiting, kPaused, kRefused };

struct TrayStatus {
  TrayPicture picture = TrayPicture::kWaiting;
  std::string line;  // the state in a few words, for the tooltip and the window's text
};

// unreachable: the last try to reach the module failed.
TrayStatus StatusOf(ModuleLinkState state, bool unreachable);
// Before a password has been given: nothing runs yet.
TrayStatus NoPasswordStatus();

// The tooltip: the program's name, the state, the address for phones (may be
// empty); cut to what the notification area shows (127 characters).
std::string TooltipOf(const TrayStatus& status, const std::string& phoneAddress);

// What the password window says once a typed password has been tried;
// nothing while the answer is still awaited.
struct PasswordVerdict {
  enum Kind { kWorks, kRefused, kPaused, kNotRunning } kind;
  std::string text;
};
std::optional<PasswordVerdict> VerdictOf(ModuleLinkState state, bool unreachable);

inline constexpr char kTrayName[] = "Taveno web remote";
inline constexpr std::size_t kMaxTooltipChars = 127;
