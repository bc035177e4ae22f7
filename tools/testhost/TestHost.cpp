// TestHost.exe: plays the host application for the end-to-end tests. It owns
// a mailbox (a single-line edit in a top-level window of its own), starts
// Taveno.exe on command, and reports every text the module writes into the
// mailbox, emptying it again as the host application does.
//
// It is steered through line commands on stdin. Each command is answered by
// exactly one line on stdout, "ok ..." or "err <reason>", in the order the
// commands came; events are lines beginning with "ev" and may come between
// the answers. Texts cross as hex, two digits a byte, with "-" for the empty
// text, so every byte from 1 to 255 arrives exactly. Handles and numbers are
// decimal.
//
// First line after start: "ready <mailbox edit> <mailbox window> <own pid>".
//
// Commands (<n> numbers the modules started, from 1):
//   ini [hex]             writes AppCommPort in Module.ini (section Einstellungen)
//                         of the module folder: the mailbox's handle, or the text
//   start hexargs [hexpath]  starts Taveno.exe (default: beside TestHost.exe)
//                         with the argument text ("-": none) -> "ok <n> <pid>"
//   status n              "ok running" or "ok exited <code>"
//   kill n                ends module n (TerminateProcess) and waits for it
//   appcomm [hwnd]        sets the AppComm handle to write to; without a value
//                         answers the one in use (learnt from the mailbox's texts)
//   send hex              WM_SETTEXT of the text into AppComm, SendMessageTimeoutA,
//                         SMTO_NORMAL, 5000 ms -> "ok <result> <last error>"
//   settext hwnd hex      the same into any window
//   gettext hwnd          WM_GETTEXT from any window -> "ok <hex>"
//   empty on|off          whether each text in the mailbox is taken out (default on)
//   fill hex              sets the mailbox's text itself; not reported as mail
//   mailbox               the mailbox's text now -> "ok <hex>"
//   echo on|off           writes the command of each "<hwnd>|<command>" mail
//                         back into AppComm, right after the mail was taken
//   sleep ms              answers, then the UI thread sleeps ms without pumping
//                         messages; "ev awake" when it goes on
//   destroy               destroys the mailbox window
//   deadhandle            "ok <hwnd>": the handle of a window made and destroyed
//   windows n hexcaption hexclass  top-level windows of module n with that caption
//                         and class ("*": any) -> "ok" and " <hwnd>:<visible 0|1>" each
//   children hwnd         "ok" and " <hwnd>:<hexclass>" for each window below hwnd
//   close hwnd            posts WM_CLOSE to the window
//   command hwnd id       posts WM_COMMAND with id to the window, as a menu item does
//   memory n              "ok <working set> <peak working set>", in bytes
//   quit                  ends the modules still running, answers, exits; the end
//                         of stdin does the same without the answer
//
// Events:
//   ev mail hex           a text arrived in the mailbox
//   ev query              another process asked the mailbox for its text
//   ev exit n code        module n has ended
//   ev awake              a sleep is over
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Init.h"
#include "settings/Settings.h"
#include "tools/testhost/HexText.h"
#include "windows/OwnedWindow_win32.h"

namespace {

constexpr UINT kLineMessage = WM_APP + 1;  // lParam: a std::string* from the reader thread
constexpr UINT kEndOfInput = WM_APP + 2;
constexpr UINT kEchoMessage = WM_APP + 3;  // lParam: a std::string* to write into AppComm
constexpr UINT kSendTimeoutMs = 5000;
constexpr char kControlClass[] = "TestHostControl";
constexpr char kMailboxClass[] = "TestHostMailbox";

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~UniqueHandle() {
    if (handle_) CloseHandle(handle_);
  }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::optional<long long> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end) return std::nullopt;
  return value;
}

HWND ToHwnd(long long value) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(value)); }
long long FromHwnd(HWND hwnd) { return static_cast<long long>(reinterpret_cast<INT_PTR>(hwnd)); }

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string file(path, length);
  return file.substr(0, file.find_last_of('\\'));
}

std::string TextOf(HWND window) {
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)), '\0');
  const int copied = GetWindowTextA(window, text.data(), static_cast<int>(text.size() + 1));
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return text;
}

// Reads stdin on a thread of its own and hands each line to the UI thread.
DWORD WINAPI ReadInput(void* control) {
  const HWND window = static_cast<HWND>(control);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string pending;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    pending.append(chunk, got);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      auto* line = new std::string(pending, 0, end);
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (!PostMessageA(window, kLineMessage, 0, reinterpret_cast<LPARAM>(line))) delete line;
    }
  }
  PostMessageA(window, kEndOfInput, 0, 0);
  return 0;
}

struct Module {
  UniqueHandle process;
  DWORD pid = 0;
  bool running = true;
  DWORD exitCode = 0;
};

