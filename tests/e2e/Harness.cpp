#include "tests/e2e/Harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

extern char** environ;

namespace e2e {

OtherListener::OtherListener(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  EXPECT_EQ(listen(fd_, 4), 0) << std::strerror(errno);
}

void OtherListener::Release() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

bool WaitUntil(const std::function<bool()>& condition, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string EveryByte(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(1 + i % 255);
  return bytes;
}

// ---- the module folder ----

std::string ModuleFolder::Path() {
  const char* path = std::getenv("TAVENO_MODULE_DIR");
  return path ? path : "";
}

void ModuleFolder::Clear() {
  for (const auto& entry : std::filesystem::directory_iterator(Path()))
    std::filesystem::remove_all(entry.path());
}

std::string ModuleFolder::IniText(const std::string& section, const Entries& entries) {
  std::string text = "[" + section + "]\r\n";
  for (const auto& [key, value] : entries) text += key + "=" + value + "\r\n";
  return text;
}

void ModuleFolder::WriteTavenoIni(const Entries& settings) {
  WriteFile("Taveno.ini", IniText("Settings", settings));
}

void ModuleFolder::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream(Path() + "/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

ModuleFolder::Snapshot ModuleFolder::Take(const std::string& name) {
  Snapshot snapshot;
  const std::string path = Path() + "/" + name;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return snapshot;
  snapshot.exists = true;
  snapshot.mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  std::ifstream file(path, std::ios::binary);
  snapshot.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return snapshot;
}

// ---- the test host ----

TestHost::TestHost() {
  // A host that has died shows as a failed write, not as the end of the
  // whole test program.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Not the test's output: a Wine desktop process that this host starts
  // inherits it, and one that outlives the test would hold ctest's pipe open.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string exe = std::string(TAVENO_WIN32_DIR) + "/TestHost.exe";
  char wine[] = "wine";
  char* argv[] = {wine, exe.data(), nullptr};
  const int spawned = posix_spawnp(&pid_, "wine", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  toHost_ = in[1];
  fromHost_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start wine: " << std::strerror(spawned);
    return;
  }
  reader_ = std::thread([this] { ReadOutput(); });

  // The first line: "ready <mailbox edit> <mailbox window> <pid>".
  const auto ready = NextAnswer(30s);
  if (!ready || ready->rfind("ready ", 0) != 0) {
    ADD_FAILURE() << "the test host did not start";
    return;
  }
  std::istringstream words(ready->substr(6));
  words >> mailbox_ >> mailboxWindow_;
}

TestHost::~TestHost() {
  if (pid_ > 0) {
    const std::string quit = "quit\n";
    (void)!write(toHost_, quit.data(), quit.size());
    close(toHost_);
    int status = 0;
    const bool ended =
        WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 15s);
    if (!ended) {
      ADD_FAILURE() << "the test host did not end; killed";
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  } else if (toHost_ >= 0) {
    close(toHost_);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (fromHost_ >= 0) close(fromHost_);
}

void TestHost::ReadOutput() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    pollfd poller{fromHost_, POLLIN, 0};
    if (poll(&poller, 1, 100) <= 0) continue;
    const ssize_t got = read(fromHost_, chunk, sizeof chunk);
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (line.rfind("ev ", 0) == 0)
        events_.push_back(line.substr(3));
      else
        answers_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::optional<std::string> TestHost::NextAnswer(Clock::duration limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return !answers_.empty() || ended_; }) || answers_.empty())
    return std::nullopt;
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<std::string> TestHost::Command(const std::string& line, Clock::duration limit) {
  if (pid_ <= 0) return std::nullopt;
  const std::string out = line + "\n";
  if (write(toHost_, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
    ADD_FAILURE() << "cannot write to the test host";
    return std::nullopt;
  }
  const auto answer = NextAnswer(limit);
  const std::string shown = line.substr(0, 80);
  if (!answer) {
    ADD_FAILURE() << "no answer from the test host to: " << shown;
    return std::nullopt;
  }
  if (*answer == "ok") return std::string();
  if (answer->rfind("ok ", 0) == 0) return answer->substr(3);
  ADD_FAILURE() << "the test host answered \"" << *answer << "\" to: " << shown;
  return std::nullopt;
}

void TestHost::WriteAppCommPort(const std::optional<std::string>& text) {
  Command(text ? "ini " + Hex(*text) : "ini");
}

int TestHost::Start(const std::string& argumentText) {
  const auto answer = Command("start " + Hex(argumentText));
  return answer ? std::stoi(*answer) : 0;
}

std::size_t TestHost::CountEvents(std::string_view prefix) const {
  std::size_t count = 0;
  for (const auto& event : events_)
    if (event.compare(0, prefix.size(), prefix) == 0) ++count;
  return count;
}

std::optional<int> TestHost::WaitForExit(int n, Clock::duration limit) {
  const std::string prefix = "exit " + std::to_string(n) + " ";
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<int> code;
  changed_.wait_for(lock, limit, [&] {
    for (const auto& event : events_)
      if (event.rfind(prefix, 0) == 0) {
        code = static_cast<int>(std::stoll(event.substr(prefix.size())));
        return true;
      }
    return ended_;
  });
  return code;
}

bool TestHost::HasExited(int n) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return CountEvents("exit " + std::to_string(n) + " ") > 0;
}

std::vector<std::string> TestHost::Mail() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> mail;
  for (const auto& event : events_)
    if (event.rfind("mail ", 0) == 0) mail.push_back(Unhex(event.substr(5)).value_or(""));
  return mail;
}

bool TestHost::WaitForMail(std::size_t count, Clock::duration limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return CountEvents("mail ") >= count; });
}

