// What the receive buffer costs per byte, beside the floor of one plain memchr
// over the same bytes, measured in the same run.
//   per_byte     time per byte received
//   x_memchr     that time over memchr's time for the same bytes
// Where arrivals are made as the endpoint makes them (a string of its own
// per read), the time to make them is measured apart and taken off: it is
// the read's cost, not the buffer's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "link/Framing.h"
#include "link/Limits.h"

namespace {

constexpr std::size_t kFrameBytes = 16;
// The most the endpoint reads in one call.
constexpr std::size_t kArrivalBytes = 256 << 10;

// A byte value that bytes does not hold, so that memchr has to read them all.
int AbsentByte(const std::string& bytes) {
  bool seen[256] = {};
  for (unsigned char b : bytes) seen[b] = true;
  return static_cast<int>(std::find(std::begin(seen), std::end(seen), false) - std::begin(seen));
}

// Seconds per byte of memchr over all of bytes, over enough passes to last a
// while, in batches of about 64 MiB so that reading the clock costs nothing.
double MemchrSecondsPerByte(const std::string& bytes) {
  const int absent = AbsentByte(bytes);
  const std::size_t batch = std::max<std::size_t>(1, (64u << 20) / bytes.size());
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::size_t passes = 0;
  do {
    for (std::size_t i = 0; i < batch; ++i) {
      benchmark::DoNotOptimize(std::memchr(bytes.data(), absent, bytes.size()));
      benchmark::ClobberMemory();
    }
    passes += batch;
  } while (Clock::now() - start < std::chrono::milliseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds / (static_cast<double>(passes) * static_cast<double>(bytes.size()));
}

// The stream cut into arrivals of arrivalBytes, each made into a string of
// its own as the endpoint's read makes it, then handed to decode.
template <typename Decode>
void InArrivals(std::string_view bytes, std::size_t arrivalBytes, Decode decode) {
  for (std::size_t at = 0; at < bytes.size(); at += arrivalBytes) decode(std::string(bytes.substr(at, arrivalBytes)));
}

// Seconds per byte to make the arrivals alone, measured like the floor.
double ArrivalSecondsPerByte(const std::string& bytes, std::size_t arrivalBytes) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::size_t passes = 0;
  do {
    InArrivals(bytes, arrivalBytes, [](std::string arrival) {
      benchmark::DoNotOptimize(arrival.data());
      benchmark::ClobberMemory();
    });
    ++passes;
  } while (Clock::now() - start < std::chrono::milliseconds(200));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return seconds / (static_cast<double>(passes) * static_cast<double>(bytes.size()));
}

// The bytes a benchmark feeds in, with the floor measured on them; made once
// for all the runs of a benchmark.
struct Input {
  std::string bytes;
  double floorSecondsPerByte = 0;
  double arrivalSecondsPerByte = 0;  // to make arrivals of it, where that is measured
};

// arrivalBytes, when not 0: the size of the arrivals that it is cut into.
template <typename Make>
const Input& Cached(const std::string& name, Make make, std::size_t arrivalBytes = 0) {
  static std::map<std::string, Input> inputs;
  const std::string key = name + " in " + std::to_string(arrivalBytes);
  auto known = inputs.find(key);
  if (known != inputs.end()) return known->second;
  Input& input = inputs[key];
  input.bytes = make();
  input.floorSecondsPerByte = MemchrSecondsPerByte(input.bytes);
  if (arrivalBytes != 0) input.arrivalSecondsPerByte = ArrivalSecondsPerByte(input.bytes, arrivalBytes);
  return input;
}

// size bytes of back-to-back 16-byte frames ending in endByte; when that is
// not ETX, the stream's last byte is its only ETX.
const Input& FrameStream(std::size_t size, char endByte) {
  return Cached("frames " + std::to_string(size) + " " + endByte, [&] {
    std::string frame = FrameText(std::string(kFrameBytes - 4, 'a')).value();
    frame.back() = endByte;
    std::string stream;
    stream.reserve(size);
    while (stream.size() < size) stream += frame;
    stream.back() = ETX;
    return stream;
  });
}

// size bytes of back-to-back frames of the largest payload a frame holds,
// none of its bytes 3, in arrivals of arrivalBytes; the last frame is cut
// short where size ends.
const Input& LargestFrames(std::size_t size, std::size_t arrivalBytes) {
  return Cached(
      "largest frames " + std::to_string(size),
      [&] {
        const std::string frame = FrameText(std::string(kMaxPayload, 'a')).value();
        std::string stream;
        stream.reserve(size);
        while (stream.size() < size) stream.append(frame, 0, std::min(frame.size(), size - stream.size()));
        return stream;
      },
      arrivalBytes);
}

// One frame with a payload of size bytes, none of them 3.
const Input& LargeFrame(std::size_t size) {
  return Cached("frame " + std::to_string(size), [&] { return FrameText(std::string(size, 'a')).value(); });
}

// Times the benchmark's loop as a whole, for the ratio to the floor.
class LoopClock {
 public:
  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

void ReportCost(benchmark::State& state, const LoopClock& loop, const Input& input) {
  const double bytes = static_cast<double>(input.bytes.size()) * static_cast<double>(state.iterations());
  const double looped = loop.Seconds();
  const double seconds = looped - input.arrivalSecondsPerByte * bytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  using benchmark::Counter;
  // A rate counter is divided by the time; inverted, it is the time over its
  // value, here scaled to leave out the making of the arrivals.
  state.counters["per_byte"] = Counter(bytes * looped / seconds, Counter::kIsRate | Counter::kInvert);
  state.counters["x_memchr"] = seconds / (bytes * input.floorSecondsPerByte);
}

// One arrival holding many frames: append it all, take frames until none.
void DecodeOneArrival(benchmark::State& state, char endByte) {
  const Input& stream = FrameStream(static_cast<std::size_t>(state.range(0)), endByte);
  std::size_t frames = 0;
  // One buffer for all the rounds, like the one receive buffer of a connection.
  NetBuffer buffer;
  const LoopClock loop;
  for (auto _ : state) {
    buffer.Append(stream.bytes);
    frames = 0;
    while (std::optional<std::string> payload = TakeFrame(buffer)) {
      benchmark::DoNotOptimize(payload->data());
      ++frames;
    }
  }
  if (frames != stream.bytes.size() / kFrameBytes) state.SkipWithError("frames lost");
  ReportCost(state, loop, stream);
}

void BM_BackToBackFrames(benchmark::State& state) { DecodeOneArrival(state, ETX); }

// Frames whose end byte is not 3, with a single 3 at the very end: each frame
// must not send the end-byte search over the rest of the arrival again.
void BM_FramesWithForeignEndBytes(benchmark::State& state) { DecodeOneArrival(state, 'z'); }

// The largest frames, each arriving alone or in arrivals of 256 KiB (the
// most the endpoint reads in one call), with frames taken after each arrival.
void LargestFrames(benchmark::State& state, std::size_t arrivalBytes) {
  const Input& stream = LargestFrames(static_cast<std::size_t>(state.range(0)), arrivalBytes);
  const std::size_t whole = stream.bytes.size() / (kMaxPayload + kFrameOverhead);
  std::size_t frames = 0;
  NetBuffer buffer;
  const LoopClock loop;
  for (auto _ : state) {
    buffer.clear();
    frames = 0;
    InArrivals(stream.bytes, arrivalBytes, [&](std::string arrival) {
      buffer.Append(std::move(arrival));
      while (std::optional<std::string> payload = TakeFrame(buffer)) {
        benchmark::DoNotOptimize(payload->data());
        ++frames;
      }
    });
  }
  if (frames != whole) state.SkipWithError("frames lost");
  ReportCost(state, loop, stream);
}

void BM_LargestFramesOneAnArrival(benchmark::State& state) { LargestFrames(state, kMaxPayload + kFrameOverhead); }
void BM_LargestFramesIn256KiBArrivals(benchmark::State& state) { LargestFrames(state, kArrivalBytes); }

void BM_MemchrFloor(benchmark::State& state) {
  const Input& stream = FrameStream(static_cast<std::size_t>(state.range(0)), ETX);
  const int absent = AbsentByte(stream.bytes);
  const LoopClock loop;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memchr(stream.bytes.data(), absent, stream.bytes.size()));
    benchmark::ClobberMemory();
  }
  ReportCost(state, loop, stream);
}

