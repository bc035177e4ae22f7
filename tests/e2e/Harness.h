#pragma once
// The end-to-end harness: the test host under Wine, driven through its pipes;
// the module folder with its two INI files; a TCP client that speaks frames.
// Every wait has a deadline; nothing here sleeps for a fixed time alone.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tools/testhost/HexText.h"

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls condition until it holds or limit has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, Clock::duration limit);

// Bytes 1 to 255 over and over: every byte the window-text path can carry.
std::string EveryByte(std::size_t length);

// "<AppComm>\Lyrabel 6\Module" of the test prefix, as the environment names it.
class ModuleFolder {
 public:
  static std::string Path();
  // Removes every file in the folder; each test starts from an empty one.
  static void Clear();

  using Entries = std::vector<std::pair<std::string, std::string>>;
  // One section in the form the platform's profile functions write: ANSI, CR LF.
  static std::string IniText(const std::string& section, const Entries& entries);
  static void WriteTavenoIni(const Entries& settings);  // section Settings
  static void WriteFile(const std::string& name, const std::string& bytes);

  // A file's bytes and modification time, to show it was not touched.
  struct Snapshot {
    bool exists = false;
    std::string bytes;
    std::int64_t mtimeNs = 0;
    bool operator==(const Snapshot& other) const {
      return exists == other.exists && bytes == other.bytes && mtimeNs == other.mtimeNs;
    }
  };
  static Snapshot Take(const std::string& name);
};

// A top-level window of a module, as the test host sees it.
struct Window {
  long long hwnd = 0;
  bool visible = false;
};

// TestHost.exe under Wine. Its answers and events are read on a thread of
// its own, so the host never blocks on a full pipe while the module waits
// for it.
class TestHost {
 public:
  TestHost();
  // Ends every module the host started, then the host.
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Sends one command and returns its answer after "ok" (without the blank).
  // An "err" answer or none in time fails the test and gives nothing.
  std::optional<std::string> Command(const std::string& line, Clock::duration limit = 15s);

  // The mailbox edit, and the top-level window that holds it.
  long long MailboxHandle() const { return mailbox_; }
  long long MailboxWindow() const { return mailboxWindow_; }

  // Writes AppCommPort: the mailbox's handle, or the text given.
  void WriteAppCommPort(const std::optional<std::string>& text = std::nullopt);
  // Starts Taveno.exe with the argument text; the module's number, 0 on failure.
  int Start(const std::string& argumentText);
  // The host's usual way: AppCommPort first, then "/Mod".
  int Launch() {
    WriteAppCommPort();
    return Start("/Mod");
  }

  // The exit code once module n has ended within limit.
  std::optional<int> WaitForExit(int n, Clock::duration limit);
  bool HasExited(int n) const;

  // Texts that arrived in the mailbox, oldest first.
  std::vector<std::string> Mail() const;
  // The mail once there are at least count texts, within limit.
  bool WaitForMail(std::size_t count, Clock::duration limit);
  // Times another process asked the mailbox for its text.
  int Queries() const;
  bool WaitForQueries(int count, Clock::duration limit);
  bool WaitForEvent(const std::string& event, Clock::duration limit);

  // Top-level windows of module n; an empty caption or class matches any.
  std::vector<Window> Windows(int n, const std::string& caption, const std::string& className = "");
  // The first window below parent of that class, 0 when there is none.
  long long Child(long long parent, const std::string& className);
  std::optional<std::string> TextOf(long long hwnd);

  // Writes text into AppComm as the host application does.
  bool SendToModule(const std::string& text);

 private:
  void ReadOutput();
  std::optional<std::string> NextAnswer(Clock::duration limit);
  std::size_t CountEvents(std::string_view prefix) const;

  pid_t pid_ = -1;
  int toHost_ = -1;
  int fromHost_ = -1;
  long long mailbox_ = 0;
  long long mailboxWindow_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> answers_;
  std::vector<std::string> events_;
  bool ended_ = false;
  bool stop_ = false;
  std::thread reader_;
};

// Every end-to-end test starts from an empty module folder; the test host it
// makes ends every module it started when it goes.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr) << "run the end-to-end tests through ./run-tests";
    ASSERT_FALSE(ModuleFolder::Path().empty()) << "TAVENO_MODULE_DIR is not set";
    ModuleFolder::Clear();
  }
};

// A listener of the Linux side: another program holding the port on every
// address. Not inherited by the Wine programs started later, which Wine would
// then name as its owner. The module cannot listen while it is held, and
// tries again at every watchdog tick: the first client that gets in after
// Release shows that a tick has come.
class OtherListener {
 public:
  explicit OtherListener(int port);
  ~OtherListener() { Release(); }
  OtherListener(const OtherListener&) = delete;
  OtherListener& operator=(const OtherListener&) = delete;
  void Release();

 private:
  int fd_;
};

// The frame of a payload: STX, 16-bit big-endian length, payload, ETX.
std::string Frame(std::string_view payload);

// A TCP client of the module on 127.0.0.1.
class Client {
 public:
  // Connects once; refused or failed gives nothing and sets error to errno.
  // From 127.0.0.1, or from the loopback address given (host byte order).
  static std::optional<Client> TryConnect(int port, int* error = nullptr, std::uint32_t from = 0);
  // Connects, trying again while the port is refused, until limit.
  static std::optional<Client> Connect(int port, Clock::duration limit = 10s);

  Client(Client&& other) noexcept;
  Client& operator=(Client&& other) noexcept;
  ~Client();

  // False when the connection ended or the bytes were not taken within limit.
  bool Send(std::string_view bytes, Clock::duration limit = 30s);
  bool SendFrame(std::string_view payload) { return Send(Frame(payload)); }
  // The payload of the next frame; nothing when none is complete in time or
  // the connection ended. A frame that is not well formed fails the test.
  std::optional<std::string> ReadFrame(Clock::duration limit = 5s);
  // Logs in and expects "PasswordOK".
  bool Login(std::string_view password);
  // True once the module has closed the connection, within limit; frames
  // still arriving meanwhile are collected into frames when given.
  bool WaitClosed(Clock::duration limit, std::vector<std::string>* frames = nullptr);

 private:
  explicit Client(int fd) : fd_(fd) {}
  // Reads what arrives within limit into buffer_; false when the peer closed.
  bool Fill(Clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;
  bool closed_ = false;
};

}  // namespace e2e
