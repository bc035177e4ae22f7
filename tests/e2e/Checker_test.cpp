// taveno-check under Wine against the real module: each verdict on a PC where
// one thing is wrong, checked by its line and the exit code.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings/PasswordForm.h"
#include "settings/Pbkdf2_openssl.h"
#include "tests/e2e/Harness.h"

// Puts the PC into a known state, runs taveno-check.exe against it and compares the printed lines
// and the exit code with what that state calls for. The settings go into Taveno.ini before the
// module starts, and StartPlayer waits until the module is ready, since a check run too early
// would see a port nobody listens on yet. RunChecker then gathers the output through a pipe until
// the program ends. The fixture keeps the test host and the number of the started module, which
// the later steps of a test ask about.
extern char** environ;

namespace e2e {
namespace {

// The expected lines below spell this port out as 22301, and one case writes it as 2.2301e4, so
// they have to change along with it.
constexpr int kPort = 22301;
// Serves both as text to search for and as the beginning a warning line must have; whatever the
// checker prints after it is not compared.
constexpr char kNoAddress[] = "warning this PC has no network address besides 127.0.0.1";

struct CheckRun {
  std::string out;
  // Stays -1 when wine did not start or the program was ended by a signal; a normal exit gives 0
  // to 255, so the two cannot be confused.
  int exitCode = -1;
  // Finds the text anywhere in the output. A "\n" at the end of the text pins the end of a line,
  // one at its start the beginning of a line.
  bool Has(const std::string& line) const { return out.find(line) != std::string::npos; }
};

// taveno-check.exe under Wine: its standard output and exit code.
CheckRun RunChecker() {
  CheckRun run;
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string exe = std::string(TAVENO_WIN32_DIR) + "/taveno-check.exe";
  char wine[] = "wine";
  char* argv[] = {wine, exe.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "wine", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go: while it is open, read would not report the end
  // of the output and the loop would run into its deadline.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start wine: " << std::strerror(spawned);
    return run;
  }
  // One deadline for the whole run: poll gets only what is left of it, so output that trickles in
  // does not extend the 60 s.
  const auto deadline = Clock::now() + 60s;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready = {out[0], POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
      ADD_FAILURE() << "taveno-check did not end within 60 s";
      // The killed process is still collected by waitpid below, and since it ended by a signal the
      // exit code becomes -1.
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.out.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  // Windows text output ends lines with CR LF.
  std::string lines;
  for (const char c : run.out)
    if (c != '\r') lines += c;
  run.out = lines;
  int status = 0;
  waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Whether a socket listens on the port, as Linux sees it.
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    // State 0A is a listening socket; connections on the same local port have other states and do
    // not count. The local address looks like 0100007F:571D, and the hexadecimal 571D after the
    // colon is 22301.
    if (state == "0A" && std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port) return true;
  }
  return false;
}

class Checker : public ModuleTest {
 protected:
  // The settings get the hash, while a client logs in with "secret" itself.
  static std::string Hashed() { return HashPassword("secret", OpensslPbkdf2(), OpensslRandom(), 1000); }

  // The player with the module started as it does it; returns once Register
  // is in and, when listens, the module listens on port.
  void StartPlayer(const ModuleFolder::Entries& settings, int port, bool listens,
                   const std::string& arguments = "/Mod") {
    // Both ini files are in place before Start, so the module finds its settings and the player's
    // window from its first moment.
    ModuleFolder::WriteTavenoIni(settings);
    host_ = std::make_unique<TestHost>();
    host_->WriteAppCommPort();
    module_ = host_->Start(arguments);
    // With other arguments the module shows its settings window instead of registering, so waiting
    // for mail here would only run out of time.
    if (arguments != "/Mod") {
      ASSERT_TRUE(WaitUntil([&] { return SettingsWindowShown(); }, 10s)) << "no settings window";
      return;
    }
    ASSERT_TRUE(host_->WaitForMail(1, 10s)) << "no Register";
    // Where the port cannot be had, Register is the only sign that the module is up.
    if (listens) {
      ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 10s)) << "the module does not listen";
    }
  }

  bool SettingsWindowShown() {
    const std::vector<Window> windows = host_->Windows(module_, "Einstellungen - Taveno");
    return !windows.empty() && windows[0].visible;
  }

  std::unique_ptr<TestHost> host_;
  int module_ = 0;
};

