#include "link/Framing.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "link/Limits.h"

void NetBuffer::Append(std::string_view bytes) {
  // Compact only when the consumed part outweighs what is left, so each byte
  // is moved a bounded number of times.
  if (head_ > 0 && head_ >= data_.size() - head_) {
    data_.erase(0, head_);
    etxFreeUpTo_ = etxFreeUpTo_ > head_ ? etxFreeUpTo_ - head_ : 0;
    head_ = 0;
  }
  data_.append(bytes);
}

void NetBuffer::Append(std::string&& bytes) {
  if (!empty()) {
    Append(std::string_view(bytes));
    return;
  }
  data_ = std::move(bytes);
  head_ = 0;
  etxFreeUpTo_ = 0;
}

void NetBuffer::clear() {
  data_.clear();
  head_ = 0;
  etxFreeUpTo_ = 0;
}

void NetBuffer::Consume(std::size_t n) {
  head_ += n;
  if (head_ >= data_.size()) clear();
}

void NetBuffer::DropLeadingNoise() {
  const std::string_view rest = View();
  const std::size_t start = rest.find(STX);
  Consume(start == std::string_view::npos ? rest.size() : start);
}

std::optional<std::string> FrameText(std::string_view text) {
  if (text.size() > kMaxPayload) return std::nullopt;
  std::string frame;
  frame.reserve(text.size() + kFrameOverhead);
  frame.push_back(STX);
  frame.push_back(static_cast<char>(text.size() >> 8));
  frame.push_back(static_cast<char>(text.size() & 0xFF));
  frame.append(text);
  frame.push_back(ETX);
  return frame;
}

namespace {

// Where the frame at the first STX of bytes starts and where its end byte
// should be, once all of it is there; the end byte itself is not checked.
struct FrameSpan {
  std::size_t start;
  std::size_t end;
};

std::optional<FrameSpan> CompleteSpan(std::string_view bytes) {
  if (bytes.size() <= 4) return std::nullopt;
  const std::size_t s = bytes.find(STX);
  if (s == std::string_view::npos) return std::nullopt;
  if (bytes.size() < s + 3) return std::nullopt;  // the second length byte is missing
  const std::size_t length = static_cast<unsigned char>(bytes[s + 1]) * 256u +
                             static_cast<unsigned char>(bytes[s + 2]);
  const std::size_t end = s + length + 3;
  if (bytes.size() <= end) return std::nullopt;
  return FrameSpan{s, end};
}

}  // namespace

bool FrameWaits(std::string_view bytes) {
  const std::optional<FrameSpan> span = CompleteSpan(bytes);
  return span && (bytes[span->end] == ETX || bytes.find(ETX, span->start + 1) != std::string_view::npos);
}

std::optional<std::string> TakeFrame(NetBuffer& buffer) {
  const std::string_view bytes = buffer.View();
  const std::optional<FrameSpan> span = CompleteSpan(bytes);
  if (!span) return std::nullopt;
  const std::size_t s = span->start;
  const std::size_t end = span->end;
  const std::size_t length = end - s - 3;

  // Beyond its length, a frame needs an end byte somewhere after its start
  // byte. Mostly its own last byte is one, and nothing has to be searched.
  // Otherwise the search goes on where the last one stopped, whether it found
  // one or not: a run of frames with other last bytes does not make it go
  // over the same bytes twice.
  if (bytes[end] != ETX) {
    const std::size_t searchFrom = std::max(buffer.head_ + s + 1, buffer.etxFreeUpTo_);
    const void* etx = searchFrom < buffer.data_.size()
                          ? std::memchr(buffer.data_.data() + searchFrom, ETX, buffer.data_.size() - searchFrom)
                          : nullptr;
    if (etx == nullptr) {
      buffer.etxFreeUpTo_ = buffer.data_.size();
      return std::nullopt;
    }
    buffer.etxFreeUpTo_ = static_cast<std::size_t>(static_cast<const char*>(etx) - buffer.data_.data());
  }

  std::string payload(bytes.substr(s + 3, length));
  buffer.Consume(end + 1);
  return payload;
}

