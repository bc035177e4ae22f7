// The tests run twice: on a 32-bit Windows and on a 64-bit one, where the
// 32-bit programs run under WoW64. A pass only counts for the kind it claims.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(WindowsKind, IsWow64ExactlyWhenThePrefixIs64Bit) {
  const char* arch = std::getenv("WINEARCH");
  if (!arch) GTEST_SKIP() << "WINEARCH is not set; run the tests through ./run-tests";
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(wow64 != FALSE, std::string(arch) == "win64") << "WINEARCH=" << arch;
  // What the 32-bit programs see of it: system32 is their own, and only a
  // 64-bit Windows has a WoW64 folder besides.
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemWow64DirectoryA(folder, MAX_PATH);
  EXPECT_EQ(length != 0, wow64 != FALSE) << folder;
}

}  // namespace
