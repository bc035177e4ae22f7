// taveno-tray under Wine, driven from outside as a user would, against a
// stand-in for the module that answers logins: the state its window and icon
// show, the first start's password window, a second start, and the pieces
// it keeps for the user (the DPAPI-stored password, the Run key).
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "programs/tray/PasswordStore_win32.h"
#include "programs/tray/RunKey_win32.h"
#include "programs/tray/StartWithWindows.h"
#include "programs/tray/TrayMessages_win32.h"
#include "settings/Init.h"
#include "tests/win32/DriveWindows.h"
#include "tests/win32/TestPaths.h"
#include "windows/WideText_win32.h"

namespace {

constexpr DWORD kWaitMs = 20000;  // the bridge tries the module again after up to 5 s
constexpr std::uint16_t kModulePort = 7720;
constexpr char kListen[] = "127.0.0.1:7721";
constexpr char kPassword[] = "G\xc3\xa4rtner-7";  // UTF-8 "Gärtner-7"
constexpr char kPasswordWindows1252[] = "G\xe4rtner-7";
constexpr wchar_t kPasswordCaption[] = L"Taveno web remote: password";
constexpr wchar_t kConnectCaption[] = L"Taveno web remote: connect a phone";

template <class Condition>
bool WaitFor(Condition condition) {
  const ULONGLONG end = GetTickCount64() + kWaitMs;
  while (!condition()) {
    if (GetTickCount64() >= end) return false;
    Sleep(20);
  }
  return true;
}

// A window's text, also a control's in another process (GetWindowText
// would not ask a control of another process).
std::string TextOf(HWND window) {
  wchar_t text[1024] = {};
  const LRESULT length = SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return NarrowOf(std::wstring_view(text, static_cast<std::size_t>(length)), CP_UTF8);
}

// A stand-in for the module on kModulePort: takes one client at a time and
// answers its login, PasswordOK for the expected password, else
// PasswordWrong, as the module frames them (2, length, text, 3); or, as the
// module does while it pauses after wrong passwords, does not answer yet.
class FakeModule {
 public:
  enum Answers { kAnswers, kPausing };
  explicit FakeModule(std::string expected, Answers answers = kAnswers)
      : expected_(std::move(expected)), answers_(answers) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(kModulePort);
    listening_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(listener_, 4) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeModule() {
    closesocket(listener_);  // ends accept
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (client_ != INVALID_SOCKET) closesocket(client_);
    }
    thread_.join();
    WSACleanup();
  }
  bool Listening() const { return listening_; }
  int Logins() const { return logins_; }

 private:
  void Serve() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        client_ = client;
      }
      Answer(client);
      const std::lock_guard<std::mutex> lock(mutex_);
      closesocket(client);
      client_ = INVALID_SOCKET;
    }
  }

  void Answer(SOCKET client) {
    std::string frame;
    char buffer[512];
    for (int got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;) {
      frame.append(buffer, static_cast<std::size_t>(got));
      while (frame.size() >= 4) {
        const std::size_t length = static_cast<unsigned char>(frame[1]) << 8 | static_cast<unsigned char>(frame[2]);
        if (frame.size() < length + 4) break;
        const std::string text = frame.substr(3, length);
        frame.erase(0, length + 4);
        if (text.rfind("Password=", 0) != 0 || answers_ == kPausing) continue;
        ++logins_;
        const std::string answer = text == "Password=" + expected_ ? "PasswordOK" : "PasswordWrong";
        const std::string out = std::string(1, '\x02') + char(0) + char(answer.size()) + answer + '\x03';
        send(client, out.data(), static_cast<int>(out.size()), 0);
      }
    }
  }

  std::string expected_;
  Answers answers_;
  SOCKET listener_ = INVALID_SOCKET;
  bool listening_ = false;
  std::mutex mutex_;
  SOCKET client_ = INVALID_SOCKET;
  std::atomic<int> logins_{0};
  std::thread thread_;
};

