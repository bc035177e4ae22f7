// WmRoundTrip.exe query HWND COUNT
// WmRoundTrip.exe exchange HWND COUNT SIZE
//
// Times COUNT cross-process window-message round trips, after a warm-up, sent
// the way the module sends to the host's mailbox (SendMessageTimeoutA,
// SMTO_NORMAL, a second at most). Prints one line:
// "n=… p50_us=… p99_us=… mean_us=…".
//
// query: a WM_GETTEXT to HWND, which must be empty, such as the module's idle
// AppComm: the bare round trip.
// exchange: HWND is the echo host's mailbox. Each call writes
// "<own window>|<text of SIZE bytes>" into it, and the echo host writes the
// text back into this program's own window while the call still waits, as it
// does to the module. That window is the least a receiver can be: it keeps
// the text it is given, and its owner takes it. One call is the relay's two
// WM_SETTEXTs with all the work of the host's mailbox, and nothing of the
// module's own.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/relay/MixedText.h"
#include "bench/relay/Stats.h"

namespace {

constexpr int kWarmUp = 200;
constexpr WPARAM kQueryChars = 32767;
constexpr UINT kTimeoutMs = 1000;

// A hidden window that keeps the text it is given, for its owner to take.
class OwnBox {
 public:
  explicit OwnBox(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "TavenoBenchOwnBox";
    RegisterClassExA(&windowClass);
    box_ = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           instance, this);
  }
  ~OwnBox() {
    if (box_) DestroyWindow(box_);
  }
  OwnBox(const OwnBox&) = delete;
  OwnBox& operator=(const OwnBox&) = delete;

  HWND Box() const { return box_; }
  // The text taken out since the last call.
  std::string Take() { return std::move(taken_); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<OwnBox*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message == WM_SETTEXT && lParam) {
      self->taken_ = reinterpret_cast<const char*>(lParam);
      return TRUE;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  HWND box_ = nullptr;
  std::string taken_;
};

bool Query(HWND window, std::vector<char>& buffer) {
  DWORD_PTR copied = 0;
  return SendMessageTimeoutA(window, WM_GETTEXT, kQueryChars, reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_NORMAL, kTimeoutMs, &copied) &&
         copied == 0;
}

bool Exchange(HWND window, OwnBox& own, const std::string& mailboxText, const std::string& text) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(mailboxText.c_str()), SMTO_NORMAL,
                             kTimeoutMs, &ignored) &&
         own.Take() == text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc >= 4 ? argv[1] : "";
  const int count = argc >= 4 ? std::atoi(argv[3]) : 0;
  const int size = argc == 5 ? std::atoi(argv[4]) : 0;
  if (!((mode == "query" && argc == 4) || (mode == "exchange" && argc == 5 && size > 0)) || count <= 0) {
    std::fprintf(stderr, "usage: WmRoundTrip.exe query HWND COUNT | exchange HWND COUNT SIZE\n");
    return 2;
  }
  const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtol(argv[2], nullptr, 10)));
  if (!IsWindow(window)) {
    std::fprintf(stderr, "WmRoundTrip: %s is no window\n", argv[2]);
    return 1;
  }
  OwnBox own(GetModuleHandleA(nullptr));
  const std::string text = MixedText(static_cast<std::size_t>(size));
  const std::string mailboxText = std::to_string(static_cast<int>(reinterpret_cast<INT_PTR>(own.Box()))) + "|" + text;
  std::vector<char> buffer(kQueryChars);

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(count));
  const int warmUp = std::min(kWarmUp, count);
  for (int i = -warmUp; i < count; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const bool done = mode == "query" ? Query(window, buffer) : Exchange(window, own, mailboxText, text);
    QueryPerformanceCounter(&end);
    if (!done) {
      std::fprintf(stderr, "WmRoundTrip: call %d %s\n", i,
                   mode == "query" ? "failed or found text" : "failed or got no echo");
      return 1;
    }
    if (i >= 0)
      samples.push_back(static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 /
                        static_cast<double>(frequency.QuadPart));
  }
  std::printf("%s\n", SummaryLine(Summarize(samples)).c_str());
  return 0;
}