int TestHost::Queries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(CountEvents("query"));
}

bool TestHost::WaitForQueries(int count, Clock::duration limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return static_cast<int>(CountEvents("query")) >= count; });
}

bool TestHost::WaitForEvent(const std::string& event, Clock::duration limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return CountEvents(event) > 0; });
}

std::vector<Window> TestHost::Windows(int n, const std::string& caption, const std::string& className) {
  const auto answer = Command("windows " + std::to_string(n) + " " + (caption.empty() ? "*" : Hex(caption)) + " " +
                              (className.empty() ? "*" : Hex(className)));
  std::vector<Window> windows;
  if (!answer) return windows;
  std::istringstream in(*answer);
  for (std::string item; in >> item;) {
    const auto colon = item.find(':');
    windows.push_back({std::stoll(item.substr(0, colon)), item.substr(colon + 1) == "1"});
  }
  return windows;
}

long long TestHost::Child(long long parent, const std::string& className) {
  const auto answer = Command("children " + std::to_string(parent));
  if (!answer) return 0;
  std::istringstream in(*answer);
  for (std::string item; in >> item;) {
    const auto colon = item.find(':');
    if (Unhex(item.substr(colon + 1)) == className) return std::stoll(item.substr(0, colon));
  }
  return 0;
}

std::optional<std::string> TestHost::TextOf(long long hwnd) {
  const auto answer = Command("gettext " + std::to_string(hwnd));
  if (!answer) return std::nullopt;
  return Unhex(*answer).value_or("");
}

bool TestHost::SendToModule(const std::string& text) {
  const auto answer = Command("send " + Hex(text));
  return answer && answer->rfind("1 ", 0) == 0;
}

// ---- frames and the client ----

std::string Frame(std::string_view payload) {
  std::string frame;
  frame.reserve(payload.size() + 4);
  frame += '\x02';
  frame += static_cast<char>((payload.size() >> 8) & 0xFF);
  frame += static_cast<char>(payload.size() & 0xFF);
  frame.append(payload);
  frame += '\x03';
  return frame;
}

std::optional<Client> Client::TryConnect(int port, int* error, std::uint32_t from) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != 0) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(from);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      if (error) *error = errno;
      close(fd);
      return std::nullopt;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = errno;
    close(fd);
    return std::nullopt;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Client(fd);
}

std::optional<Client> Client::Connect(int port, Clock::duration limit) {
  std::optional<Client> client;
  int error = 0;
  WaitUntil([&] { return (client = TryConnect(port, &error)).has_value(); }, limit);
  if (!client) ADD_FAILURE() << "cannot connect to port " << port << ": " << std::strerror(error);
  return client;
}

Client::Client(Client&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)), closed_(other.closed_) {}

Client& Client::operator=(Client&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(buffer_, other.buffer_);
  std::swap(closed_, other.closed_);
  return *this;
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

bool Client::Send(std::string_view bytes, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd poller{fd_, POLLOUT, 0};
    poll(&poller, 1, static_cast<int>(left));
  }
  return true;
}

bool Client::Fill(Clock::time_point deadline) {
  if (closed_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd poller{fd_, POLLIN, 0};
  if (poll(&poller, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) return true;
  char chunk[65536];
  const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
  if (got <= 0) {
    closed_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> Client::ReadFrame(Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (!buffer_.empty() && buffer_[0] != '\x02') {
      ADD_FAILURE() << "the module sent a byte " << int(static_cast<unsigned char>(buffer_[0]))
                    << " where a frame should begin";
      return std::nullopt;
    }
    if (buffer_.size() >= 3) {
      const std::size_t length = static_cast<unsigned char>(buffer_[1]) * 256u + static_cast<unsigned char>(buffer_[2]);
      if (buffer_.size() >= length + 4) {
        EXPECT_EQ(buffer_[length + 3], '\x03') << "frame without ETX";
        std::string payload = buffer_.substr(3, length);
        buffer_.erase(0, length + 4);
        return payload;
      }
    }
    if (Clock::now() >= deadline || !Fill(deadline)) return std::nullopt;
  }
}

bool Client::Login(std::string_view password) {
  if (!SendFrame(std::string("Password=").append(password))) return false;
  const auto answer = ReadFrame();
  EXPECT_EQ(answer, std::optional<std::string>("PasswordOK"));
  return answer == "PasswordOK";
}

bool Client::WaitClosed(Clock::duration limit, std::vector<std::string>* frames) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    while (auto frame = ReadFrame(0s))
      if (frames) frames->push_back(*frame);
    if (closed_) return true;
    if (Clock::now() >= deadline) return false;
    Fill(deadline);
  }
}

}  // namespace e2e
