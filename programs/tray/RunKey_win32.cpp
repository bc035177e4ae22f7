/*
 * Reads, sets and deletes this program's value under the user's Run key. The form of the value is
 * left to RunValueFor and RunValueStarts, with ThisProgramPath giving both the path, so that what
 * is written is recognized when read.
 */
#include "programs/tray/RunKey_win32.h"

#include <windows.h>

#include "programs/tray/StartWithWindows.h"
#include "windows/WideText_win32.h"

namespace {

class RegistryKey {
 public:
  // Opens the key, or creates it where it does not exist. On failure key_ is null, which callers
  // must check through get().
  explicit RegistryKey(REGSAM access) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, WideOf(kRunKeyPath, CP_UTF8).c_str(), 0, nullptr, 0, access, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

const std::wstring& ValueName() {
  static const std::wstring name = WideOf(kRunValueName, CP_UTF8);
  return name;
}

}  // namespace

std::string ThisProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut off and the buffer's size returned, so only a smaller length
    // means the whole path. With 260 characters a result of 260 leads to another try with 520.
    if (length < path.size()) {
      path.resize(length);
      return NarrowOf(path, CP_UTF8);
    }
    path.resize(path.size() * 2);
  }
}

bool StartsWithWindows() {
  const RegistryKey key(KEY_QUERY_VALUE);
  if (!key.get()) return false;
  DWORD type = 0, size = 0;
  // With no buffer given, this call only asks for the type and the size in bytes.
  if (RegQueryValueExW(key.get(), ValueName().c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  // A stored string may lack its closing zero, so one more character is added and find below
  // always meets one. A size of 12 bytes gives 12 / 2 + 1 = 7 characters.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), ValueName().c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                       &size) != ERROR_SUCCESS)
    return false;
  value.resize(value.find(L'\0'));
  return RunValueStarts(NarrowOf(value, CP_UTF8), ThisProgramPath());
}

bool SetStartWithWindows(bool start) {
  const RegistryKey key(KEY_SET_VALUE);
  if (!key.get()) return false;
  if (!start) {
    const LSTATUS removed = RegDeleteValueW(key.get(), ValueName().c_str());
    // A value that was not there is already the result asked for.
    return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
  }
  const std::wstring value = WideOf(RunValueFor(ThisProgramPath()), CP_UTF8);
  // The size is in bytes and includes the closing zero.
  return RegSetValueExW(key.get(), ValueName().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}
