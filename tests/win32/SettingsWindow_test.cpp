// The settings window of the real Taveno.exe, driven from outside as a user
// would: its controls, the keyboard, the message box and what OK saves.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_win32.h"
#include "tests/win32/DriveWindows.h"
#include "tests/win32/TestPaths.h"

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr wchar_t kCaption[] = L"Einstellungen - Taveno";
constexpr char kOldPassword[] = "alt-Passwort!";
constexpr char kNewPassword[] = "neu-Passwort!";

template <class Condition>
bool WaitFor(Condition condition) {
  const ULONGLONG end = GetTickCount64() + kWaitMs;
  while (!condition()) {
    if (GetTickCount64() >= end) return false;
    Sleep(10);
  }
  return true;
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::string ModuleFolder() {
  char appData[MAX_PATH];
  SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  return std::string(appData) + "\\Lyrabel 6\\Module";
}

std::string SettingsFile() { return ModuleFolder() + "\\Taveno.ini"; }

void WriteSettings(const std::string& text) {
  const std::string folder = ModuleFolder();
  CreateDirectoryA(folder.substr(0, folder.find_last_of('\\')).c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  std::ofstream(SettingsFile(), std::ios::binary) << text;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadSettings() { return ReadFile(SettingsFile()); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A value of section Settings as the file holds it. Read from the bytes, since
// the profile functions may answer from a cache of this process.
std::optional<std::string> SettingsValue(const std::string& key, const std::string& file = SettingsFile()) {
  const std::string text = ReadFile(file);
  bool inSettings = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (!line.empty() && line[0] == '[') {
      inSettings = Lower(line) == "[settings]";
    } else if (inSettings && Lower(line.substr(0, key.size() + 1)) == Lower(key) + "=") {
      return line.substr(key.size() + 1);
    }
  }
  return std::nullopt;
}

std::string SettingsText(const std::string& port, const std::string& password) {
  return "[Settings]\r\nPort=" + port + "\r\nPassword=" + password + "\r\nDebugMode=0\r\n";
}

// What WritePrivateProfileStringA makes of a port written as OK writes it,
// Port then Password. Wine's drops the blanks around it: it trims values as
// it reads the file again for the second write.
std::string AsThePlatformWrites(const std::string& port) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string file = std::string(folder) + "taveno-port-" + std::to_string(GetCurrentProcessId()) + ".ini";
  std::ofstream(file, std::ios::binary) << SettingsText("7620", "");
  WritePrivateProfileStringA("Settings", "Port", port.c_str(), file.c_str());
  WritePrivateProfileStringA("Settings", "Password", "x", file.c_str());
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.c_str());
  const std::string written = SettingsValue("Port", file).value_or("(nothing written)");
  DeleteFileA(file.c_str());
  return written;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

std::wstring TextOf(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kWaitMs,
                      &copied);
  return std::wstring(text, copied);
}

LONG StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

RECT ClientRectIn(HWND parent, HWND child) {
  RECT rect;
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::vector<HWND> ChildrenOf(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

void Type(HWND box, const std::string& text) {
  for (const char c : text) SendMessageW(box, WM_CHAR, static_cast<unsigned char>(c), 1);
}

// What a person sees inside an edit box: the columns that hold anything but
// the background, and whether all of that is grey.
struct Ink {
  bool any = false;
  int left = 0;
  int right = 0;  // one past the last column
  bool grey = true;
  int width = 0;  // of the box's client area
};

// The screen's pixels under a window's client area.
class ScreenPixels {
 public:
  explicit ScreenPixels(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    width_ = client.right;
    height_ = client.bottom;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    screen_ = GetDC(nullptr);
    memory_ = CreateCompatibleDC(screen_);
    bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(memory_, bitmap_);
    BitBlt(memory_, 0, 0, width_, height_, screen_, origin.x, origin.y, SRCCOPY);
    GdiFlush();
  }
  ~ScreenPixels() {
    SelectObject(memory_, old_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
    ReleaseDC(nullptr, screen_);
  }
  ScreenPixels(const ScreenPixels&) = delete;
  ScreenPixels& operator=(const ScreenPixels&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t At(int x, int y) const { return static_cast<const std::uint32_t*>(bits_)[y * width_ + x] & 0xFFFFFF; }

 private:
  int width_ = 0;
  int height_ = 0;
  HDC screen_ = nullptr;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

Ink InkIn(HWND box) {
  const ScreenPixels pixels(box);
  Ink ink;
  ink.width = pixels.Width();
  // A box that is gone, or not yet shown, has no pixels to read.
  if (pixels.Width() <= 0 || pixels.Height() <= 0) return ink;
  const std::uint32_t background = pixels.At(0, 0);
  for (int y = 0; y < pixels.Height(); ++y) {
    for (int x = 0; x < pixels.Width(); ++x) {
      const std::uint32_t pixel = pixels.At(x, y);
      if (pixel == background) continue;
      ink.left = ink.any ? std::min(ink.left, x) : x;
      ink.right = ink.any ? std::max(ink.right, x + 1) : x + 1;
      ink.any = true;
      // Black is what typed text and the mask are drawn in.
      const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
      if (std::max({r, g, b}) < 64) ink.grey = false;
    }
  }
  return ink;
}

class SettingsWindowTest : public testing::Test {
 protected:
  // Writes Taveno.ini, starts Taveno.exe without an argument and waits until
  // its settings window is shown and idle.
  void Start(const std::string& settings) {
    labels_.clear();
    WriteSettings(settings);
    written_ = settings;
    const std::string exe = TavenoExePath();
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started))
        << exe;
    process_.reset(started.hProcess);
    CloseHandle(started.hThread);
    processId_ = started.dwProcessId;
    threadId_ = started.dwThreadId;
    ASSERT_EQ(WaitForInputIdle(process_.get(), kWaitMs), 0u);
    ASSERT_TRUE(WaitFor([&] { return (main_ = FindTopLevel(processId_, L"TavenoEinstellungen", kCaption)); }));

    for (HWND child : ChildrenOf(main_)) {
      if (!IsWindowVisible(child)) continue;
      const std::wstring kind = ClassOf(child);
      if (kind == L"Button") ok_ = child;
      if (kind == L"Edit") (StyleOf(child) & ES_PASSWORD ? password_ : port_) = child;
      if (kind == L"Static") labels_.push_back(child);
    }
    ASSERT_TRUE(ok_ && port_ && password_ && labels_.size() == 2u);
    // The labels from top to bottom: Label1, Label3.
    if (ClientRectIn(main_, labels_[0]).top > ClientRectIn(main_, labels_[1]).top)
      std::swap(labels_[0], labels_[1]);
  }

  void TearDown() override {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 1);
      WaitForSingleObject(process_.get(), kWaitMs);
    }
  }

  HWND Focus() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(threadId_, &info) ? info.hwndFocus : nullptr;
  }

  // Tab from the focused control, as the keyboard gives it.
  bool TabTo(HWND expected) {
    PostKey(Focus(), VK_TAB);
    return WaitFor([&] { return Focus() == expected; });
  }

  bool Ended() {
    DWORD code = 1;
    return WaitForSingleObject(process_.get(), kWaitMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(process_.get(), &code) && code == 0;
  }

  void SetText(HWND box, const std::string& text) {
    const std::wstring wide(text.begin(), text.end());
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }

  void ClickOk() { PostMessageW(ok_, BM_CLICK, 0, 0); }

  // The close box.
  bool Close() {
    PostMessageW(main_, WM_SYSCOMMAND, SC_CLOSE, 0);
    return Ended();
  }

  Handle process_;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
  std::string written_;
  HWND main_ = nullptr;
  HWND port_ = nullptr;
  HWND password_ = nullptr;
  HWND ok_ = nullptr;
  std::vector<HWND> labels_;
  BcryptPbkdf2 kdf_;
  BcryptRandom random_;
};

TEST_F(SettingsWindowTest, FrameIsAFixedDialogCentredOnTheScreen) {
  Start(SettingsText("7620", ""));
  EXPECT_EQ(TextOf(main_), kCaption);
  const LONG style = StyleOf(main_);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

  RECT client;
  GetClientRect(main_, &client);
  EXPECT_EQ(client.right, 330);
  EXPECT_EQ(client.bottom, 86);
  RECT frame, work;
  GetWindowRect(main_, &frame);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_LE(std::abs((frame.left + frame.right) - (work.left + work.right)), 1);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(SettingsWindowTest, ControlsStandWhereTheLayoutPutsThem) {
  Start(SettingsText("07620", kOldPassword));
  struct Expected {
    const char* name;
    HWND window;
    const wchar_t* kind;
    const wchar_t* text;
    RECT box;  // left, top, right, bottom in the client area
  };
  const Expected controls[] = {
      {"Label1", labels_[0], L"Static", L"Verwendeter Port:", {8, 13, 8 + 85, 13 + 13}},
      // The stored 07620 is shown as the number it reads as.
      {"txtClientPort", port_, L"Edit", L"7620", {216, 8, 216 + 105, 8 + 19}},
      {"Label3", labels_[1], L"Static", L"Passwort um eine Verbindung herzustellen:", {8, 32, 8 + 202, 32 + 13}},
      // Never the stored password, in whatever form.
      {"txtPassword", password_, L"Edit", L"", {216, 32, 216 + 105, 32 + 19}},
      {"cmdOK", ok_, L"Button", L"OK", {120, 56, 120 + 89, 56 + 25}},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassOf(c.window), c.kind);
    EXPECT_EQ(TextOf(c.window), c.text);
    const RECT box = ClientRectIn(main_, c.window);
    EXPECT_EQ(box.left, c.box.left);
    EXPECT_EQ(box.top, c.box.top);
    EXPECT_EQ(box.right, c.box.right);
    EXPECT_EQ(box.bottom, c.box.bottom);
  }
  EXPECT_TRUE(StyleOf(port_) & ES_CENTER);
  EXPECT_TRUE(StyleOf(password_) & ES_CENTER);
  EXPECT_EQ(SendMessageW(password_, EM_GETPASSWORDCHAR, 0, 0), L'*');

  EXPECT_EQ(StyleOf(ok_) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  const LRESULT defId = SendMessageW(main_, DM_GETDEFID, 0, 0);
  EXPECT_EQ(HIWORD(defId), DC_HASDEFID);
  EXPECT_EQ(LOWORD(defId), GetDlgCtrlID(ok_));
}

TEST_F(SettingsWindowTest, TabGoesFromOkToThePortToThePasswordAndBack) {
  Start(SettingsText("7620", ""));
  EXPECT_TRUE(WaitFor([&] { return Focus() == ok_; })) << "OK holds the focus at open";
  EXPECT_TRUE(TabTo(port_));
  EXPECT_TRUE(TabTo(password_));
  EXPECT_TRUE(TabTo(ok_)) << "the hidden AppComm takes no focus";
}

TEST_F(SettingsWindowTest, PortBoxTakesAtMostFiveTypedCharacters) {
  Start(SettingsText("7620", ""));
  SendMessageW(port_, EM_SETSEL, 0, -1);
  Type(port_, "123456");
  EXPECT_EQ(TextOf(port_), L"12345");
}

TEST_F(SettingsWindowTest, EscapeInAnyControlAndTheCloseBoxSaveNothing) {
  Start(SettingsText("7620", kOldPassword));
  SetText(port_, "1234");
  Type(password_, kNewPassword);
  for (HWND next : {port_, password_, ok_}) {
    PostKey(Focus(), VK_ESCAPE);
    // The Tab after it is handled after it: the window still takes keys.
    ASSERT_TRUE(TabTo(next));
  }
  EXPECT_TRUE(IsWindowVisible(main_));
  EXPECT_EQ(TextOf(port_), L"1234");

  EXPECT_TRUE(Close());
  EXPECT_EQ(ReadSettings(), written_);
}

TEST_F(SettingsWindowTest, InvalidPortShowsTheMessageBoxAndSavesNothing) {
  Start(SettingsText("7620", kOldPassword));
  for (const char* port : {"", "   ", "0", "70000", "abc"}) {
    SCOPED_TRACE(std::string("port \"") + port + "\"");
    SetText(port_, port);
    ClickOk();
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindTopLevel(processId_, L"#32770", L"Taveno")); }));
    EXPECT_EQ(GetWindow(box, GW_OWNER), main_);
    EXPECT_FALSE(IsWindowEnabled(main_)) << "modal";

    std::vector<std::wstring> texts;
    std::vector<HWND> buttons;
    for (HWND child : ChildrenOf(box)) {
      if (!IsWindowVisible(child)) continue;
      const std::wstring kind = ClassOf(child);
      if (kind == L"Static" && (StyleOf(child) & SS_TYPEMASK) == SS_ICON) {
        // Wine keeps an empty icon control where Windows has none.
        EXPECT_EQ(SendMessageW(child, STM_GETICON, 0, 0), 0) << "no icon";
      } else if (kind == L"Static") {
        texts.push_back(TextOf(child));
      }
      if (kind == L"Button") buttons.push_back(child);
    }
    EXPECT_EQ(texts, std::vector<std::wstring>{L"Bitte g\u00fcltigen Port eingeben!"});
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(TextOf(buttons[0]), L"OK");

    PostMessageW(buttons[0], BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(main_) && Focus() == ok_; }))
        << "the window is as it was, the focus on OK again";
    EXPECT_EQ(TextOf(port_), std::wstring(port, port + strlen(port)));
    EXPECT_EQ(ReadSettings(), written_);
  }
}

