#pragma once
// Runs a build of taveno-client the way a user does: arguments, environment,
// standard input through a pipe, standard output and error captured, the
// exit code. The Windows build runs under Wine. Every wait has a deadline.
#include <sys/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/Harness.h"

namespace e2e {

enum class ClientBuild { kNative, kWindows };

struct ClientResult {
  int exit = -1;  // -1: killed after its time was up
  std::string out;
  std::string err;
};

class ClientProcess {
 public:
  using Variables = std::vector<std::pair<std::string, std::string>>;
  // TAVENO_* variables of the tests' own environment are not passed on;
  // variables are. Standard input gets input, and is closed after it unless
  // keepInputOpen.
  ClientProcess(ClientBuild build, const std::vector<std::string>& args, const Variables& variables,
                std::string input, bool keepInputOpen = false);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  pid_t Pid() const { return pid_; }
  void CloseInput();
  // Waits for the end, killing the client when limit passes first.
  ClientResult Finish(Clock::duration limit = 60s);

 private:
  void Pump();

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::mutex mutex_;
  std::string input_;
  bool closeInput_ = false;
  bool stop_ = false;
  bool pumpDone_ = false;
  ClientResult result_;
  std::thread pump_;
};

ClientResult RunClientProgram(ClientBuild build, const std::vector<std::string>& args,
                              const ClientProcess::Variables& variables, std::string input = "");

// A line end as the build writes it.
inline std::string LineEnd(ClientBuild build) { return build == ClientBuild::kWindows ? "\r\n" : "\n"; }

// The lines of a build's output, without their line ends.
std::vector<std::string> LinesOf(const std::string& output);

}  // namespace e2e
