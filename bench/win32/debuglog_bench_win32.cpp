// Cost of one line in the debug window at a growing log and at a full one,
// where every line makes a cut at the bottom or comes near one.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/DebugLogText.h"
#include "ui/DebugWindow_win32.h"

namespace {

constexpr std::size_t kEntryBytes = 64;

double NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

std::string Line(int i) {
  std::string line = "NW>status|playing|Some Artist - Some Title|" + std::to_string(i) + "|";
  line.resize(kEntryBytes - 2, '.');
  return line;
}

// Whole lines of kEntryBytes, newest first, up to size bytes.
std::string Log(std::size_t size) {
  std::string log;
  for (int i = 0; log.size() + kEntryBytes <= size; ++i) log += Line(i) + "\r\n";
  return log;
}

struct Figures {
  double meanUs;
  double maxUs;
};

Figures TimeLines(DebugWindow& debug, int lines, bool paint) {
  double total = 0;
  double most = 0;
  for (int i = 0; i < lines; ++i) {
    const std::string line = Line(i);
    const double start = NowUs();
    debug.ShowDebugMessage(line);
    if (paint) UpdateWindow(GetWindow(debug.Handle(), GW_CHILD));
    const double took = NowUs() - start;
    total += took;
    most = std::max(most, took);
  }
  return {total / lines, most};
}

}  // namespace

int main() {
  DebugWindow debug;
  double start = NowUs();
  debug.ShowDebugMessage(Line(0));
  std::printf("first line, which creates the window: %.0f us\n", NowUs() - start);
  const HWND box = GetWindow(debug.Handle(), GW_CHILD);

  std::printf("lines of %zu bytes; the log is cut past %zu KiB down to %zu KiB\n", kEntryBytes,
              kDebugLogMaxBytes >> 10, kDebugLogTrimmedBytes >> 10);
  std::printf("%-16s %6s %10s %6s %10s %16s\n", "log before", "lines", "us/line", "ratio", "max us",
              "with paint us");
  double floor = 0;
  for (const int quarter : {0, 1, 2, 3, 4}) {
    const bool full = quarter == 4;
    const std::size_t size = kDebugLogMaxBytes / 4 * quarter;
    // Below the maximum the lines must not reach the next quarter; at the
    // maximum they run through several cuts.
    const int lines = full ? 3000 : 200;
    const std::string log = Log(size);
    SetWindowTextA(box, log.c_str());
    const Figures call = TimeLines(debug, lines, false);
    SetWindowTextA(box, log.c_str());
    const Figures painted = TimeLines(debug, 100, true);
    if (quarter == 0) floor = call.meanUs;
    const std::string label =
        full ? "full (" + std::to_string(size >> 10) + " KiB)" : std::to_string(size >> 10) + " KiB";
    std::printf("%-16s %6d %10.1f %6.2f %10.0f %16.0f\n", label.c_str(), lines, call.meanUs,
                call.meanUs / floor, call.maxUs, painted.meanUs);
  }

  // For comparison: the same line by setting the whole text again.
  const std::string log = Log(kDebugLogMaxBytes);
  SetWindowTextA(box, log.c_str());
  const int rewrites = 10;
  start = NowUs();
  for (int i = 0; i < rewrites; ++i) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(box)), '\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextA(box, text.data(), static_cast<int>(text.size() + 1))));
    SetWindowTextA(box, (Line(i) + "\r\n" + text).c_str());
  }
  const double rewriteUs = (NowUs() - start) / rewrites;
  std::printf("setting the whole text of a full log instead: %.0f us per line (%.0f x the empty log)\n",
              rewriteUs, rewriteUs / floor);
  return 0;
}