// One frame as large as it can be arriving byte by byte, with a try at every
// byte: the bytes already searched for an end byte are not searched again.
void BM_LargeFrameByteByByte(benchmark::State& state) {
  const Input& frame = LargeFrame(static_cast<std::size_t>(state.range(0)));
  const LoopClock loop;
  for (auto _ : state) {
    NetBuffer buffer;
    std::size_t frames = 0;
    for (char byte : frame.bytes) {
      buffer.Append(std::string_view(&byte, 1));
      while (TakeFrame(buffer)) ++frames;
    }
    if (frames != 1) state.SkipWithError("frame lost");
  }
  ReportCost(state, loop, frame);
}

constexpr std::int64_t kKiB = 1 << 10, kMiB = 1 << 20;

BENCHMARK(BM_MemchrFloor)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->UseRealTime();
BENCHMARK(BM_BackToBackFrames)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->UseRealTime();
BENCHMARK(BM_LargestFramesOneAnArrival)->Arg(kMiB)->UseRealTime();
BENCHMARK(BM_LargestFramesIn256KiBArrivals)->Arg(kMiB)->UseRealTime();
BENCHMARK(BM_FramesWithForeignEndBytes)->Arg(kKiB)->Arg(kMiB)->Arg(64 * kMiB)->UseRealTime();
BENCHMARK(BM_LargeFrameByteByByte)->Arg(kKiB)->Arg(16 * kKiB)->Arg(65535)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
