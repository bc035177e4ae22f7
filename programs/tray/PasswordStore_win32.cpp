/*
 * Keeps the password as one DPAPI blob in a file. StorePassword encrypts it, writes the blob to a
 * second file and moves that over the old one; ReadStoredPassword loads and decrypts it. The two
 * must agree on the path and on the entropy. Failures come back as false or as no value, without a
 * reason.
 */
#include "programs/tray/PasswordStore_win32.h"

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "settings/Init.h"
#include "settings/PasswordForm.h"
#include "windows/WideText_win32.h"

namespace {

constexpr char kStoreFileName[] = "\\WebRemote.password";
// Ties the blob to this use: another program of the same user that also
// uses DPAPI cannot pass it off as its own.
constexpr char kEntropy[] = "Taveno web remote password";
constexpr DWORD kMaxStoreBytes = 64 * 1024;

// DPAPI allocates its output with LocalAlloc, so it has to go back through LocalFree.
struct LocalMemory {
  void operator()(BYTE* data) const { LocalFree(data); }
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, hence the test before closing.
struct FileHandle {
  HANDLE value;
  ~FileHandle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

// The whole of data into a new file; false, with the file closed, when not.
bool WriteNewFile(const std::wstring& path, const BYTE* data, DWORD size) {
  // Opened without sharing, so the file must be closed before StorePassword can move it; the
  // handle does that when this function returns.
  const FileHandle file{
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Flushed so that the bytes are on the disk before the move replaces the old file.
  return WriteFile(file.value, data, size, &written, nullptr) && written == size && FlushFileBuffers(file.value);
}

// Only borrows the data, which must outlive the blob. The const is cast away because DATA_BLOB has
// no const form; the calls here use such blobs as input.
DATA_BLOB Blob(const void* data, std::size_t size) {
  return {static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

}  // namespace

std::string PasswordStorePath() { return sModulePath + kStoreFileName; }

std::optional<std::string> ReadStoredPassword() {
  const FileHandle file{CreateFileW(WideOf(PasswordStorePath(), CP_ACP).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<BYTE> stored(kMaxStoreBytes);
  DWORD size = 0;
  // A read that fills the buffer may have left more behind, so 65535 bytes is the largest file
  // accepted.
  if (!ReadFile(file.value, stored.data(), kMaxStoreBytes, &size, nullptr) || size == 0 || size == kMaxStoreBytes)
    return std::nullopt;
  DATA_BLOB in = Blob(stored.data(), size);
  // Leaves out the closing zero, as StorePassword does. A change to these bytes makes the files
  // already stored unreadable.
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out = {};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  const std::unique_ptr<BYTE, LocalMemory> clear(out.pbData);
  std::string password(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wiped after the copy and before clear frees it, since LocalFree does not erase the memory.
  SecureClear(out.pbData, out.cbData);
  return password;
}

bool StorePassword(const std::string& password) {
  DATA_BLOB in = Blob(password.data(), password.size());
  DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
  DATA_BLOB out = {};
  if (!CryptProtectData(&in, L"Taveno web remote", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return false;
  const std::unique_ptr<BYTE, LocalMemory> blob(out.pbData);
  // The folder may not be there yet when the player has never run.
  CreateDirectoryW(WideOf(sBasePath, CP_ACP).c_str(), nullptr);
  // CreateDirectoryW makes one level at a time and fails on a folder that exists. The results are
  // not looked at, because a missing folder makes WriteNewFile fail.
  CreateDirectoryW(WideOf(sModulePath, CP_ACP).c_str(), nullptr);
  const std::wstring path = WideOf(PasswordStorePath(), CP_ACP);
  // In the same folder, so that the move is a rename on one volume.
  const std::wstring partial = path + L".new";
  if (WriteNewFile(partial, out.pbData, out.cbData) &&
      MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Reached when the write or the move failed; the password stored before is still in place.
  DeleteFileW(partial.c_str());
  return false;
}
