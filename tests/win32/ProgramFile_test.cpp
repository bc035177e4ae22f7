// Taveno.exe as a file: its manifest and its icon.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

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
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                           "processorArchitecture=\"x86\"", "language=\"*\"", "level=\"asInvoker\"",
                           "uiAccess=\"false\"", "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "<description>"})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14)), nullptr) << "icon group";
  FreeLibrary(module);
}

}  // namespace
