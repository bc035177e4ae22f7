#include "ui/DebugLogText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

TEST(DebugLogEntry, EndsTheLineWithCrLfAndKeepsItsOwnBreaks) {
  EXPECT_EQ(DebugLogEntry("NW>PasswordOK"), "NW>PasswordOK\r\n");
  EXPECT_EQ(DebugLogEntry(""), "\r\n");
  EXPECT_EQ(DebugLogEntry("AC<one\r\ntwo\nthree\r"), "AC<one\r\ntwo\nthree\r\r\n");
}

TEST(DebugLogEntry, AZeroByteEndsTheLineButNotTheLineEnd) {
  EXPECT_EQ(DebugLogEntry("NW<ab\0cd\0"s), "NW<ab\r\n");
  EXPECT_EQ(DebugLogEntry("\0rest"s), "\r\n");
}

// Small bounds, so the cut points can be read off the fixtures.
constexpr DebugLogBound kSmall{20, 12};

struct Cut {
  const char* name;
  std::string_view log;
  std::size_t entrySize;
  std::size_t kept;
};

TEST(KeptLogLength, CutsOnlyAfterCrLfAndOnlyPastTheMaximum) {
  const Cut cuts[] = {
      {"fits", "aa\r\nbb\r\n", 5, 8},
      {"fills the maximum exactly", "aa\r\nbb\r\ncc\r\nddd", 5, 15},
      {"one byte over: down to the trimmed size", "aa\r\nbb\r\ncc\r\ndd\r\n", 5, 4},
      {"a line end that ends exactly at the trimmed size stays", "aa\r\nbb\r\ncc\r\nddd\r\n", 4, 8},
      {"a line end split by the trimmed size goes", "aaaaaa\r\nbb\r\ncc\r\n", 5, 0},
      {"CR or LF alone is no line end", "a\rb\nc\n\rd\r\nfffffffff", 3, 0},
      {"typed text below the last line is cut after it", "aa\r\nbb\r\ntyped words", 5, 4},
      {"typed text without a line break goes whole", "typed text, no break", 3, 0},
      {"an entry that leaves less room than a line end leaves nothing", "a\r\nb\r\ncc\r\n", 11, 0},
      {"an entry longer than the trimmed size leaves nothing", "aa\r\n", 17, 0},
      {"an entry longer than the maximum leaves nothing", "aa\r\n", 25, 0},
      {"an empty log stays empty", "", 25, 0},
  };
  for (const Cut& cut : cuts) EXPECT_EQ(KeptLogLength(cut.log, cut.entrySize, kSmall), cut.kept) << cut.name;
}

// The box as the debug window keeps it: each entry inserted at the top, then
// the bottom cut to what KeptLogLength keeps.
struct Box {
  explicit Box(DebugLogBound b) : bound(b) {}

  DebugLogBound bound;
  std::string text;
  int cuts = 0;

  void Add(std::string line) {
    const std::string previous = text;
    const std::string entry = DebugLogEntry(std::move(line));
    const std::size_t kept = KeptLogLength(text, entry.size(), bound);
    if (kept < text.size()) ++cuts;
    text = entry + text.substr(0, kept);

    ASSERT_EQ(text.compare(0, entry.size(), entry), 0);
    ASSERT_EQ(previous.compare(0, kept, text, entry.size()), 0) << "the rest is the old start";
    ASSERT_TRUE(kept == previous.size() || kept == 0 || text.compare(text.size() - 2, 2, "\r\n") == 0);
    ASSERT_TRUE(text.size() <= bound.maxBytes || kept == 0);
  }
};

TEST(KeptLogLength, ALongRunStaysBoundedAndIsCutRarely) {
  Box box{kDebugLogBound};
  box.text = "typed by the user";
  const std::string line = "NW>" + std::string(200, 'x') + "|";
  const int lines = 2'000;
  for (int i = 0; i < lines; ++i) ASSERT_NO_FATAL_FAILURE(box.Add(line + std::to_string(i % 97)));
  EXPECT_EQ(box.text.substr(0, line.size() + 4), line + "59\r\n");
  EXPECT_GE(box.text.size(), kDebugLogBound.trimmedBytes - (line.size() + 4));
  // Each cut makes room for many lines, so reading the whole box stays rare.
  const std::size_t linesPerCut = (kDebugLogMaxBytes - kDebugLogTrimmedBytes) / (line.size() + 4);
  EXPECT_GT(box.cuts, 0);
  EXPECT_LE(box.cuts, lines / static_cast<int>(linesPerCut) + 1);
}

TEST(KeptLogLength, MixedLinesKeepTheInvariants) {
  Box box{kSmall};
  for (std::string line :
       {"a", "bbbbbbbbbbbbbbbbbbbbbbbbb", "cc\r\ndd", "", "eeeeeeeeeee", "f\r\ng\r\nh", "i", "m", "n", "o"})
    ASSERT_NO_FATAL_FAILURE(box.Add(line));
  EXPECT_EQ(box.text, "o\r\nn\r\nm\r\ni\r\n");
}

}  // namespace