// The first line of the page's answer to GET /, as a phone's browser asks.
std::string PageAnswer() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET page = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(7721);
  std::string answer;
  if (connect(page, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1:7721\r\nConnection: close\r\n\r\n";
    send(page, request.data(), static_cast<int>(request.size()), 0);
    char buffer[256];
    for (int got; answer.find("\r\n") == std::string::npos && (got = recv(page, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(got));
  }
  closesocket(page);
  WSACleanup();
  return answer.substr(0, answer.find("\r\n"));
}

std::string TrayExePath() { return ProgramFolder() + "\\taveno-tray.exe"; }

// The environment of this process without TAVENO_PASSWORD, plus extra.
std::wstring EnvironmentWith(const std::vector<std::wstring>& extra) {
  std::wstring block;
  wchar_t* all = GetEnvironmentStringsW();
  for (const wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"TAVENO_PASSWORD=", 16) == 0) continue;
    block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(all);
  for (const std::wstring& entry : extra) block.append(entry).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

class TrayProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPaths();
    DeleteFileA(PasswordStorePath().c_str());
  }

  void TearDown() override {
    for (PROCESS_INFORMATION& started : processes_) {
      if (WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) {
        if (const HWND window = FindTopLevel(started.dwProcessId, kTrayWindowClass, nullptr, false))
          PostMessageW(window, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(started.hProcess, kWaitMs) != WAIT_OBJECT_0) TerminateProcess(started.hProcess, 1);
      }
      CloseHandle(started.hProcess);
      CloseHandle(started.hThread);
    }
    DeleteFileA(PasswordStorePath().c_str());
  }

  // Starts taveno-tray with the test's module and page, and the password in
  // TAVENO_PASSWORD when given.
  PROCESS_INFORMATION Start(const char* password) {
    std::wstring commandLine = L"\"" + WideOf(TrayExePath(), CP_ACP) + L"\" --module 127.0.0.1:" +
                               std::to_wstring(kModulePort) + L" --listen " + WideOf(kListen, CP_ACP);
    std::vector<std::wstring> extra;
    if (password) extra.push_back(L"TAVENO_PASSWORD=" + WideOf(password, CP_UTF8));
    std::wstring environment = EnvironmentWith(extra);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    EXPECT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               environment.data(), nullptr, &startup, &started));
    processes_.push_back(started);
    return started;
  }

  // The tray's hidden main window, whose text is the icon's state line.
  HWND MainWindow(const PROCESS_INFORMATION& tray) {
    HWND window = nullptr;
    WaitFor([&] { return (window = FindTopLevel(tray.dwProcessId, kTrayWindowClass, nullptr, false)) != nullptr; });
    return window;
  }

  bool ShowsState(HWND window, const std::string& line) {
    return WaitFor([&] { return TextOf(window) == "Taveno web remote: " + line; });
  }

  // Whether the notification area holds the tray's icon: changing nothing
  // of an icon succeeds only for one that is there.
  static bool IconShown(HWND window) {
    NOTIFYICONDATAW icon = {};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &icon) != FALSE;
  }

  std::vector<PROCESS_INFORMATION> processes_;
};

TEST_F(TrayProgramTest, TheIconFollowsTheModuleAndARefusedPasswordOpensThePasswordWindow) {
  const PROCESS_INFORMATION tray = Start(kPassword);
  const HWND window = MainWindow(tray);
  ASSERT_TRUE(window);
  EXPECT_TRUE(ShowsState(window, "waiting for the player (is it running?)")) << TextOf(window);
  EXPECT_TRUE(WaitFor([&] { return IconShown(window); }));
  {
    const FakeModule module(kPasswordWindows1252);
    ASSERT_TRUE(module.Listening());
    EXPECT_TRUE(ShowsState(window, "connected to the player")) << TextOf(window);
    EXPECT_EQ(PageAnswer(), "HTTP/1.1 200 OK") << "the bridge inside serves the page";
  }
  // The stand-in closed without AppClose: the bridge waits for the module.
  EXPECT_TRUE(ShowsState(window, "waiting for the player (is it running?)")) << TextOf(window);
  EXPECT_EQ(FindTopLevel(tray.dwProcessId, nullptr, kPasswordCaption), nullptr);
  const FakeModule changed("another password");
  EXPECT_TRUE(ShowsState(window, "the module refuses the password")) << TextOf(window);
  EXPECT_TRUE(WaitFor([&] { return FindTopLevel(tray.dwProcessId, nullptr, kPasswordCaption) != nullptr; }));
  EXPECT_TRUE(IconShown(window));
  // A password from the environment is not stored.
  EXPECT_EQ(GetFileAttributesA(PasswordStorePath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TrayProgramTest, TheFirstStartAsksForThePasswordTriesItAndKeepsTheOneThatWorks) {
  const FakeModule module(kPasswordWindows1252);
  ASSERT_TRUE(module.Listening());
  const PROCESS_INFORMATION tray = Start(nullptr);
  const HWND window = MainWindow(tray);
  ASSERT_TRUE(window);
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = FindTopLevel(tray.dwProcessId, nullptr, kPasswordCaption)); }));
  EXPECT_TRUE(ShowsState(window, "no password yet: choose Password...")) << TextOf(window);
  const HWND box = GetDlgItem(dialog, 204);
  const HWND result = GetDlgItem(dialog, 205);
  ASSERT_TRUE(box && result);

  const auto tryPassword = [&](const std::string& utf8) {
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideOf(utf8, CP_UTF8).c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  tryPassword("falsch");
  EXPECT_TRUE(WaitFor([&] { return TextOf(result).find("refused this password") != std::string::npos; }))
      << TextOf(result);
  EXPECT_EQ(GetFileAttributesA(PasswordStorePath().c_str()), INVALID_FILE_ATTRIBUTES) << "a refused one is kept";

  // Enter in the box presses the default button, Try and save.
  SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideOf(kPassword, CP_UTF8).c_str()));
  PostKey(box, VK_RETURN);
  EXPECT_TRUE(WaitFor([&] { return TextOf(result).find("It works") != std::string::npos; })) << TextOf(result);
  EXPECT_TRUE(ShowsState(window, "connected to the player")) << TextOf(window);
  const std::optional<std::string> stored = ReadStoredPassword();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, kPassword);

  // The next start uses it without asking.
  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(tray.hProcess, kWaitMs), WAIT_OBJECT_0);
  const PROCESS_INFORMATION again = Start(nullptr);
  const HWND next = MainWindow(again);
  ASSERT_TRUE(next);
  EXPECT_TRUE(ShowsState(next, "connected to the player")) << TextOf(next);
  EXPECT_EQ(FindTopLevel(again.dwProcessId, nullptr, kPasswordCaption), nullptr);
}

