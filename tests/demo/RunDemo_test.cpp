// ./run-demo from the outside, as a person runs it in a terminal: a job of
// its own (so Ctrl-C reaches it and everything in its pipe), its output read
// as it comes. Each run has a Wine folder of its own, apart from the suite's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/ClientProcess.h"
#include "tests/e2e/Harness.h"

extern char** environ;

namespace e2e {
namespace {

// The demo's Wine folder: made once (a prefix takes a while), then kept.
std::string DemoEnv() { return std::string(TAVENO_DEMO_TEST_ENV); }

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A shell command line in a process group of its own, standard output and
// error into a file, with the signals a terminal's job starts with.
class Job {
 public:
  explicit Job(const std::string& command) : log_(DemoEnv() + "/job-" + std::to_string(++count_) + ".log") {
    std::filesystem::create_directories(DemoEnv());
    std::ofstream(log_).close();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
      const std::string entry = *variable;
      if (entry.rfind("WINE", 0) == 0 || entry.rfind("TAVENO_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0)
        continue;  // the suite's own Wine world stays out of the demo's
      environment.push_back(entry);
    }
    environment.push_back("TAVENO_TEST_ENV=" + DemoEnv());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/bash", dashC = "-c", line = "cd " TAVENO_SOURCE_DIR " && " + command;
    char* argv[] = {shell.data(), dashC.data(), line.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_APPEND, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      ADD_FAILURE() << "cannot start bash: " << std::strerror(spawned);
    }
  }
  ~Job() {
    if (pid_ > 0 && !Finish(0s)) {
      // A demo left running is told to close, as by Ctrl-C, then ended.
      Interrupt();
      if (!Finish(30s)) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  std::string Output() const { return ReadAll(log_); }
  bool WaitFor(const std::string& text, Clock::duration limit) const {
    return WaitUntil([&] { return Output().find(text) != std::string::npos; }, limit);
  }
  // Ctrl-C in the job's terminal: SIGINT to every process of its group.
  void Interrupt() const { kill(-pid_, SIGINT); }
  // The exit code once the job has ended within limit.
  std::optional<int> Finish(Clock::duration limit) {
    if (exit_) return exit_;
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return std::nullopt;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_;
  }

 private:
  static inline int count_ = 0;
  std::string log_;
  pid_t pid_ = -1;
  std::optional<int> exit_;
};

// Long enough for a first run to make the demo's Wine prefix.
constexpr auto kDemoUp = 240s;

// A program of this test listening on every address.
class Listener {
 public:
  explicit Listener(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
  }
  ~Listener() { close(fd_); }

 private:
  int fd_ = -1;
};

// The password a demo printed: "The password is PASSWORD (...)".
std::string PasswordOf(const std::string& output) {
  const std::string marker = "The password is ";
  const std::size_t at = output.find(marker);
  if (at == std::string::npos) return "";
  return output.substr(at + marker.size(), output.find(' ', at + marker.size()) - at - marker.size());
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
  return count;
}

std::string OurProgramName() {
  std::string name = ReadAll("/proc/self/comm");
  return name.substr(0, name.find('\n'));
}

// A taken port is named with its program before anything starts, and the
// demo says nothing about listening.
TEST(RunDemo, APortTakenByAnotherProgramStopsItBeforeWine) {
  constexpr int kPort = 7650;
  Listener other(kPort);
  for (const char* mode : {"", " --interactive"}) {
    SCOPED_TRACE(mode[0] ? "interactive" : "one session");
    Job demo("./run-demo --port 7650" + std::string(mode));
    const std::optional<int> exit = demo.Finish(120s);
    const std::string output = demo.Output();
    EXPECT_EQ(exit, std::optional<int>(3)) << output;
    EXPECT_NE(output.find("port 7650 is taken by " + OurProgramName() + " (process " +
                          std::to_string(getpid()) + "): Taveno could not listen on it; end that program, "
                                                     "or give the demo another port with --port PORT\n"),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("listens"), std::string::npos) << output;
    EXPECT_EQ(output.find("starting Wine"), std::string::npos) << output;
  }
}

// The whole demo: the password stored hashed, so that the checker finds the
// setup clean; where the module listens; a command through the browser
// remote's page; the client's session to its end.
TEST(RunDemo, ASessionThatTheCheckerFindsClean) {
  Job demo("./run-demo --port 7651");
  const std::optional<int> exit = demo.Finish(kDemoUp + 60s);
  const std::string output = demo.Output();
  EXPECT_EQ(exit, std::optional<int>(0)) << output;
  EXPECT_NE(output.find("Taveno listens on every address of this machine (0.0.0.0:7651)"), std::string::npos)
      << output;
  EXPECT_NE(output.find("check  | ok      a password is set, stored hashed\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("check  | problem"), std::string::npos) << output;
  // Only a warning about this machine, which has no network in a test.
  const std::string noNetwork = "check  | warning this PC has no network address besides 127.0.0.1";
  for (std::size_t at = 0; (at = output.find("check  | warning", at)) != std::string::npos; ++at)
    EXPECT_EQ(output.compare(at, noNetwork.size(), noNetwork), 0) << output.substr(at, output.find('\n', at) - at);
  EXPECT_NE(output.find("   page < Status|Playing|"), std::string::npos) << "no answer on the page: " << output;
  EXPECT_NE(output.find("demo finished: taveno-client ended with exit code 7"), std::string::npos) << output;

  const std::string password = PasswordOf(output);
  EXPECT_EQ(password.size(), 12u) << output;
  EXPECT_NE(password, "demo");
  const std::string ini = ReadAll(DemoEnv() + "/prefix/drive_c/users/" + getpwuid(getuid())->pw_name +
                                  "/AppData/Roaming/Lyrabel 6/Module/Taveno.ini");
  EXPECT_NE(ini.find("Password=$pbkdf2-sha256$"), std::string::npos) << ini;
  EXPECT_EQ(ini.find(password), std::string::npos) << ini;
}

// The password of a running interactive demo, from the file it names.
std::string PasswordFile() { return DemoEnv() + "/demo/password"; }

// A second demo in the same folder would take over the first one's Wine
// prefix and Taveno.ini: it is refused with its reason, and the first goes on.
TEST(RunDemo, ASecondDemoInTheSameFolderIsRefusedAndTheFirstGoesOn) {
  Job first("./run-demo --interactive --port 7652");
  ASSERT_TRUE(first.WaitFor("To stop: Ctrl-C here.", kDemoUp)) << first.Output();
  Job second("./run-demo --port 7653");
  const std::optional<int> exit = second.Finish(60s);
  const std::string said = second.Output();
  EXPECT_EQ(exit, std::optional<int>(4)) << said;
  EXPECT_EQ(said.rfind("./run-demo is already running in this folder (process ", 0), 0u) << said;
  EXPECT_NE(said.find("end it first (Ctrl-C there), or run this from another clone\n"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;

  const ClientResult status =
      RunClientProgram(ClientBuild::kNative, {"-p", "7652", "--password-file", PasswordFile(), "Status"}, {});
  EXPECT_EQ(status.exit, 0) << status.err;
  EXPECT_EQ(status.out.rfind("Status|Playing|", 0), 0u) << status.out;
  first.Interrupt();
  EXPECT_EQ(first.Finish(60s), std::optional<int>(0)) << first.Output();
}

// A taveno-web started as an interactive demo says outlives the demo: the
// next interactive demo goes on beside it with this clone's password, and it
// logs in again by itself; a full demo, which needs the page's port, says
// whose it is and how to go on.
TEST(RunDemo, ATavenoWebOfTheLastDemoLogsInAgainToTheNext) {
  Job first("./run-demo --interactive --port 7656");
  ASSERT_TRUE(first.WaitFor("To stop: Ctrl-C here.", kDemoUp)) << first.Output();
  const std::string password = PasswordOf(first.Output());
  ASSERT_FALSE(password.empty()) << first.Output();
  Job web(std::string(TAVENO_NATIVE_WEB) + " --module 127.0.0.1:7656 --listen 127.0.0.1:7657 --password-file " +
          PasswordFile());
  ASSERT_TRUE(web.WaitFor("logged in to the module", 30s)) << web.Output();
  first.Interrupt();
  ASSERT_EQ(first.Finish(60s), std::optional<int>(0)) << first.Output();
  ASSERT_TRUE(web.WaitFor("waiting for it to listen again", 30s)) << web.Output();

  {
    Job second("./run-demo --interactive --port 7656");
    ASSERT_TRUE(second.WaitFor("To stop: Ctrl-C here.", kDemoUp)) << second.Output();
    const std::string said = second.Output();
    EXPECT_NE(said.find("7657 (the page's) is held by taveno-web (process "), std::string::npos) << said;
    EXPECT_EQ(PasswordOf(said), password) << said;
    EXPECT_TRUE(WaitUntil([&] { return Count(web.Output(), "logged in to the module") == 2; }, 60s)) << web.Output();
    second.Interrupt();
    EXPECT_EQ(second.Finish(60s), std::optional<int>(0)) << second.Output();
  }

  Job full("./run-demo --port 7656");
  EXPECT_EQ(full.Finish(120s), std::optional<int>(3)) << full.Output();
  EXPECT_NE(full.Output().find("port 7657, for taveno-web's page beside Taveno's 7656, is taken by taveno-web "
                               "(process "),
            std::string::npos)
      << full.Output();
  EXPECT_NE(full.Output().find("or run ./run-demo --interactive, which keeps it\n"), std::string::npos)
      << full.Output();
}

// Ctrl-C with the output piped into tee: tee ends at once, and the demo must
// still close the player, which sends AppClose to the client.
TEST(RunDemo, CtrlCThroughAPipeStillClosesThePlayer) {
  const std::string log = DemoEnv() + "/tee.log";
  std::remove(log.c_str());
  Job demo("./run-demo --interactive --port 7654 2>&1 | tee " + log);
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(log).find("To stop: Ctrl-C here.") != std::string::npos; }, kDemoUp))
      << ReadAll(log) << demo.Output();
  ClientProcess client(ClientBuild::kNative, {"-p", "7654", "--password-file", PasswordFile()}, {}, "Status\n",
                       true);
  ASSERT_TRUE(WaitUntil([&] { return ReadAll(log).find("to Taveno:   Status|") != std::string::npos; }, 30s))
      << ReadAll(log);
  demo.Interrupt();
  // The demo ends once the player has closed; the client has had its
  // AppClose by then and ended by itself.
  EXPECT_TRUE(demo.Finish(60s)) << "the demo did not end";
  const ClientResult result = client.Finish(5s);
  EXPECT_EQ(result.exit, 7) << result.err;
  EXPECT_EQ(LinesOf(result.out).back(), "AppClose") << result.out;
}

}  // namespace
}  // namespace e2e
