#include "link/Framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/native/FramingCheck.h"
#include "tests/native/ReferenceModels.h"

namespace {


std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

std::string Frame(std::string_view text) { return FrameText(text).value(); }

// n bytes that run through every value, so the markers 2 and 3 turn up too.
std::string Payload(std::size_t n) {
  std::string payload(n, '\0');
  for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<char>(i * 7 + 1);
  return payload;
}

TEST(FrameText, FramesStartLengthPayloadEnd) {
  const struct {
    std::size_t length;
    int high, low;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {255, 0, 255}, {256, 1, 0}, {300, 1, 44}, {65535, 255, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string text = Payload(c.length);
    const std::optional<std::string> frame = FrameText(text);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->substr(0, 3), Bytes({2, c.high, c.low}));
    EXPECT_EQ(frame->substr(3, c.length), text);
    EXPECT_EQ(frame->size(), c.length + 4);
    EXPECT_EQ(frame->back(), '\x03');
    EXPECT_EQ(*frame, model::Frame(text));
  }
  EXPECT_EQ(FrameText(Payload(65536)), std::nullopt) << "too long for the length field";
}

// FrameWaits says, without taking it, what TakeFrame would do.
TEST(FrameWaits, TellsWhetherTakeFrameWouldTakeOne) {
  const struct {
    const char* what;
    std::string bytes;
    bool waits;
  } cases[] = {
      {"nothing", "", false},
      {"a frame", Frame("a"), true},
      {"noise, then a frame", "xy" + Frame("a"), true},
      {"a frame without its end byte", Frame("abc").substr(0, 6), false},
      {"an end byte elsewhere than its own, none after it", Bytes({2, 0, 1}) + "ab", false},
      {"an end byte elsewhere than its own, one after it", Bytes({2, 0, 1}) + "ab" + Bytes({3}), true},
      {"a start byte alone", Bytes({2}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FrameWaits(c.bytes), c.waits);
    NetBuffer buffer;
    buffer.Append(c.bytes);
    EXPECT_EQ(TakeFrame(buffer).has_value(), c.waits);
  }
}

// Runs one call on buffer, loaded two ways: fresh, and behind a frame that was
// already taken out (so the buffer's storage starts with consumed bytes).
template <typename Check>
void InBothBuffers(const std::string& bytes, Check check) {
  for (bool behindAFrame : {false, true}) {
    SCOPED_TRACE(behindAFrame ? "behind a frame" : "fresh");
    NetBuffer buffer;
    if (behindAFrame) {
      buffer.Append(Frame("p"));
      buffer.Append(bytes);
      ASSERT_EQ(TakeFrame(buffer), "p");
    } else {
      buffer.Append(bytes);
    }
    check(buffer);
  }
}

TEST(TakeFrame, KeepsTheBufferUntilTheFrameAtTheFirstStartByteIsComplete) {
  const struct {
    const char* what;
    std::string buffer;
  } cases[] = {
      {"empty", ""},
      {"four bytes, an empty frame", Bytes({2, 0, 0, 3})},
      {"four bytes", Bytes({2, 0, 1, 'x'})},
      {"no start byte", "ab\x03" "cd"},
      {"no end byte, though complete by its length", Bytes({2, 0, 1, 'x', 'y'})},
      {"the only end byte in front of the start byte", Bytes({3, 2, 0, 1, 'x', 'y'})},
      {"start byte next to last, end byte last", Bytes({'a', 'b', 'c', 2, 3})},
      {"start byte last", Bytes({'a', 3, 'b', 'c', 2})},
      {"second length byte missing", Bytes({'a', 'b', 3, 2, 0})},
      {"the only end byte is the high length byte", Bytes({2, 3, 0, 'a', 'b'})},
      {"the only end byte is the low length byte", Bytes({2, 0, 3, 'a', 'b'})},
      {"one byte short", Bytes({2, 0, 2, 3, 'b'})},
      {"one byte short behind noise", "abc" + Frame("hey").substr(0, 6)},
      {"a stray start byte reads the real one as length", "\x02" + Frame("hello")},
      {"300 bytes, one short", Frame(Payload(300)).substr(0, 303)},
      {"65535 bytes, one short", Frame(Payload(65535)).substr(0, 65538)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InBothBuffers(c.buffer, [&](NetBuffer& buffer) {
      EXPECT_EQ(TakeFrame(buffer), std::nullopt);
      EXPECT_EQ(buffer.View(), c.buffer);
      EXPECT_EQ(ClassicUnpack(buffer), "");
      EXPECT_EQ(buffer.View(), c.buffer);
    });
    std::string modelBuffer = c.buffer;
    EXPECT_FALSE(model::UnpackMessage(modelBuffer).removed);
  }
}

TEST(TakeFrame, TakesTheFrameWithEverythingInFrontOfIt) {
  const struct {
    const char* what;
    std::string buffer;
    std::string payload;
    std::string left;
  } cases[] = {
      {"one-byte payload", Frame("x"), "x", ""},
      {"empty payload with a byte behind it", Bytes({2, 0, 0, 3, 'z'}), "", "z"},
      {"two empty frames", Bytes({2, 0, 0, 3, 2, 0, 0, 3}), "", Bytes({2, 0, 0, 3})},
      {"noise in front", "abc" + Frame("x"), "x", ""},
      {"noise in front, bytes behind", "abc" + Frame("x") + "rest", "x", "rest"},
      {"two frames", Frame("one") + Frame("two"), "one", Frame("two")},
      {"markers in the payload", Frame("\x02\x03\x02"), "\x02\x03\x02", ""},
      {"the last byte goes whatever it is", Bytes({2, 0, 2, 3, 'b', 'z'}), Bytes({3, 'b'}), ""},
      {"an end byte behind the frame will do", Bytes({2, 0, 1, 'x', 'y', 3}), "x", Bytes({3})},
      {"the only end byte is the low length byte", Bytes({2, 0, 3, 'a', 'b', 'c', 'z'}), "abc", ""},
      {"the only end byte is the high length byte", Bytes({2, 3, 0}) + std::string(768, 'a') + "z",
       std::string(768, 'a'), ""},
      {"a stray start byte is a start byte", "\x02" + Bytes({0}) + Frame("x"), Bytes({0, 1}),
       Bytes({3})},
      {"300 bytes", Frame(Payload(300)) + "q", Payload(300), "q"},
      {"65535 bytes", Frame(Payload(65535)), Payload(65535), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InBothBuffers(c.buffer, [&](NetBuffer& buffer) {
      EXPECT_EQ(TakeFrame(buffer), c.payload);
      EXPECT_EQ(buffer.View(), c.left);
    });
    InBothBuffers(c.buffer, [&](NetBuffer& buffer) {
      EXPECT_EQ(ClassicUnpack(buffer), c.payload);
      EXPECT_EQ(buffer.View(), c.left);
    });
    std::string modelBuffer = c.buffer;
    const model::Unpacked unpacked = model::UnpackMessage(modelBuffer);
    EXPECT_TRUE(unpacked.removed);
    EXPECT_EQ(unpacked.text, c.payload);
    EXPECT_EQ(modelBuffer, c.left);
  }
}

TEST(TakeFrame, AFrameArrivingByteByByteComesOutWithItsLastByte) {
  const std::string streams[] = {Frame("x"), Frame("he\x03lo"), "\x03\x03" + Frame("abc"),
                                 Frame(Payload(300))};
  for (const std::string& stream : streams) {
    SCOPED_TRACE(Hex(stream.substr(0, 8)));
    NetBuffer buffer;
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
      buffer.Append(stream.substr(i, 1));
      ASSERT_EQ(TakeFrame(buffer), std::nullopt) << "after byte " << i;
      ASSERT_EQ(buffer.View(), stream.substr(0, i + 1));
    }
    buffer.Append(stream.substr(stream.size() - 1));
    EXPECT_TRUE(TakeFrame(buffer).has_value());
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(NetBuffer, DropLeadingNoiseKeepsEverythingFromTheFirstStartByte) {
  const struct {
    std::string bytes, left;
  } cases[] = {{"", ""}, {"abc", ""}, {"\x03\x03", ""}, {"\x02" "abc", "\x02" "abc"},
               {"ab\x02" "c\x02", "\x02" "c\x02"}};
  for (const auto& c : cases) {
    InBothBuffers(c.bytes, [&](NetBuffer& buffer) {
      buffer.DropLeadingNoise();
      EXPECT_EQ(buffer.View(), c.left) << Hex(c.bytes);
    });
  }
}

// Streams of frames and debris, cut into arrivals, from a seeded generator:
// the same cases on every run.
class Streams {
 public:
  explicit Streams(std::uint32_t seed) : rng_(seed) {}

  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Bytes rich in the values that matter to framing.
  std::string Debris(std::size_t n) {
    static const int favourites[] = {2, 2, 2, 3, 3, 0, 1, 255};
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
      bytes += static_cast<char>(Below(2) ? favourites[Below(8)] : Below(256));
    return bytes;
  }

  std::size_t PayloadLength(bool big) {
    static const std::size_t nearEdges[] = {0, 1, 2, 3, 254, 255, 256, 257, 258, 300, 515, 770};
    if (big && Below(4) == 0) return 65535 - Below(3);
    return Below(3) ? Below(12) : nearEdges[Below(12)];
  }

  // Mostly frames, some with a wrong end byte, cut short or with debris
  // between them.
  std::string Stream(bool big) {
    std::string stream;
    const int items = 1 + Below(big ? 4 : 12);
    for (int i = 0; i < items; ++i) {
      switch (Below(8)) {
        case 0:
          stream += Debris(1 + Below(4));
          break;
        case 1:
          stream += static_cast<char>(Below(2) ? 2 : 3);
          break;
        default: {
          std::string frame = model::Frame(Debris(PayloadLength(big)));
          if (Below(6) == 0) frame.back() = static_cast<char>(Below(256));
          if (Below(8) == 0) frame.resize(Below(static_cast<int>(frame.size())));
          stream += frame;
        }
      }
    }
    return stream;
  }

  // Cuts stream into arrivals: single bytes, short pieces or all at once.
  std::vector<std::string> Arrivals(const std::string& stream, bool big) {
    const int maxPiece = big ? 1 + Below(9000) : std::vector<int>{1, 3, 16, 1000}[Below(4)];
    std::vector<std::string> arrivals;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t n = 1 + Below(maxPiece);
      arrivals.push_back(stream.substr(at, n));
      at += n;
    }
    return arrivals;
  }

 private:
  std::mt19937 rng_;
};

// Every call on generated cases is compared with the model, for each way of
// taking frames.
TEST(TakeFrame, AgreesWithTheLiteralModelOnGeneratedStreams) {
  for (Caller caller : {Caller::UntilEmptyText, Caller::UntilNoFrame, Caller::DroppingNoise}) {
    for (std::uint32_t seed = 1; seed <= 1060; ++seed) {
      const bool big = seed > 1000;  // a few with frames of up to 65535 bytes
      Streams streams(seed);
      const std::string stream = streams.Stream(big);
      const std::vector<std::string> arrivals = streams.Arrivals(stream, big);
      const std::vector<std::string_view> views(arrivals.begin(), arrivals.end());
      ASSERT_EQ(FirstDifference(views, caller), std::nullopt)
          << "seed " << seed << ", caller " << static_cast<int>(caller);
    }
  }
}

// Dropping the bytes in front of the first start byte as they arrive changes
// nothing for a caller, with one exception: four bytes 2, 0, 0, 3 behind noise
// make a frame (the buffer is longer than four bytes), alone they do not yet.
// So only an empty payload can come one arrival later.
TEST(NetBuffer, DroppingNoiseOnlyEverDelaysAnEmptyPayload) {
  NetBuffer kept, dropped;
  for (NetBuffer* buffer : {&kept, &dropped}) buffer->Append("a" + Bytes({2, 0, 0, 3}));
  dropped.DropLeadingNoise();
  EXPECT_EQ(TakeFrame(kept), "");
  EXPECT_EQ(TakeFrame(dropped), std::nullopt);
  for (NetBuffer* buffer : {&kept, &dropped}) buffer->Append(Frame("x"));
  EXPECT_EQ(TakeFrame(kept), "x");
  EXPECT_EQ(TakeFrame(dropped), "");
  EXPECT_EQ(TakeFrame(dropped), "x");
}

std::string WithoutNoise(std::string_view bytes) {
  const std::size_t start = bytes.find('\x02');
  return std::string(start == std::string_view::npos ? std::string_view() : bytes.substr(start));
}

// The arrivals of a generated case of small frames.
std::vector<std::string> SmallArrivals(std::uint32_t seed) {
  Streams streams(seed);
  return streams.Arrivals(streams.Stream(false), false);
}

// The module's receive loop: frames until there is none; empty payloads are
// not handed on.
std::vector<std::string> TakeAll(NetBuffer& buffer, bool dropNoise) {
  std::vector<std::string> payloads;
  if (dropNoise) buffer.DropLeadingNoise();
  while (std::optional<std::string> payload = TakeFrame(buffer)) {
    if (!payload->empty()) payloads.push_back(*payload);
    if (dropNoise) buffer.DropLeadingNoise();
  }
  return payloads;
}

TEST(NetBuffer, DroppingNoiseKeepsThePayloadsOfEachArrival) {
  for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
    const std::vector<std::string> arrivals = SmallArrivals(seed);
    NetBuffer kept, dropped;
    for (std::size_t a = 0; a < arrivals.size(); ++a) {
      kept.Append(arrivals[a]);
      dropped.Append(arrivals[a]);
      ASSERT_EQ(TakeAll(dropped, true), TakeAll(kept, false)) << "seed " << seed << ", arrival " << a;
      // Apart from the noise, the same bytes wait, or the one empty frame
      // that cannot be taken yet.
      const std::string keptLeft = WithoutNoise(kept.View());
      if (dropped.View() != keptLeft) {
        ASSERT_EQ(keptLeft, "") << "seed " << seed << ", arrival " << a;
        ASSERT_EQ(dropped.View(), Bytes({2, 0, 0, 3})) << "seed " << seed << ", arrival " << a;
      }
    }
  }
}

}  // namespace
