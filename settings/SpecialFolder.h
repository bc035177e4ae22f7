#pragma once
#include <cstdint>
#include <string>

inline constexpr std::int32_t CSIDL_APPDATA_ID = 26;

// The file-system path of a shell special folder; empty when it cannot be
// resolved.
std::string GetSpecialFolder(std::int32_t folder);
