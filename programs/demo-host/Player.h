#pragma once
// The demo player's state and its command vocabulary, apart from any window:
// a short playlist, the play state, the position in the current track and
// the volume. Texts are Windows-1252 bytes, as the module relays them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PlayState { Playing, Paused, Stopped };

class Player {
 public:
  static constexpr int kDefaultVolume = 80;
  static constexpr int kMaxVolume = 100;

  // Starts playing the first of titles, each trackMs long.
  Player(std::vector<std::string> titles, std::uint32_t trackMs);

  // The answer to a command the host received ("Play", "Play=3", "Volume=40",
  // "Volume" for the volume as it is, ...).
  std::string Answer(std::string_view command);

  // Lets elapsedMs of playing time pass. When the track ends the next one
  // begins, and the text the player pushes to its client comes back.
  std::optional<std::string> Advance(std::uint32_t elapsedMs);

  const std::vector<std::string>& Titles() const { return titles_; }
  std::size_t Track() const { return track_; }  // 0-based
  PlayState State() const { return state_; }
  int Volume() const { return volume_; }
  std::uint32_t PositionMs() const { return positionMs_; }
  std::uint32_t TrackMs() const { return trackMs_; }

  // "Status|Playing|2|Für Elise": state, track number from 1, title.
  std::string StatusText() const;

 private:
  void Step(bool forward);

  std::vector<std::string> titles_;
  std::uint32_t trackMs_;
  std::size_t track_ = 0;
  PlayState state_ = PlayState::Playing;
  int volume_ = kDefaultVolume;
  std::uint32_t positionMs_ = 0;
};

// The playlist the demo player starts with.
std::vector<std::string> DemoTitles();

const char* PlayStateName(PlayState state);
