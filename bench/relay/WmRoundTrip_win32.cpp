// WmRoundTrip.exe HWND COUNT
//
// Times COUNT cross-process WM_GETTEXT round trips to the window HWND, after a
// warm-up, the way the module asks the host's mailbox (SendMessageTimeoutA,
// SMTO_NORMAL, a second at most). Aimed at the module's AppComm while the
// module is idle, the box is empty and each call costs one round trip and
// nothing else. Prints one line: "n=… p50_us=… p99_us=… mean_us=…".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/relay/Stats.h"

namespace {
constexpr int kWarmUp = 200;
constexpr WPARAM kQueryChars = 32767;
constexpr UINT kTimeoutMs = 1000;
}  // namespace

int main(int argc, char** argv) {
  const int count = argc == 3 ? std::atoi(argv[2]) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: WmRoundTrip.exe HWND COUNT\n");
    return 2;
  }
  const HWND target = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtol(argv[1], nullptr, 10)));
  if (!IsWindow(target)) {
    std::fprintf(stderr, "WmRoundTrip: %s is no window\n", argv[1]);
    return 1;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<char> buffer(kQueryChars);
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  for (int i = -kWarmUp; i < count; ++i) {
    LARGE_INTEGER start, end;
    DWORD_PTR copied = 0;
    QueryPerformanceCounter(&start);
    const LRESULT answered = SendMessageTimeoutA(target, WM_GETTEXT, kQueryChars,
                                                 reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL,
                                                 kTimeoutMs, &copied);
    QueryPerformanceCounter(&end);
    if (!answered || copied != 0) {
      std::fprintf(stderr, "WmRoundTrip: call %d %s\n", i, answered ? "found text" : "failed");
      return 1;
    }
    if (i >= 0)
      samples.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 /
                        static_cast<double>(frequency.QuadPart));
  }
  std::printf("%s\n", SummaryLine(Summarize(samples)).c_str());
  return 0;
}
