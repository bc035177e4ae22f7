#include "tests/client/ClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace e2e {

ClientProcess::ClientProcess(ClientBuild build, const std::vector<std::string>& args, const Variables& variables,
                             std::string input, bool keepInputOpen)
    : input_(std::move(input)), closeInput_(!keepInputOpen) {
  // A client that ends before it has read all its input must not end the
  // tests with it.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> words;
  if (build == ClientBuild::kWindows) {
    words = {"wine", std::string(TAVENO_WIN32_DIR) + "/taveno-client.exe"};
  } else {
    words = {TAVENO_NATIVE_CLIENT};
  }
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "TAVENO_HOST=", 12) != 0 && std::strncmp(*variable, "TAVENO_PORT=", 12) != 0 &&
        std::strncmp(*variable, "TAVENO_PASSWORD=", 16) != 0)
      environment.push_back(*variable);
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  fcntl(in_, F_SETFL, O_NONBLOCK);
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
  }
  pump_ = std::thread([this] { Pump(); });
}

ClientProcess::~ClientProcess() {
  if (pid_ > 0) Finish(0s);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (pump_.joinable()) pump_.join();
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void ClientProcess::CloseInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  closeInput_ = true;
}

// Writes the input and reads both outputs until they end.
void ClientProcess::Pump() {
  struct Done {
    ClientProcess& process;
    ~Done() {
      std::lock_guard<std::mutex> lock(process.mutex_);
      process.pumpDone_ = true;
    }
  } done{*this};
  bool outOpen = true, errOpen = true;
  char chunk[65536];
  while (outOpen || errOpen) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      if (in_ >= 0 && !input_.empty()) {
        const ssize_t written = write(in_, input_.data(), input_.size());
        if (written > 0) input_.erase(0, static_cast<std::size_t>(written));
        if (written < 0 && errno != EAGAIN) input_.clear();  // the client is gone
      }
      if (in_ >= 0 && input_.empty() && closeInput_) {
        close(in_);
        in_ = -1;
      }
    }
    pollfd pollers[3] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}, {-1, POLLOUT, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (in_ >= 0 && !input_.empty()) pollers[2].fd = in_;
    }
    poll(pollers, 3, 20);
    for (int i = 0; i < 2; ++i) {
      if (!pollers[i].revents) continue;
      const ssize_t got = read(pollers[i].fd, chunk, sizeof chunk);
      std::lock_guard<std::mutex> lock(mutex_);
      if (got > 0)
        (i == 0 ? result_.out : result_.err).append(chunk, static_cast<std::size_t>(got));
      else
        (i == 0 ? outOpen : errOpen) = false;
    }
  }
}

ClientResult ClientProcess::Finish(Clock::duration limit) {
  CloseInput();
  int status = 0;
  const bool ended = pid_ > 0 && WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
  if (pid_ > 0 && !ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // What the client wrote last may still be in the pipes.
  WaitUntil([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return pumpDone_;
  }, 10s);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (pump_.joinable()) pump_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  result_.exit = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

ClientResult RunClientProgram(ClientBuild build, const std::vector<std::string>& args,
                              const ClientProcess::Variables& variables, std::string input) {
  return ClientProcess(build, args, variables, std::move(input)).Finish();
}

std::vector<std::string> LinesOf(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  return lines;
}

}  // namespace e2e
