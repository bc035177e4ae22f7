// Taveno.exe as a file: its manifest, its icon and the libraries it imports.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/win32/TestPaths.h"

namespace {

std::string ManifestOf(HMODULE module) {
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  if (!resource) return {};
  HGLOBAL data = LoadResource(module, resource);
  return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module, resource));
}

TEST(ProgramFile, CarriesTheManifestAndAnIcon) {
  HMODULE module = LoadLibraryExA(TavenoExePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << TavenoExePath();
  const std::string manifest = ManifestOf(module);
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"", "processorArchitecture=\"x86\"",
        "language=\"*\"", "level=\"asInvoker\"", "uiAccess=\"false\"",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "<description>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr) << "icon group";
  FreeLibrary(module);
}

// The names in the import directory of a 32-bit program, in lower case;
// empty when the file is not one.
std::vector<std::string> ImportsOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto at = [&](std::size_t offset, std::size_t size) {
    return offset <= image.size() && size <= image.size() - offset ? image.data() + offset : nullptr;
  };
  IMAGE_DOS_HEADER dos;
  IMAGE_NT_HEADERS32 nt;
  if (!at(0, sizeof dos)) return {};
  std::memcpy(&dos, image.data(), sizeof dos);
  const auto ntOffset = static_cast<std::size_t>(dos.e_lfanew);
  if (!at(ntOffset, sizeof nt)) return {};
  std::memcpy(&nt, image.data() + ntOffset, sizeof nt);
  const std::size_t sections =
      ntOffset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  // A relative address in the loaded image, as an offset in the file.
  const auto fileOffset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      if (!at(sections + i * sizeof section, sizeof section)) return 0;
      std::memcpy(&section, image.data() + sections + i * sizeof section, sizeof section);
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
        return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return 0;
  };
  std::vector<std::string> names;
  std::size_t entry =
      fileOffset(nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
  for (IMAGE_IMPORT_DESCRIPTOR import; entry && at(entry, sizeof import); entry += sizeof import) {
    std::memcpy(&import, image.data() + entry, sizeof import);
    if (import.Name == 0) break;
    const char* name = at(fileOffset(import.Name), 1);
    if (!name) break;
    std::string lower(name, strnlen(name, image.data() + image.size() - name));
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    names.push_back(lower);
  }
  return names;
}

TEST(ProgramFile, DoesNotImportTheHashLibrary) {
  const std::vector<std::string> imports = ImportsOf(TavenoExePath());
  ASSERT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end())
      << "import table unread";
  // Loaded at its first use, a login or OK.
  EXPECT_EQ(std::find(imports.begin(), imports.end(), "bcrypt.dll"), imports.end());
}

}  // namespace
