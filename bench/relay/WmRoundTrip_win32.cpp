// WmRoundTrip.exe MAILBOX_HWND
//
// Times cross-process window-message round trips to the echo host's mailbox,
// sent the way the module sends to it (SendMessageTimeoutA, SMTO_NORMAL, a
// second at most), on request, so that the driver can take turns between
// these and the relay's own figures. Each line on standard input asks for
// one series and is answered by one line, "us <time> <time> ...", or "failed
// <why>":
//
// "query COUNT": WM_GETTEXT to the mailbox, which must be empty, as the
// module asks before it writes: the bare round trip.
// "exchange COUNT SIZE": each call writes "<own window>|<text of SIZE
// bytes>" into the mailbox, and the echo host writes the text back into this
// program's own window while the call still waits, as it does to the module.
// That window is the least a receiver can be: it keeps the text it is given.
// One call is the relay's two WM_SETTEXTs with all the work of the host's
// mailbox, and nothing of the module's own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench/relay/MixedText.h"
#include "windows/OwnedWindow_win32.h"

namespace {

constexpr WPARAM kQueryChars = 32767;
constexpr UINT kTimeoutMs = 1000;

// A hidden window that keeps the text it is given, for its owner to take.
class OwnBox {
 public:
  explicit OwnBox(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = OwnedWindowProc<OwnBox, &OwnBox::OnMessage>;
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
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && lParam) {
      taken_ = reinterpret_cast<const char*>(lParam);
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

// One series as asked for by line; its answer line.
std::string Serve(HWND mailbox, OwnBox& own, const char* line) {
  char mode[16] = {};
  int count = 0, size = 0;
  const int fields = std::sscanf(line, "%15s %d %d", mode, &count, &size);
  const std::string_view what = mode;
  if (!((what == "query" && fields == 2) || (what == "exchange" && fields == 3 && size > 0)) || count <= 0)
    return "failed: not understood";
  const std::string text = what == "exchange" ? MixedText(static_cast<std::size_t>(size)) : std::string();
  const std::string mailboxText =
      std::to_string(static_cast<int>(reinterpret_cast<INT_PTR>(own.Box()))) + "|" + text;
  std::vector<char> buffer(kQueryChars);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  std::string answer = "us";
  for (int i = 0; i < count; ++i) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const bool done = what == "query" ? Query(mailbox, buffer) : Exchange(mailbox, own, mailboxText, text);
    QueryPerformanceCounter(&end);
    if (!done) return what == "query" ? "failed: no answer or the mailbox held text" : "failed: no echo";
    char sample[32];
    std::snprintf(sample, sizeof sample, " %.1f",
                  static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart));
    answer += sample;
  }
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: WmRoundTrip.exe MAILBOX_HWND\n");
    return 2;
  }
  const HWND mailbox = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtol(argv[1], nullptr, 10)));
  if (!IsWindow(mailbox)) {
    std::fprintf(stderr, "WmRoundTrip: %s is no window\n", argv[1]);
    return 1;
  }
  OwnBox own(GetModuleHandleA(nullptr));
  char line[64];
  while (std::fgets(line, sizeof line, stdin)) {
    std::printf("%s\n", Serve(mailbox, own, line).c_str());
    std::fflush(stdout);
  }
  return 0;
}