TEST_F(TrayProgramTest, TheIconShowsTheModulePausingLogins) {
  const FakeModule module(kPasswordWindows1252, FakeModule::kPausing);
  ASSERT_TRUE(module.Listening());
  const PROCESS_INFORMATION tray = Start(kPassword);
  const HWND window = MainWindow(tray);
  ASSERT_TRUE(window);
  EXPECT_TRUE(ShowsState(window, "the module pauses logins after wrong passwords")) << TextOf(window);
  EXPECT_TRUE(IconShown(window));
}

TEST_F(TrayProgramTest, APasswordTypedWhileThePlayerIsNotRunningIsKeptAndSaidSo) {
  const PROCESS_INFORMATION tray = Start(nullptr);
  ASSERT_TRUE(MainWindow(tray));
  HWND dialog = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (dialog = FindTopLevel(tray.dwProcessId, nullptr, kPasswordCaption)); }));
  SendMessageW(GetDlgItem(dialog, 204), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"geheim"));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_TRUE(WaitFor([&] { return TextOf(GetDlgItem(dialog, 205)).find("not running yet") != std::string::npos; }))
      << TextOf(GetDlgItem(dialog, 205));
  EXPECT_EQ(ReadStoredPassword().value_or(""), "geheim");
  // Esc closes the window; the web remote goes on.
  PostKey(GetDlgItem(dialog, 204), VK_ESCAPE);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(dialog); }));
  EXPECT_EQ(WaitForSingleObject(tray.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(TrayProgramTest, ASecondStartShowsTheFirstOnesConnectWindowAndEnds) {
  const PROCESS_INFORMATION first = Start(kPassword);
  ASSERT_TRUE(MainWindow(first));
  EXPECT_EQ(FindTopLevel(first.dwProcessId, nullptr, kConnectCaption), nullptr);
  const PROCESS_INFORMATION second = Start(kPassword);
  ASSERT_EQ(WaitForSingleObject(second.hProcess, kWaitMs), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(second.hProcess, &code);
  EXPECT_EQ(code, 0u);
  HWND connect = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (connect = FindTopLevel(first.dwProcessId, nullptr, kConnectCaption)); }));
  EXPECT_EQ(TextOf(GetDlgItem(connect, 303)).rfind("None: the web remote listens on 127.0.0.1 only", 0), 0u)
      << TextOf(GetDlgItem(connect, 303));
  // What the firewall says, whatever it is, and the button to change it.
  EXPECT_FALSE(TextOf(GetDlgItem(connect, 305)).empty());
  // Under Wine the elevated netsh runs without a prompt and adds nothing,
  // but the window still tells what came of it.
  const HWND allow = GetDlgItem(connect, 306);
  ASSERT_TRUE(allow);
  PostMessageW(allow, BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitFor([&] {
    const std::string text = TextOf(GetDlgItem(connect, 305));
    return text.rfind("The rule was added.", 0) == 0 || text.rfind("netsh could not", 0) == 0;
  })) << TextOf(GetDlgItem(connect, 305));
}

TEST(TrayStoredPassword, ComesBackForThisUserAndIsNeverInTheClear) {
  InitPaths();
  const std::string password = "F\xc3\xbcr Elise & 42";
  ASSERT_TRUE(StorePassword(password));
  const std::optional<std::string> back = ReadStoredPassword();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, password);
  std::ifstream file(PasswordStorePath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  EXPECT_EQ(bytes.find("Elise"), std::string::npos);

  ASSERT_TRUE(StorePassword("second"));
  EXPECT_EQ(ReadStoredPassword().value_or(""), "second");

  // A damaged file reads as none, so the password window asks again.
  std::ofstream(PasswordStorePath(), std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(ReadStoredPassword());
  DeleteFileA(PasswordStorePath().c_str());
  EXPECT_FALSE(ReadStoredPassword());
}

TEST(TrayRunKey, StartWithWindowsSetsAndRemovesTheOneValue) {
  ASSERT_TRUE(SetStartWithWindows(true));
  EXPECT_TRUE(StartsWithWindows());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kRunKeyPath, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char value[MAX_PATH + 3] = {};
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, kRunValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(value), "\"" + ThisProgramPath() + "\"");

  ASSERT_TRUE(SetStartWithWindows(false));
  EXPECT_FALSE(StartsWithWindows());
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, kRunValueName, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(SetStartWithWindows(false)) << "removing what is not there is no failure";
  RegCloseKey(key);
}

}  // namespace
