// taveno-check: run on the player's PC when a client cannot connect. Prints
// one line per finding with its verdict, then a summary; the exit code tells
// the first problem's class (see Report.h and docs/troubleshooting.md).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "programs/check/Probe_win32.h"
#include "programs/check/Report.h"
#include "windows/WideText_win32.h"

namespace {

constexpr char kUsage[] =
    "usage: taveno-check\n"
    "Checks why a client may not reach the Taveno module on this PC: the port and\n"
    "password in Taveno.ini, whether the player runs with the module, whether the\n"
    "port is free or taken, and this PC's network addresses. Changes nothing.\n"
    "Exit code: 0 all well, 1 warnings only, 2 usage, 3 unusable port, 4 module\n"
    "not running, 5 port taken by another program, 6 Taveno not listening.\n";

// A line in the ANSI code page: through the console's wide output when there
// is a console, so that umlauts in a folder name show whatever its code page;
// as bytes into a pipe or a file.
void PrintLine(const std::string& line) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = WideOf(line + "\r\n", CP_ACP);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return kExitAllWell;
  }
  if (argc > 1) {
    std::fprintf(stderr, "taveno-check: unknown argument \"%s\": it takes none (--help for what it does)\n",
                 argv[1]);
    return kExitUsage;
  }
  const std::vector<Finding> findings = Assess(Observe());
  for (const Finding& finding : findings) PrintLine(FormatLine(finding));
  PrintLine(SummaryLine(findings));
  std::fflush(stdout);
  return ExitCodeOf(findings);
}
