#include "programs/demo-host/Player.h"

#include <utility>

#include "programs/common/AsciiCase.h"

namespace {

// 0 to max in plain decimal digits, or nothing.
std::optional<int> NumberUpTo(std::string_view text, int max) {
  if (text.empty()) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > max) return std::nullopt;
  }
  return value;
}

}  // namespace

std::vector<std::string> DemoTitles() {
  // Windows-1252: FC is "ü", E4 "ä", 96 the en dash.
  return {"Morgenstimmung", "F\xFCr Elise", "Tr\xE4umerei \x96 Kinderszenen", "Ungarischer Tanz Nr. 5",
          "Fr\xFChlingsstimmen"};
}

const char* PlayStateName(PlayState state) {
  switch (state) {
    case PlayState::Playing:
      return "Playing";
    case PlayState::Paused:
      return "Paused";
    case PlayState::Stopped:
      return "Stopped";
  }
  return "";
}

Player::Player(std::vector<std::string> titles, std::uint32_t trackMs)
    : titles_(std::move(titles)), trackMs_(trackMs) {}

std::string Player::StatusText() const {
  return std::string("Status|") + PlayStateName(state_) + "|" + std::to_string(track_ + 1) + "|" + titles_[track_];
}

// The playlist wraps around at both ends.
void Player::Step(bool forward) {
  const std::size_t count = titles_.size();
  track_ = forward ? (track_ + 1) % count : (track_ + count - 1) % count;
  positionMs_ = 0;
}

std::string Player::Answer(std::string_view command) {
  const std::size_t equals = command.find('=');
  const std::string_view word = command.substr(0, equals);
  if (equals != std::string_view::npos) {
    const std::string_view value = command.substr(equals + 1);
    if (EqualsIgnoringCase(word, "Volume")) {
      const auto volume = NumberUpTo(value, kMaxVolume);
      if (!volume) return "Invalid|" + std::string(command);
      volume_ = *volume;
      return "Volume|" + std::to_string(volume_);
    }
    if (EqualsIgnoringCase(word, "Play")) {
      // "Play=3": the third track, from its beginning.
      const auto number = NumberUpTo(value, static_cast<int>(titles_.size()));
      if (!number || *number == 0) return "Invalid|" + std::string(command);
      track_ = static_cast<std::size_t>(*number - 1);
      positionMs_ = 0;
      state_ = PlayState::Playing;
      return StatusText();
    }
    return "Unknown|" + std::string(command);
  }
  if (EqualsIgnoringCase(word, "Play")) {
    if (state_ == PlayState::Stopped) positionMs_ = 0;
    state_ = PlayState::Playing;
  } else if (EqualsIgnoringCase(word, "Pause")) {
    if (state_ == PlayState::Playing) state_ = PlayState::Paused;
  } else if (EqualsIgnoringCase(word, "Stop")) {
    state_ = PlayState::Stopped;
    positionMs_ = 0;
  } else if (EqualsIgnoringCase(word, "Next")) {
    Step(true);
  } else if (EqualsIgnoringCase(word, "Previous")) {
    Step(false);
  } else if (EqualsIgnoringCase(word, "Volume")) {
    return "Volume|" + std::to_string(volume_);
  } else if (EqualsIgnoringCase(word, "List")) {
    std::string list = "List";
    for (std::size_t i = 0; i < titles_.size(); ++i) list += "|" + std::to_string(i + 1) + "|" + titles_[i];
    return list;
  } else if (!EqualsIgnoringCase(word, "Status")) {
    return "Unknown|" + std::string(command);
  }
  return StatusText();
}

std::optional<std::string> Player::Advance(std::uint32_t elapsedMs) {
  if (state_ != PlayState::Playing) return std::nullopt;
  positionMs_ += elapsedMs;
  if (positionMs_ < trackMs_) return std::nullopt;
  Step(true);
  return "Track|" + std::to_string(track_ + 1) + "|" + titles_[track_];
}
