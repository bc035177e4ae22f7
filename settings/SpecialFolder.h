#pragma once
// The shell's special folders, by their CSIDL number.
#include <cstdint>
#include <string>

inline constexpr std::int32_t CSIDL_APPDATA_ID = 26;

// The file-system path of a shell special folder; empty when the shell knows
// no such folder or the folder has no file-system path.
std::string GetSpecialFolder(std::int32_t folder);