// Enter in either box does what a click on OK does.
enum class Press { ClickOk, EnterInPortBox, EnterInPasswordBox };

class SettingsWindowSaveTest : public SettingsWindowTest, public testing::WithParamInterface<Press> {};

TEST_P(SettingsWindowSaveTest, SavesThePortAsTypedAndTheNewPasswordHashed) {
  Start(SettingsText("7620", kOldPassword));
  SetText(port_, " 8080 ");
  Type(password_, kNewPassword);
  switch (GetParam()) {
    case Press::ClickOk:
      ClickOk();
      break;
    case Press::EnterInPortBox:
      ASSERT_TRUE(TabTo(port_));
      PostKey(port_, VK_RETURN);
      break;
    case Press::EnterInPasswordBox:
      ASSERT_TRUE(TabTo(port_));
      ASSERT_TRUE(TabTo(password_));
      PostKey(password_, VK_RETURN);
      break;
  }
  ASSERT_TRUE(Ended());

  EXPECT_EQ(SettingsValue("Port"), AsThePlatformWrites(" 8080 ")) << "the text as typed";
  const std::string stored = SettingsValue("Password").value_or("");
  EXPECT_TRUE(IsHashedPassword(stored)) << stored;
  EXPECT_TRUE(PasswordMatches(stored, kNewPassword, kdf_));
  EXPECT_FALSE(PasswordMatches(stored, kOldPassword, kdf_));
  EXPECT_EQ(ReadSettings().find(kNewPassword), std::string::npos) << "no plain password in the file";
}

