// What a guest may send: the buttons file's "guest": true entries and its
// "guests" texts, matched as send patterns.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "programs/web/GuestRules.h"

namespace {

// The text has to match from its first to its last character, with case respected. {number} takes
// one or more digits and no sign; {value} also allows a leading minus and a fraction with digits
// on both sides of the point.
TEST(GuestRules, SendPatternsMatchWholeTexts) {
  struct Case {
    const char* pattern;
    std::string text;
    bool matches;
  };
  // A field of another name takes any text that is not empty and has no "|", so "Pick=x|y" matches
  // because the pattern itself supplies the bar. A brace that opens no proper field, as in "Odd{"
  // or "Odd{ x}", stands for itself.
  const Case cases[] = {
      {"Next", "Next", true},
      {"Next", "Next2", false},
      {"Next", "next", false},
      {"Next", "", false},
      {"Play={number}", "Play=3", true},
      {"Play={number}", "Play=12345", true},
      {"Play={number}", "Play=", false},
      {"Play={number}", "Play=-3", false},
      {"Play={number}", "Play=3;Stop", false},
      {"Play={number}", "Play=3 ", false},
      {"Volume={value}", "Volume=40", true},
      {"Volume={value}", "Volume=-2.5", true},
      {"Volume={value}", "Volume=2.", false},
      {"Volume={value}", "Volume=.5", false},
      {"Volume={value}", "Volume=4e2", false},
      {"Seek={number}s", "Seek=30s", true},
      {"Seek={number}s", "Seek=30", false},
      {"Say={text}!", "Say=hello there!", true},
      {"Say={text}!", "Say=!", false},
      {"Say={text}", "Say=a|Stop", false},
      {"Pick={a}|{b}", "Pick=x|y", true},
      {"{number}{number}", "12", true},
      {"{number}{number}", "1", false},
      {"Odd{", "Odd{", true},
      {"Odd{ x}", "Odd{ x}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(MatchesSendPattern(c.pattern, c.text), c.matches);
  }
  // Linear in the text: a long text against fields that could split it
  // anywhere is answered at once.
  EXPECT_FALSE(MatchesSendPattern("{a}{b}{c}{d}|", std::string(65535, 'x')));
  // There are about two billion ways to share 65,535 digits among three fields, so a matcher that
  // tried them one by one would hang here.
  EXPECT_FALSE(MatchesSendPattern("{number}{number}{number}x", std::string(65535, '7')));
}

// "guest" has to be the boolean true; "yes" grants nothing. The 7 in "guests" is skipped without
// spoiling the entries beside it.
TEST(GuestRules, ComeFromTheButtonsFile) {
  const GuestRules rules = GuestRules::FromButtons(R"({
    "buttons": [
      {"label": "Next", "send": "Next", "guest": true},
      {"label": "Stop", "send": "Stop"},
      {"label": "Odd", "send": "Odd", "guest": "yes"}
    ],
    "slider": {"send": "Volume={value}"},
    "list": {"send": "Play={number}", "guest": true},
    "guests": ["Status", "Seek={number}", 7]
  })");
  struct Case {
    const char* text;
    bool allowed;
  };
  const Case cases[] = {
      {"Next", true},      {"Stop", false},   {"Odd", false},   {"Volume=10", false},
      {"Play=4", true},    {"Play=x", false}, {"Status", true}, {"Seek=12", true},
      {"7", false},        {"List", false},   {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(rules.Allows(c.text), c.allowed);
  }
  // Unusable input yields rules that allow nothing instead of an exception. The last one is valid
  // JSON of the wrong shape: a bare string is not taken as a list of one.
  for (const char* broken : {"", "not json", "[]", R"({"buttons": 5, "guests": "Next"})"})
    EXPECT_FALSE(GuestRules::FromButtons(broken).Allows("Next")) << broken;
}

// The demo player's file: guests Play, Pause, Next, Previous, pick a
// track, ask Status and List; neither Stop nor the volume.
TEST(GuestRules, TheBuiltInFileKeepsStopAndTheVolumeToTheOwner) {
  std::ifstream file(TAVENO_PAGE_DIR "/buttons.json");
  std::stringstream buttons;
  buttons << file.rdbuf();
  // Stops here when the file cannot be read; otherwise that would look like seven wrongly refused
  // commands.
  ASSERT_FALSE(buttons.str().empty());
  const GuestRules rules = GuestRules::FromButtons(buttons.str());
  for (const char* allowed : {"Play", "Pause", "Next", "Previous", "Play=3", "Status", "List"})
    EXPECT_TRUE(rules.Allows(allowed)) << allowed;
  for (const char* refused : {"Stop", "Volume=40", "Volume", "Register", "AppClose"})
    EXPECT_FALSE(rules.Allows(refused)) << refused;
}

}  // namespace
