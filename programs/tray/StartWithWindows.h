#pragma once
// "Start with Windows": a value under the user's Run key that names this
// program. Platform-free, so the value's form is tested natively.
#include <string>

inline constexpr char kRunKeyPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr char kRunValueName[] = "Taveno web remote";

// The value that starts the program at logon: its path in quotes, since the
// path may hold spaces, and no arguments.
std::string RunValueFor(const std::string& programPath);

// Whether a stored value starts this program (quoted or not, in any case, as
// Windows compares paths).
bool RunValueStarts(const std::string& value, const std::string& programPath);