INSTANTIATE_TEST_SUITE_P(Presses, SettingsWindowSaveTest,
                         testing::Values(Press::ClickOk, Press::EnterInPortBox, Press::EnterInPasswordBox),
                         [](const testing::TestParamInfo<Press>& press) {
                           switch (press.param) {
                             case Press::ClickOk: return "ClickOk";
                             case Press::EnterInPortBox: return "EnterInPortBox";
                             case Press::EnterInPasswordBox: return "EnterInPasswordBox";
                           }
                           return "";
                         });

TEST_F(SettingsWindowTest, UntouchedPasswordBoxKeepsTheLoginPasswordHashed) {
  const std::string hashed = HashPassword(kOldPassword, kdf_, random_);
  struct Case {
    const char* what;
    std::string stored;
    const char* login;
  };
  const Case cases[] = {
      {"plain", kOldPassword, kOldPassword},
      {"hashed", hashed, kOldPassword},
      {"none", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(SettingsText("7620", c.stored));
    ClickOk();
    ASSERT_TRUE(Ended());
    const std::string stored = SettingsValue("Password").value_or("");
    EXPECT_TRUE(IsHashedPassword(stored)) << stored;
    EXPECT_TRUE(PasswordMatches(stored, c.login, kdf_));
    if (IsHashedPassword(c.stored)) {
      EXPECT_EQ(stored, c.stored) << "a hash is written back unchanged";
    }
    if (*c.login) {
      EXPECT_EQ(ReadSettings().find(c.login), std::string::npos) << "no plain password in the file";
    }
    EXPECT_EQ(SettingsValue("Port"), "7620");
  }
}

TEST_F(SettingsWindowTest, EmptiedPasswordBoxStoresTheEmptyPassword) {
  Start(SettingsText("7620", kOldPassword));
  Type(password_, "x\b");
  ASSERT_EQ(TextOf(password_), L"");
  ClickOk();
  ASSERT_TRUE(Ended());
  const std::string stored = SettingsValue("Password").value_or("");
  EXPECT_TRUE(IsHashedPassword(stored)) << stored;
  EXPECT_TRUE(PasswordMatches(stored, "", kdf_));
  EXPECT_FALSE(PasswordMatches(stored, kOldPassword, kdf_));
}

// The empty password box tells in grey, centred, whether a login needs a
// password: "(gespeichert)" or the wider "(kein Passwort)".
TEST_F(SettingsWindowTest, PasswordCueTellsWhetherALoginNeedsAPassword) {
  const auto cueIn = [&](HWND box) {
    // Waits for the whole cue: a box read while the caret is still being
    // hidden, or half redrawn, shows ink that is not the cue yet.
    Ink ink;
    EXPECT_TRUE(WaitFor([&] {
      ink = InkIn(box);
      return ink.any && ink.grey && std::abs((ink.left + ink.right) - ink.width) <= 3;
    })) << "a grey cue, centred, is shown: " << (ink.any ? "" : "no ink; ") << (ink.grey ? "grey " : "not grey ")
        << ink.left << ".." << ink.right << " of " << ink.width;
    return ink.right - ink.left;
  };
  struct Case {
    const char* what;
    std::string stored;
    bool passwordNeeded;
  };
  const Case cases[] = {
      {"plain", kOldPassword, true},
      {"hashed", HashPassword(kOldPassword, kdf_, random_), true},
      {"none", "", false},
      {"hash of the empty password", HashPassword("", kdf_, random_), false},
  };
  std::optional<int> neededWidth, notNeededWidth;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(SettingsText("7620", c.stored));
    std::optional<int>& width = c.passwordNeeded ? neededWidth : notNeededWidth;
    const int shown = cueIn(password_);
    if (width) {
      EXPECT_EQ(shown, *width);
    }
    width = shown;

    if (c.passwordNeeded) {
      // In the box the cue gives way to the caret; typed and erased again,
      // the box now saves the empty password and says so.
      ASSERT_TRUE(TabTo(port_));
      ASSERT_TRUE(TabTo(password_));
      EXPECT_TRUE(WaitFor([&] {
        const Ink ink = InkIn(password_);
        return !ink.any || ink.right - ink.left <= 2;  // the caret at most
      })) << "no cue in the focused box";
      Type(password_, "x\b");
      ASSERT_TRUE(TabTo(ok_));
      const int afterEdit = cueIn(password_);
      if (notNeededWidth) {
        EXPECT_EQ(afterEdit, *notNeededWidth);
      }
      notNeededWidth = afterEdit;
    }
    ASSERT_TRUE(Close());
  }
  ASSERT_TRUE(neededWidth && notNeededWidth);
  EXPECT_LT(*neededWidth, *notNeededWidth) << "\"(gespeichert)\" is narrower than \"(kein Passwort)\"";
}

}  // namespace
