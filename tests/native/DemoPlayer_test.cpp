// The demo player's state, vocabulary, command line and log text, apart from
// its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/demo-host/DemoArguments.h"
#include "programs/demo-host/LogText.h"
#include "programs/demo-host/Player.h"

namespace {

constexpr std::uint32_t kTrackMs = 10'000;

Player ThreeTracks() { return Player({"Eins", "Zwei", "Dr\xEI"}, kTrackMs); }

// Each step's answer depends on the steps before it.
TEST(DemoPlayer, AnswersEachCommandInTurn) {
  Player player = ThreeTracks();
  const struct {
    const char* command;
    const char* answer;
  } steps[] = {
      {"Status", "Status|Playing|1|Eins"},
      {"Pause", "Status|Paused|1|Eins"},
      {"Pause", "Status|Paused|1|Eins"},  // no toggle
      {"Play", "Status|Playing|1|Eins"},
      {"Previous", "Status|Playing|3|Dr\xEI"},  // wraps at the start
      {"Next", "Status|Playing|1|Eins"},       // and at the end
      {"next", "Status|Playing|2|Zwei"},       // any case
      {"Stop", "Status|Stopped|2|Zwei"},
      {"Pause", "Status|Stopped|2|Zwei"},  // nothing to pause
      {"Next", "Status|Stopped|3|Dr\xEI"},  // stays stopped
      {"List", "List|1|Eins|2|Zwei|3|Dr\xEI"},
      {"Volume=40", "Volume|40"},
      {"VOLUME=0", "Volume|0"},
      {"Volume=100", "Volume|100"},
      {"Volume=0040", "Volume|40"},
      {"Volume=101", "Invalid|Volume=101"},
      {"Volume=", "Invalid|Volume="},
      {"Volume=-1", "Invalid|Volume=-1"},
      {"Volume= 40", "Invalid|Volume= 40"},
      {"Volume=4a", "Invalid|Volume=4a"},
      {"Play=2", "Status|Playing|2|Zwei"},
      {"Stop", "Status|Stopped|2|Zwei"},
      {"play=3", "Status|Playing|3|Dr\xEI"},  // a stopped player starts
      {"Play=4", "Invalid|Play=4"},             // past the last track
      {"Play=0", "Invalid|Play=0"},
      {"Play=", "Invalid|Play="},
      {"Play=+1", "Invalid|Play=+1"},
      {"Volume", "Volume|40"},  // asked, not set
      {"volume", "Volume|40"},
      {"Volume ", "Unknown|Volume "},
      {"Status=1", "Unknown|Status=1"},
      {"Play ", "Unknown|Play "},
      {"", "Unknown|"},
      {"\x01\xFF|x", "Unknown|\x01\xFF|x"},
  };
  for (const auto& step : steps) EXPECT_EQ(player.Answer(step.command), step.answer) << "after " << step.command;
  EXPECT_EQ(player.Volume(), 40);  // the invalid values changed nothing
}

TEST(DemoPlayer, BeginsTheNextTrackWhenOneEndsAndSaysSo) {
  Player player = ThreeTracks();
  EXPECT_EQ(player.Advance(kTrackMs - 1), std::nullopt);
  EXPECT_EQ(player.Advance(1), "Track|2|Zwei");
  EXPECT_EQ(player.PositionMs(), 0u);
  player.Answer("Next");
  EXPECT_EQ(player.Advance(kTrackMs), "Track|1|Eins");  // from the last to the first
}

TEST(DemoPlayer, TimeStandsStillWhenNotPlaying) {
  Player player = ThreeTracks();
  player.Advance(kTrackMs / 2);
  player.Answer("Pause");
  EXPECT_EQ(player.Advance(2 * kTrackMs), std::nullopt);
  EXPECT_EQ(player.PositionMs(), kTrackMs / 2);
  player.Answer("Play");  // resumes where it was
  EXPECT_EQ(player.PositionMs(), kTrackMs / 2);
  player.Answer("Stop");
  EXPECT_EQ(player.Advance(2 * kTrackMs), std::nullopt);
  player.Answer("Play");  // starts again from the beginning
  EXPECT_EQ(player.PositionMs(), 0u);
}

TEST(DemoPlayer, DemoPlaylistIsWindows1252WithoutBars) {
  const std::vector<std::string> titles = DemoTitles();
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[1], "F\xFCr Elise");
  for (const std::string& title : titles) EXPECT_EQ(title.find('|'), std::string::npos) << title;
}

TEST(DemoArguments, ReadsTheTrackLengthAndThePath) {
  const struct {
    std::vector<std::string> args;
    bool valid;
    std::uint32_t seconds;
    const char* path;
  } cases[] = {
      {{}, true, 25, ""},
      {{"--track-seconds", "1"}, true, 1, ""},
      {{"--track-seconds", "3600", "C:\\T\\Taveno.exe"}, true, 3600, "C:\\T\\Taveno.exe"},
      {{"C:\\T\\Taveno.exe", "--track-seconds", "7"}, true, 7, "C:\\T\\Taveno.exe"},
      {{"--track-seconds"}, false, 0, ""},
      {{"--track-seconds", "0"}, false, 0, ""},
      {{"--track-seconds", "3601"}, false, 0, ""},
      {{"--track-seconds", "99999999999"}, false, 0, ""},
      {{"--track-seconds", "5s"}, false, 0, ""},
      {{"--fast"}, false, 0, ""},
      {{"a.exe", "b.exe"}, false, 0, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto parsed = ParseDemoArguments(c.args, error);
    const std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(parsed.has_value(), c.valid) << shown;
    if (!parsed) {
      EXPECT_FALSE(error.empty()) << shown;
      continue;
    }
    EXPECT_EQ(parsed->trackSeconds, c.seconds) << shown;
    EXPECT_EQ(parsed->modulePath, c.path) << shown;
  }
}

TEST(DemoLogText, EscapesWhatDoesNotPrintAndCutsLongTexts) {
  EXPECT_EQ(LogText("F\xFCr Elise \x96 1|2"), "F\xFCr Elise \x96 1|2");
  EXPECT_EQ(LogText(std::string("a\x00\x01\r\n\x7F\x81\x8D\x8F\x90\x9D\xFF", 12)),
            "a\\x00\\x01\\x0D\\x0A\\x7F\\x81\\x8D\\x8F\\x90\\x9D\xFF");
  const std::string shown = LogText(std::string(65535, 'x'));
  EXPECT_EQ(shown, std::string(kLogTextMaxShown, 'x') + "... (65535 bytes)");
}

}  // namespace