class TestHost {
 public:
  explicit TestHost(HINSTANCE instance) : instance_(instance) {}
  ~TestHost() {
    if (frame_) DestroyWindow(frame_);
    if (control_) DestroyWindow(control_);
  }
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  int Run() {
    if (!CreateWindows()) return 1;
    reader_ = UniqueHandle(CreateThread(nullptr, 0, ReadInput, control_, 0, nullptr));
    Emit("ready " + std::to_string(FromHwnd(edit_)) + " " + std::to_string(FromHwnd(frame_)) + " " +
         std::to_string(GetCurrentProcessId()));
    for (;;) {
      std::vector<HANDLE> waits;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < modules_.size() && waits.size() < MAXIMUM_WAIT_OBJECTS - 1; ++i)
        if (modules_[i].running) {
          waits.push_back(modules_[i].process.get());
          index.push_back(i);
        }
      const DWORD woken = MsgWaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                                    INFINITE, QS_ALLINPUT);
      if (woken < WAIT_OBJECT_0 + waits.size()) {
        ReportExit(index[woken - WAIT_OBJECT_0]);
        continue;
      }
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return 0;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    }
  }

 private:
  bool CreateWindows() {
    WNDCLASSA control = {};
    control.lpfnWndProc = OwnedWindowProc<TestHost, &TestHost::OnControlMessage>;
    control.hInstance = instance_;
    control.lpszClassName = kControlClass;
    WNDCLASSA mailbox = control;
    mailbox.lpfnWndProc = OwnedWindowProc<TestHost, &TestHost::OnFrameMessage>;
    mailbox.lpszClassName = kMailboxClass;
    if (!RegisterClassA(&control) || !RegisterClassA(&mailbox)) return false;

    control_ = CreateWindowExA(0, kControlClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, this);
    frame_ = CreateWindowExA(0, kMailboxClass, "TestHost mailbox", WS_OVERLAPPEDWINDOW, 0, 0, 300, 80,
                             nullptr, nullptr, instance_, this);
    if (!control_ || !frame_) return false;
    edit_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 280, 24, frame_,
                            nullptr, instance_, nullptr);
    return edit_ && SetWindowSubclass(edit_, EditProc, 1, reinterpret_cast<DWORD_PTR>(this));
  }

  LRESULT OnControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case kLineMessage: {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
        OnLine(*line);
        return 0;
      }
      case kEchoMessage: {
        std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
        DWORD_PTR ignored = 0;
        SendMessageTimeoutA(appComm_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text->c_str()), SMTO_NORMAL,
                            kSendTimeoutMs, &ignored);
        return 0;
      }
      case kEndOfInput:
        Quit();
        return 0;
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  LRESULT OnFrameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && reinterpret_cast<HWND>(lParam) == edit_) {
      OnMailboxChange();
      return 0;
    }
    if (message == WM_NCDESTROY) {
      frame_ = nullptr;
      edit_ = nullptr;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR data) {
    auto* self = reinterpret_cast<TestHost*>(data);
    // Own reads happen inside the module's sent WM_SETTEXT too, so the flag,
    // not InSendMessage alone, tells them apart.
    if (message == WM_GETTEXT && InSendMessage() && !self->readingOwn_) self->Emit("ev query");
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, EditProc, 1);
    return DefSubclassProc(window, message, wParam, lParam);
  }

  void OnMailboxChange() {
    if (settingOwn_) return;
    readingOwn_ = true;
    const std::string text = TextOf(edit_);
    readingOwn_ = false;
    if (text.empty()) return;
    Emit("ev mail " + Hex(text));
    const std::size_t bar = text.find('|');
    if (bar != std::string::npos)
      if (auto handle = Number(text.substr(0, bar))) appComm_ = ToHwnd(*handle);
    if (emptying_) SetOwnText("");
    if (echo_ && bar != std::string::npos)
      PostMessageA(control_, kEchoMessage, 0, reinterpret_cast<LPARAM>(new std::string(text.substr(bar + 1))));
  }

  void SetOwnText(const std::string& text) {
    settingOwn_ = true;
    SetWindowTextA(edit_, text.c_str());
    settingOwn_ = false;
  }

  void ReportExit(std::size_t i) {
    Module& module = modules_[i];
    module.running = false;
    GetExitCodeProcess(module.process.get(), &module.exitCode);
    Emit("ev exit " + std::to_string(i + 1) + " " + std::to_string(module.exitCode));
  }

  void Quit() {
    for (std::size_t i = 0; i < modules_.size(); ++i)
      if (modules_[i].running) {
        TerminateProcess(modules_[i].process.get(), 1);
        WaitForSingleObject(modules_[i].process.get(), 5000);
        modules_[i].running = false;
      }
    PostQuitMessage(0);
  }

  void OnLine(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    if (words.empty()) return;
    Emit(Execute(words));
    if (words[0] == "sleep" && words.size() == 2) {
      Sleep(static_cast<DWORD>(std::strtoul(words[1].c_str(), nullptr, 10)));
      Emit("ev awake");
    }
  }

  Module* ModuleAt(const std::vector<std::string>& words, std::size_t at) {
    if (words.size() <= at) return nullptr;
    const auto n = Number(words[at]);
    if (!n || *n < 1 || static_cast<std::size_t>(*n) > modules_.size()) return nullptr;
    return &modules_[static_cast<std::size_t>(*n - 1)];
  }

  static std::string SetText(HWND window, const std::string& text) {
    DWORD_PTR answer = 0;
    SetLastError(0);
    const LRESULT result = SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                               SMTO_NORMAL, kSendTimeoutMs, &answer);
    return "ok " + std::to_string(result) + " " + std::to_string(GetLastError());
  }

  std::string Execute(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    const std::size_t count = words.size();

    if (command == "ini" && count <= 2) {
      std::optional<std::string> value =
          count == 2 ? Unhex(words[1]) : std::optional<std::string>(std::to_string(FromHwnd(edit_)));
      if (!value) return "err hex";
      // Written directly, not through WriteIni, so that a failure is answered.
      InitPaths();
      if (!WritePrivateProfileStringA(kModuleIniSection, kAppCommPortKey, value->c_str(),
                                      ModuleIniFilePath().c_str()))
        return "err write " + std::to_string(GetLastError());
      return "ok";
    }
    if (command == "start" && (count == 2 || count == 3)) {
      const auto args = Unhex(words[1]);
      const auto path = count == 3 ? Unhex(words[2]) : std::optional<std::string>(ProgramFolder() + "\\Taveno.exe");
      if (!args || !path) return "err hex";
      std::string commandLine = "\"" + *path + "\"";
      if (!args->empty()) commandLine += " " + *args;
      // The module gets no std handles of ours: it must not hold the
      // driver's pipes open after this host has gone.
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      startup.dwFlags = STARTF_USESTDHANDLES;
      PROCESS_INFORMATION info = {};
      if (!CreateProcessA(path->c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &info))
        return "err start " + std::to_string(GetLastError());
      CloseHandle(info.hThread);
      Module module;
      module.process = UniqueHandle(info.hProcess);
      module.pid = info.dwProcessId;
      modules_.push_back(std::move(module));
      return "ok " + std::to_string(modules_.size()) + " " + std::to_string(info.dwProcessId);
    }
    if (command == "status" && count == 2) {
      const Module* module = ModuleAt(words, 1);
      if (!module) return "err module";
      return module->running ? "ok running" : "ok exited " + std::to_string(module->exitCode);
    }
    if (command == "kill" && count == 2) {
      Module* module = ModuleAt(words, 1);
      if (!module) return "err module";
      if (module->running) {
        TerminateProcess(module->process.get(), 1);
        WaitForSingleObject(module->process.get(), 5000);
      }
      return "ok";
    }
    if (command == "appcomm" && count <= 2) {
      if (count == 2) {
        const auto handle = Number(words[1]);
        if (!handle) return "err number";
        appComm_ = ToHwnd(*handle);
      }
      return "ok " + std::to_string(FromHwnd(appComm_));
    }
    if (command == "send" && count == 2) {
      const auto text = Unhex(words[1]);
      if (!text) return "err hex";
      return SetText(appComm_, *text);
    }
    if (command == "settext" && count == 3) {
      const auto window = Number(words[1]);
      const auto text = Unhex(words[2]);
      if (!window || !text) return "err arguments";
      return SetText(ToHwnd(*window), *text);
    }
    if (command == "gettext" && count == 2) {
      const auto window = Number(words[1]);
      if (!window) return "err number";
      DWORD_PTR length = 0;
      if (!SendMessageTimeoutA(ToHwnd(*window), WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length))
        return "err gettextlength " + std::to_string(GetLastError());
      std::vector<char> buffer(length + 1);
      DWORD_PTR copied = 0;
      if (!SendMessageTimeoutA(ToHwnd(*window), WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                               SMTO_NORMAL, kSendTimeoutMs, &copied))
        return "err gettext " + std::to_string(GetLastError());
      return "ok " + Hex(std::string_view(buffer.data(), copied));
    }
    if (command == "empty" && count == 2 && (words[1] == "on" || words[1] == "off")) {
      emptying_ = words[1] == "on";
      return "ok";
    }
    if (command == "echo" && count == 2 && (words[1] == "on" || words[1] == "off")) {
      echo_ = words[1] == "on";
      return "ok";
    }
    if (command == "fill" && count == 2) {
      const auto text = Unhex(words[1]);
      if (!text) return "err hex";
      if (!edit_) return "err no mailbox";
      SetOwnText(*text);
      return "ok";
    }
    if (command == "mailbox" && count == 1) {
      if (!edit_) return "err no mailbox";
      readingOwn_ = true;
      const std::string text = TextOf(edit_);
      readingOwn_ = false;
      return "ok " + Hex(text);
    }
    if (command == "sleep" && count == 2) return Number(words[1]) ? "ok" : "err number";
    if (command == "destroy" && count == 1) {
      if (frame_) DestroyWindow(frame_);
      return "ok";
    }
    if (command == "deadhandle" && count == 1) {
      const HWND window = CreateWindowExA(0, kMailboxClass, "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                          instance_, this);
      const long long handle = FromHwnd(window);
      DestroyWindow(window);
      return "ok " + std::to_string(handle);
    }
    if (command == "windows" && count == 4) {
      const Module* module = ModuleAt(words, 1);
      const bool anyCaption = words[2] == "*", anyClass = words[3] == "*";
      const auto caption = anyCaption ? std::optional<std::string>("") : Unhex(words[2]);
      const auto className = anyClass ? std::optional<std::string>("") : Unhex(words[3]);
      if (!module) return "err module";
      if (!caption || !className) return "err hex";
      return "ok" + TopLevelWindows(module->pid, anyCaption ? nullptr : &*caption, anyClass ? nullptr : &*className);
    }
    if (command == "children" && count == 2) {
      const auto window = Number(words[1]);
      if (!window) return "err number";
      std::string list;
      EnumChildWindows(ToHwnd(*window), ListChild, reinterpret_cast<LPARAM>(&list));
      return "ok" + list;
    }
    if (command == "close" && count == 2) {
      const auto window = Number(words[1]);
      if (!window) return "err number";
      return PostMessageA(ToHwnd(*window), WM_CLOSE, 0, 0) ? "ok" : "err post " + std::to_string(GetLastError());
    }
    if (command == "command" && count == 3) {
      const auto window = Number(words[1]);
      const auto id = Number(words[2]);
      if (!window || !id) return "err number";
      return PostMessageA(ToHwnd(*window), WM_COMMAND, static_cast<WPARAM>(*id & 0xFFFF), 0)
                 ? "ok"
                 : "err post " + std::to_string(GetLastError());
    }
    if (command == "memory" && count == 2) {
      const Module* module = ModuleAt(words, 1);
      if (!module) return "err module";
      PROCESS_MEMORY_COUNTERS counters = {};
      counters.cb = sizeof counters;
      if (!GetProcessMemoryInfo(module->process.get(), &counters, sizeof counters))
        return "err memory " + std::to_string(GetLastError());
      return "ok " + std::to_string(counters.WorkingSetSize) + " " + std::to_string(counters.PeakWorkingSetSize);
    }
    if (command == "quit" && count == 1) {
      Quit();
      return "ok";
    }
    return "err unknown command";
  }

  static std::string ClassOf(HWND window) {
    char name[256];
    const int length = GetClassNameA(window, name, sizeof name);
    return std::string(name, static_cast<std::size_t>(length > 0 ? length : 0));
  }

  static BOOL CALLBACK ListChild(HWND child, LPARAM list) {
    *reinterpret_cast<std::string*>(list) += " " + std::to_string(FromHwnd(child)) + ":" + Hex(ClassOf(child));
    return TRUE;
  }

  struct WindowSearch {
    DWORD pid;
    const std::string* caption;  // null: any
    const std::string* className;
    std::string found;
  };

  static BOOL CALLBACK MatchTopLevel(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<WindowSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.pid) return TRUE;
    if (search.className && *search.className != ClassOf(window)) return TRUE;
    if (search.caption && *search.caption != TextOf(window)) return TRUE;
    search.found += " " + std::to_string(FromHwnd(window)) + ":" + (IsWindowVisible(window) ? "1" : "0");
    return TRUE;
  }

  // " <hwnd>:<visible>" for each top-level window of the process whose
  // caption and class match those given.
  static std::string TopLevelWindows(DWORD pid, const std::string* caption, const std::string* className) {
    WindowSearch search{pid, caption, className, {}};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  void Emit(const std::string& line) {
    const std::string out = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  }

  HINSTANCE instance_;
  HWND control_ = nullptr;
  HWND frame_ = nullptr;
  HWND edit_ = nullptr;
  HWND appComm_ = nullptr;
  UniqueHandle reader_;
  std::vector<Module> modules_;
  bool emptying_ = true;
  bool echo_ = false;
  bool settingOwn_ = false;
  bool readingOwn_ = false;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  TestHost host(instance);
  return host.Run();
}
