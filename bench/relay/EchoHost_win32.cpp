// EchoHost.exe TAVENO_EXE
// EchoHost.exe --bare BARE_MODULE_EXE
//
// Plays the host application for the relay benchmark: it gives Taveno a
// mailbox, starts it with /Mod and writes every command that arrives straight
// back into the text box whose handle stands before the "|", which is
// AppComm for Taveno's texts, so a logged-in client gets each of its commands
// back. With --bare it starts BareModule.exe instead, with the mailbox's
// handle as its argument, to time the start of a program that does no more
// than register.
//
// Standard output: "registered <AppComm handle> <mailbox handle> <start us>"
// once the module has sent "Register", the last figure being the time from
// just before its process was made until then; "ended <exit code>" when it
// has ended.
// Standard input: the line "quit", or the end of input, makes the host write
// "AppClose" and wait for Taveno to end; Taveno is killed when it does not.
// Taveno runs in a job that dies with this process, so it never outlives it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "settings/Init.h"
#include "settings/Settings.h"
#include "windows/OwnedWindow_win32.h"

namespace {

constexpr char kClassName[] = "TavenoBenchEchoHost";
constexpr int kMailboxId = 1;
constexpr UINT kQuit = WM_APP + 1;          // from the stdin reader
constexpr UINT kTavenoEnded = WM_APP + 2;   // from the process watcher
constexpr UINT_PTR kRegisterTimer = 1;
constexpr UINT kRegisterWaitMs = 20'000;
constexpr UINT kSendTimeoutMs = 1000;
constexpr DWORD kEndWaitMs = 5'000;

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

int Decimal(HWND window) { return static_cast<int>(reinterpret_cast<INT_PTR>(window)); }

class EchoHost {
 public:
  explicit EchoHost(HINSTANCE instance) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = OwnedWindowProc<EchoHost, &EchoHost::OnMessage>;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExA(&windowClass);
    window_ = CreateWindowExA(0, kClassName, "Echo host", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr,
                              instance, this);
    mailbox_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, window_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMailboxId)), instance, nullptr);
    SendMessageA(mailbox_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  }
  ~EchoHost() {
    if (window_) DestroyWindow(window_);
  }
  EchoHost(const EchoHost&) = delete;
  EchoHost& operator=(const EchoHost&) = delete;

  // Publishes the mailbox, starts Taveno and serves it until the end; the
  // process's exit code.
  int Run(const std::string& exe, bool bare) {
    if (!mailbox_) return Fail("could not create the mailbox window");
    if (!bare && !PublishMailbox()) return Fail("could not write AppCommPort into Module.ini");
    QueryPerformanceCounter(&started_);
    if (!StartTaveno(exe, bare ? std::to_string(Decimal(mailbox_)) : "/Mod")) return Fail("could not start Taveno");
    SetTimer(window_, kRegisterTimer, kRegisterWaitMs, nullptr);
    // Waiting in GetMessage, as the module does, so both ends of the mailbox
    // answer window messages the same way; the helper threads post to it.
    if (!StartHelpers()) {
      TerminateProcess(process_.Get(), 1);
      return Fail("could not start the helper threads");
    }
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return exitCode_;
  }

 private:
  static int Fail(const char* what) {
    std::fprintf(stderr, "EchoHost: %s (error %lu)\n", what, GetLastError());
    return 1;
  }

  // Written directly, not through WriteIni, so that a failure shows.
  bool PublishMailbox() {
    InitPaths();
    const std::string handle = std::to_string(Decimal(mailbox_));
    return WritePrivateProfileStringA(kModuleIniSection, kAppCommPortKey, handle.c_str(),
                                      ModuleIniFilePath().c_str()) != 0;
  }

  bool StartTaveno(const std::string& exe, const std::string& argument) {
    job_ = Handle(CreateJobObjectA(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job_ || !SetInformationJobObject(job_.Get(), JobObjectExtendedLimitInformation, &limits,
                                          sizeof limits))
      return false;
    std::string commandLine = "\"" + exe + "\" " + argument;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Suspended until it is in the job, so not even its start can escape it.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &info))
      return false;
    process_ = Handle(info.hProcess);
    Handle thread(info.hThread);
    if (!AssignProcessToJobObject(job_.Get(), process_.Get()) || ResumeThread(thread.Get()) == DWORD(-1)) {
      TerminateProcess(process_.Get(), 1);
      return false;
    }
    return true;
  }

  // The helper threads get copies of what they use, since they may outlive
  // this object by a moment; they end with the process.
  struct Watch {
    HWND window;
    Handle process;
  };

  static bool StartThread(LPTHREAD_START_ROUTINE routine, void* parameter) {
    Handle thread(CreateThread(nullptr, 0, routine, parameter, 0, nullptr));
    return static_cast<bool>(thread);
  }

  bool StartHelpers() {
    if (!StartThread(ReadStdin, window_)) return false;
    HANDLE process = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), process_.Get(), GetCurrentProcess(), &process, SYNCHRONIZE,
                         FALSE, 0))
      return false;
    auto watch = std::make_unique<Watch>(Watch{window_, Handle(process)});
    if (!StartThread(WatchTaveno, watch.get())) return false;
    watch.release();  // the thread owns it now
    return true;
  }

  static DWORD WINAPI ReadStdin(void* window) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string line;
    char c;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "quit" || line == "quit\r") break;
      line.clear();
    }
    PostMessageA(static_cast<HWND>(window), kQuit, 0, 0);
    return 0;
  }

  static DWORD WINAPI WatchTaveno(void* parameter) {
    const std::unique_ptr<Watch> watch(static_cast<Watch*>(parameter));
    WaitForSingleObject(watch->process.Get(), INFINITE);
    PostMessageA(watch->window, kTavenoEnded, 0, 0);
    return 0;
  }

  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == kMailboxId && HIWORD(wParam) == EN_CHANGE) OnMailboxChange();
        return 0;
      case WM_TIMER:
        if (wParam == kRegisterTimer) OnNoRegister();
        return 0;
      case kQuit:
        EndTaveno();
        return 0;
      case kTavenoEnded:
        OnTavenoEnded();
        return 0;
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  // "<AppComm handle>|<command>": "Register" is noted, every other command
  // goes back into AppComm at once, from inside the module's own WM_SETTEXT.
  void OnMailboxChange() {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(mailbox_)), '\0');
    if (text.empty()) return;
    const int copied = GetWindowTextA(mailbox_, text.data(), static_cast<int>(text.size() + 1));
    text.resize(static_cast<std::size_t>(copied));
    SetWindowTextA(mailbox_, "");
    const std::size_t bar = text.find('|');
    if (bar == std::string::npos) return;
    const HWND from = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::strtol(text.c_str(), nullptr, 10)));
    const char* command = text.c_str() + bar + 1;
    if (std::string_view(command) == "Register") {
      LARGE_INTEGER now, frequency;
      QueryPerformanceCounter(&now);
      QueryPerformanceFrequency(&frequency);
      const double startUs = static_cast<double>(now.QuadPart - started_.QuadPart) * 1e6 /
                             static_cast<double>(frequency.QuadPart);
      appComm_ = from;
      KillTimer(window_, kRegisterTimer);
      std::printf("registered %d %d %.0f\n", Decimal(from), Decimal(mailbox_), startUs);
      std::fflush(stdout);
      return;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(from, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(command), SMTO_NORMAL, kSendTimeoutMs,
                        &ignored);
  }

  void OnNoRegister() {
    KillTimer(window_, kRegisterTimer);
    std::fprintf(stderr, "EchoHost: no \"Register\" from Taveno within %u ms\n", kRegisterWaitMs);
    EndTaveno();
  }

  void OnTavenoEnded() {
    DWORD code = 1;
    GetExitCodeProcess(process_.Get(), &code);
    std::printf("ended %d\n", static_cast<int>(code));
    std::fflush(stdout);
    if (!ending_) exitCode_ = 1;  // it ended by itself
    PostQuitMessage(exitCode_);
  }

  // "AppClose" when Taveno has registered; a Taveno that does not end in time
  // is killed, and the watcher's notice ends the host.
  void EndTaveno() {
    if (ending_) return;
    ending_ = true;
    DWORD_PTR ignored = 0;
    const bool asked = appComm_ && SendMessageTimeoutA(appComm_, WM_SETTEXT, 0,
                                                      reinterpret_cast<LPARAM>("AppClose"), SMTO_NORMAL,
                                                      kSendTimeoutMs, &ignored);
    if (asked && WaitForSingleObject(process_.Get(), kEndWaitMs) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "EchoHost: %s; killing Taveno\n",
                 asked ? "Taveno did not end on \"AppClose\"" : "no AppComm to send \"AppClose\" to");
    TerminateProcess(process_.Get(), 1);
    exitCode_ = 1;
  }

  HWND window_ = nullptr;
  HWND mailbox_ = nullptr;
  HWND appComm_ = nullptr;
  LARGE_INTEGER started_ = {};
  Handle job_;
  Handle process_;
  bool ending_ = false;
  int exitCode_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool bare = argc == 3 && std::string_view(argv[1]) == "--bare";
  if (argc != 2 && !bare) {
    std::fprintf(stderr, "usage: EchoHost.exe TAVENO_EXE | --bare BARE_MODULE_EXE\n");
    return 2;
  }
  EchoHost host(GetModuleHandleA(nullptr));
  return host.Run(argv[argc - 1], bare);
}
