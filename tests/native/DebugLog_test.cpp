#include "link/DebugLog.h"

#include "link/Limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct RecordingSink : DebugSink {
  std::vector<std::string> lines;
  void ShowDebugMessage(std::string line) override { lines.push_back(std::move(line)); }
};

TEST(DebugLog, BuildsPrefixedLinesAndNeverShowsAPassword) {
  RecordingSink sink;
  DebugLog log(sink);
  log.Enable(true);
  log.FromClient("Password=secret");
  log.FromClient("Password=");
  log.FromClient("password=visible");
  log.FromClient("play|1");
  log.ToClient("PasswordOK");
  log.FromHost("AppClose|x");
  log.ToHost("Register");
  EXPECT_THAT(sink.lines, testing::ElementsAre("NW<Password=", "NW<Password=", "NW<password=visible",
                                               "NW<play|1", "NW>PasswordOK", "AC<AppClose|x",
                                               "AC>Register"));
}

TEST(DebugLog, ShowsOnlyTheStartOfAVeryLongMessage) {
  RecordingSink sink;
  DebugLog log(sink);
  log.Enable(true);
  log.ToClient(std::string(kDebugLineMaxShown, 'a'));
  log.FromHost(std::string(kDebugLineMaxShown + 1, 'b'));
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0], "NW>" + std::string(kDebugLineMaxShown, 'a'));
  EXPECT_EQ(sink.lines[1], "AC<" + std::string(kDebugLineMaxShown, 'b') + "... (" +
                               std::to_string(kDebugLineMaxShown + 1) + " bytes)");
}

TEST(DebugLog, OffWritesNothing) {
  RecordingSink sink;
  DebugLog log(sink);  // off until enabled
  log.FromClient("x");
  log.ToClient("x");
  log.Note("x");
  EXPECT_TRUE(sink.lines.empty());
}

}  // namespace
