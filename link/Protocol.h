#pragma once
// The fixed texts of both links.
#include <string_view>

inline constexpr std::string_view kLoginPrefix = "Password=";
inline constexpr std::string_view kPasswordOK = "PasswordOK";
inline constexpr std::string_view kPasswordWrong = "PasswordWrong";
inline constexpr std::string_view kRegister = "Register";
inline constexpr std::string_view kAppClose = "AppClose";

inline bool IsLoginMessage(std::string_view message) {
  return message.substr(0, kLoginPrefix.size()) == kLoginPrefix;
}
