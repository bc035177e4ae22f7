#include "settings/SpecialFolder.h"

#include <windows.h>
#include <shlobj.h>

std::string GetSpecialFolder(std::int32_t folder) {
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK) return {};
  char buffer[MAX_PATH];
  const BOOL found = SHGetPathFromIDListA(list, buffer);
  CoTaskMemFree(list);
  return found ? std::string(buffer) : std::string();
}