TEST_F(Checker, AllWellWithTheModuleListeningEndsWithExitCodeZero) {
  StartPlayer({{"Port", std::to_string(kPort)}, {"Password", Hashed()}}, kPort, true);
  const CheckRun run = RunChecker();
  for (const std::string line :
       {"ok      port 22301\n", "ok      a password is set, stored hashed\n", "ok      DebugMode is off\n",
        "ok      Taveno runs as the player's module (process ", "ok      Taveno listens on port 22301\n"})
    EXPECT_TRUE(run.Has(line)) << line << "\n" << run.out;
  EXPECT_TRUE(run.Has("ok      the player window " + std::to_string(host_->MailboxHandle()) +
                      " named in Module.ini exists (TestHost.exe): the player is running\n"))
      << run.out;
  // The leading line break limits this to lines that begin with "problem", so the word inside
  // another line does no harm.
  EXPECT_FALSE(run.Has("\nproblem ")) << run.out;
  // A private network of the tests may hold no address but loopback; that
  // alone is a warning.
  const bool onlyLoopback = run.Has(kNoAddress);
  EXPECT_EQ(run.exitCode, onlyLoopback ? 1 : 0) << run.out;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("warning", 0) == 0) {
      // rfind with position 0 tests the beginning only: a warning line passes only if it starts
      // with the text about the missing address.
      EXPECT_EQ(line.rfind(kNoAddress, 0), 0u) << line;
    }
  if (!onlyLoopback) {
    EXPECT_TRUE(run.Has("all well")) << run.out;
  }

  // The test connection left the module as it was: a client still gets in,
  // and while it is connected the next check names it, the one at a time.
  auto client = Client::Connect(kPort);
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Login("secret"));
  // The client stays connected during this second run; that is the state the run is meant to
  // report.
  const CheckRun busy = RunChecker();
  // A client from this PC is most likely taveno-web: no warning.
  EXPECT_TRUE(busy.Has("info    a client from this PC (127.0.0.1) is connected on port 22301: most likely "
                       "taveno-web"))
      << busy.out;
  EXPECT_EQ(busy.exitCode, onlyLoopback ? 1 : 0) << busy.out;
}

TEST_F(Checker, EachThingAmissHasItsLineAndExitCode) {
  // Hashed once and shared by the cases, whose subject is the other setting.
  const std::string hashed = Hashed();
  struct Case {
    const char* what;
    ModuleFolder::Entries settings;
    int listensOn;  // 0: the module cannot listen
    const char* arguments;
    std::string line;
    int exitCode;
  };
  const Case cases[] = {
      {"port unreadable", {{"Port", "abc"}, {"Password", hashed}}, 7620, "/Mod",
       "warning Port \"abc\" is no number: the module listens on the default port 7620", 1},
      {"port in another notation", {{"Port", "2.2301e4"}, {"Password", hashed}}, kPort, "/Mod",
       "warning Port \"2.2301e4\" reads as port 22301: clients must use 22301", 1},
      {"port not listenable", {{"Port", "70000"}, {"Password", hashed}}, 0, "/Mod",
       "problem Port \"70000\" reads as 70000, which no program can listen on (1 to 65535)", 3},
      {"plain password", {{"Port", std::to_string(kPort)}, {"Password", "Geheim42"}}, kPort, "/Mod",
       "warning the password is stored as plain text in Taveno.ini: open the settings window", 1},
      {"settings window open", {{"Port", std::to_string(kPort)}, {"Password", hashed}}, 0, "",
       "problem Taveno's settings window is open", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleFolder::Clear();
    // Ends the previous host first. StartPlayer's assignment alone would build the new host while
    // the old one was still running.
    host_.reset();
    StartPlayer(c.settings, c.listensOn, c.listensOn != 0, c.arguments);
    const CheckRun run = RunChecker();
    EXPECT_TRUE(run.Has(c.line)) << run.out;
    if (c.listensOn != 0) {
      EXPECT_TRUE(run.Has("ok      Taveno listens on port " + std::to_string(c.listensOn) + "\n")) << run.out;
    }
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    // Asked in every case, though only the plain password case stores this text; there the warning
    // must appear without the password itself.
    EXPECT_FALSE(run.Has("Geheim42")) << "the password is printed";
  }
}

TEST_F(Checker, APortTakenByAnotherProgramIsNamedSo) {
  // Takes the port before the module starts, so the module's own attempt to listen fails. The
  // listener is a socket of this Linux test program, not of a Windows process, hence the expected
  // "does not say which".
  OtherListener other(kPort);
  StartPlayer({{"Port", std::to_string(kPort)}, {"Password", Hashed()}}, kPort, false);
  const CheckRun run = RunChecker();
  EXPECT_TRUE(run.Has("ok      Taveno runs as the player's module")) << run.out;
  EXPECT_TRUE(run.Has("problem port 22301 is taken by another program (the system does not say which): "
                      "the module cannot listen on it"))
      << run.out;
  EXPECT_EQ(run.exitCode, 5) << run.out;
}

TEST_F(Checker, NoPlayerWindowAndNoModule) {
  TestHost host;
  // No module is started here: Module.ini is written by hand and names the handle the host
  // returned for a window that does not exist. If the command fails, Command has already reported
  // it.
  const std::string deadWindow = host.Command("deadhandle").value_or("");
  ModuleFolder::WriteTavenoIni({{"Port", std::to_string(kPort)}, {"Password", Hashed()}});
  ModuleFolder::WriteFile("Module.ini", ModuleFolder::IniText("Einstellungen", {{"AppCommPort", deadWindow}}));
  const CheckRun run = RunChecker();
  EXPECT_TRUE(run.Has("problem the player window " + deadWindow +
                      " named in Module.ini does not exist: the player is not running"))
      << run.out;
  EXPECT_TRUE(run.Has("problem Taveno is not running")) << run.out;
  EXPECT_TRUE(run.Has("ok      port 22301 is free")) << run.out;
  // Two problems are printed but there is one exit code; 4 is also what the open settings window
  // gives.
  EXPECT_EQ(run.exitCode, 4) << run.out;
}

}  // namespace
}  // namespace e2e
