#pragma once
// The module's password for the web remote, kept for this Windows user in
// the module's settings folder, encrypted with DPAPI (CryptProtectData):
// only this user on this PC can read it back, and the file never holds it
// in the clear.
#include <optional>
#include <string>

// The file: sModulePath + "\WebRemote.password" (InitPaths must have run).
std::string PasswordStorePath();

// The stored password (UTF-8); nothing when there is none or it cannot be
// read back (another user's or PC's file, a damaged one).
std::optional<std::string> ReadStoredPassword();

// Stores it, creating the settings folder if need be, and replacing the
// file only once the new one is whole; false when it could not be written.
bool StorePassword(const std::string& password);
