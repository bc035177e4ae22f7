#pragma once
// Frames on the client's TCP stream: STX, a 16-bit big-endian length, the
// payload, ETX. The length alone decides where a frame ends.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr char STX = 2;
inline constexpr char ETX = 3;

// The receive buffer sNetBuffer. Taking frames from its front costs nothing
// per frame beyond the frame itself: consumed bytes are only skipped, and the
// storage is compacted once they outweigh what is left.
class NetBuffer {
 public:
  void Append(std::string_view bytes);
  // The same; bytes that arrive at an empty buffer are taken over, not copied.
  void Append(std::string&& bytes);
  std::string_view View() const { return std::string_view(data_).substr(head_); }
  std::size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }
  void clear();
  // Removes the first n bytes.
  void Consume(std::size_t n);
  // Drops the bytes in front of the first STX (all of them when there is none).
  void DropLeadingNoise();

 private:
  friend std::optional<std::string> TakeFrame(NetBuffer& buffer);

// Whether TakeFrame would take a frame from bytes.
bool FrameWaits(std::string_view bytes);
  std::string data_;
  std::size_t head_ = 0;
  // No ETX stands between the first STX and etxFreeUpTo_ (an index into
  // data_), so the search for one never goes over a byte twice.
  std::size_t etxFreeUpTo_ = 0;
};

// The frame of text, or nothing when text is longer than a frame can hold.
std::optional<std::string> FrameText(std::string_view text);

// Takes the frame that begins at the first STX once it is complete, removing
// it and the bytes in front of it. Nothing when that frame is incomplete or
// there is none; an empty payload comes back as an empty text.
std::optional<std::string> TakeFrame(NetBuffer& buffer);

// Whether TakeFrame would take a frame from bytes.
bool FrameWaits(std::string_view bytes);
