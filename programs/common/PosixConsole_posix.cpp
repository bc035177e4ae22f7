#include "programs/common/PosixConsole.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// The terminal as it was before the password prompt, for a signal that comes
// while the echo is off.
termios savedTerminal;

void RestoreTerminalAndDie(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void PosixConsole::PrintLine(std::string_view text, bool) {
  std::string line(text);
  line += '\n';
  WriteAll(STDOUT_FILENO, line);
}

void PosixConsole::PrintError(std::string_view text) {
  std::string line(text);
  line += '\n';
  WriteAll(STDERR_FILENO, line);
}

bool PosixConsole::InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::optional<std::string> PosixConsole::AskPassword(std::string_view prompt) {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return std::nullopt;
  termios quiet = savedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  auto* previousInt = std::signal(SIGINT, RestoreTerminalAndDie);
  auto* previousTerm = std::signal(SIGTERM, RestoreTerminalAndDie);
  WriteAll(STDERR_FILENO, prompt);
  std::optional<std::string> password;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) {
    // One byte at a time, so nothing behind the line is taken from the
    // session's input.
    password.emplace();
    for (char c;;) {
      const ssize_t got = read(STDIN_FILENO, &c, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (password->empty()) password.reset();
        break;
      }
      if (c == '\n') break;
      password->push_back(c);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  }
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  if (password && !password->empty() && password->back() == '\r') password->pop_back();
  return password;
}

std::optional<std::string> PosixConsole::ReadFileStart(const std::string& path, std::size_t limit,
                                                       std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes(limit, '\0');
  std::size_t have = 0;
  while (have < limit) {
    const ssize_t got = read(fd, bytes.data() + have, limit - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  close(fd);
  bytes.resize(have);
  return bytes;
}
