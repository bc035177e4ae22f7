#include "settings/SpecialFolder.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>
#include <type_traits>

static_assert(CSIDL_APPDATA_ID == CSIDL_APPDATA, "the portable number must match the shell's");

namespace {
struct ItemListRelease {
  void operator()(std::remove_pointer_t<PIDLIST_ABSOLUTE>* list) const { CoTaskMemFree(list); }
};
using ItemList = std::unique_ptr<std::remove_pointer_t<PIDLIST_ABSOLUTE>, ItemListRelease>;
}  // namespace

std::string GetSpecialFolder(std::int32_t folder) {
  PIDLIST_ABSOLUTE raw = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &raw) != S_OK) return {};
  const ItemList list(raw);  // released whatever the path lookup answers
  std::string path(MAX_PATH, ' ');
  if (!SHGetPathFromIDListA(list.get(), path.data())) return {};
  const std::size_t end = path.find('\0');
  if (end != std::string::npos) path.resize(end);
  return path;
}
