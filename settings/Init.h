#pragma once
// Folders and INI access. Paths are built by plain appending: every name that
// is appended carries its own leading backslash, and no folder is created.
#include <string>

// Set once by InitPaths, before any settings file is read.
extern std::string sBasePath;    // application-data folder + "\Lyrabel 6"
extern std::string sModulePath;  // sBasePath + "\Module"; holds both INI files

void InitPaths();

// The value, or def when the file, section or key is missing; at most 1023
// characters.
std::string ReadIni(const std::string& file, const std::string& section,
                    const std::string& key, const std::string& def);

// Sets the value; a missing folder or unwritable file is not reported.
void WriteIni(const std::string& file, const std::string& section,
              const std::string& key, const std::string& value);
