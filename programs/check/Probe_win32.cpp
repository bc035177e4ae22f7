#include "programs/check/Probe_win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <tlhelp32.h>
#include <windows.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/HostMailbox_win32.h"
#include "platform/MainWindow_win32.h"
#include "settings/Conversions.h"
#include "settings/Init.h"
#include "settings/Settings.h"
#include "windows/WideText_win32.h"

namespace {

// How long the test connection waits for an answer, and then for the
// listener to close.
constexpr DWORD kConnectTimeoutMs = 1000;
constexpr DWORD kListenerCloseWaitMs = 1000;
constexpr DWORD kPollMs = 10;

struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE && value != nullptr) CloseHandle(value);
  }
};

// The image name of a process, "" when the system does not tell.
std::string ProgramOf(DWORD pid) {
  if (pid == 0) return {};
  Handle snapshot{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snapshot.value == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.value, &entry); more; more = Process32Next(snapshot.value, &entry))
    if (entry.th32ProcessID == pid) return entry.szExeFile;
  return {};
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

SettingsSeen ReadSettings() {
  SettingsSeen s;
  InitPaths();
  s.folder = sModulePath;
  // The same reads as the module's start-up.
  s.settingsFileFound = FileExists(SettingsFilePath());
  StoredSettings stored = ReadStoredSettings();
  s.portText = stored.portText;
  s.portNumber = LocaleTextToLong(s.portText);
  s.storedPassword = std::move(stored.password);
  s.debugModeText = stored.debugModeText;
  s.debugMode = stored.debugMode;
  s.moduleIniFound = FileExists(ModuleIniFilePath());
  s.appCommPortText = ReadAppCommPort();
  s.appCommHwnd = AppCommHwndFromText(s.appCommPortText);
  return s;
}

PlayerSeen LookForPlayer(std::int32_t hwnd) {
  PlayerSeen player;
  HostMailboxWin32 mailbox;
  player.windowExists = hwnd != 0 && mailbox.Exists(hwnd);
  if (player.windowExists) {
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<INT_PTR>(hwnd)), &pid);
    player.program = ProgramOf(pid);
  }
  return player;
}

TavenoSeen LookForTaveno() {
  TavenoSeen taveno;
  const HWND window = FindWindowA(MainWindowWin32::kClassName, nullptr);
  if (!window) return taveno;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  taveno.pid = pid;
  taveno.run = IsWindowVisible(window) ? TavenoRun::SettingsWindow : TavenoRun::ModuleMode;
  return taveno;
}

std::string AddressText(DWORD networkOrder) {
  in_addr address;
  address.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address, text, sizeof text) ? text : "";
}

// The IPv4 TCP table with owning processes; nothing when it cannot be read.
std::unique_ptr<char[]> TcpTable() {
  for (int attempt = 0; attempt < 4; ++attempt) {  // the table may grow between the two calls
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    if (size == 0) return nullptr;
    size += 16 * sizeof(MIB_TCPROW_OWNER_PID);
    auto table = std::make_unique<char[]>(size);
    const DWORD result = GetExtendedTcpTable(table.get(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) return nullptr;
  }
  return nullptr;
}

// Calls visit for every row of the table; false when it cannot be read.
template <typename Visit>
bool ForEachRow(Visit visit) {
  const std::unique_ptr<char[]> buffer = TcpTable();
  if (!buffer) return false;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.get());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) visit(table->table[i]);
  return true;
}

std::int32_t LocalPortOf(const MIB_TCPROW_OWNER_PID& row) {
  return ntohs(static_cast<u_short>(row.dwLocalPort));
}

bool SomeoneListens(std::int32_t port) {
  bool listening = false;
  ForEachRow([&](const MIB_TCPROW_OWNER_PID& row) {
    listening |= LocalPortOf(row) == port && row.dwState == MIB_TCP_STATE_LISTEN;
  });
  return listening;
}

class Winsock {
 public:
  Winsock() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started_) WSACleanup();
  }
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;

 private:
  bool started_ = false;
};

struct SocketHandle {
  SOCKET value;
  ~SocketHandle() {
    if (value != INVALID_SOCKET) closesocket(value);
  }
};

// Whether the listener goes away once a connection to it is accepted, as
// Taveno's does while it serves its one client. The connection is closed at
// once, without a byte sent, and Taveno listens again a moment later.
std::optional<bool> ListenerClosesOnConnect(std::int32_t port) {
  SocketHandle probe{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
  if (probe.value == INVALID_SOCKET) return std::nullopt;
  u_long nonBlocking = 1;
  ioctlsocket(probe.value, FIONBIO, &nonBlocking);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (connect(probe.value, reinterpret_cast<const sockaddr*>(&address), sizeof address) == SOCKET_ERROR &&
      WSAGetLastError() != WSAEWOULDBLOCK)
    return std::nullopt;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(probe.value, &writable);
  FD_SET(probe.value, &failed);
  timeval wait = {0, static_cast<long>(kConnectTimeoutMs) * 1000};
  if (select(0, nullptr, &writable, &failed, &wait) != 1 || FD_ISSET(probe.value, &failed)) return std::nullopt;
  for (DWORD waited = 0; waited < kListenerCloseWaitMs; waited += kPollMs) {
    if (!SomeoneListens(port)) return true;
    Sleep(kPollMs);
  }
  return false;
}

PortSeen LookAtPort(std::int32_t port, const TavenoSeen& taveno) {
  PortSeen seen;
  const bool moduleRuns = taveno.run == TavenoRun::ModuleMode && taveno.pid != 0;
  seen.tableRead = ForEachRow([&](const MIB_TCPROW_OWNER_PID& row) {
    const bool tavenos = moduleRuns && row.dwOwningPid == taveno.pid;
    const bool perhapsTavenos = tavenos || (moduleRuns && row.dwOwningPid == 0);  // unnamed
    if (LocalPortOf(row) != port) {
      if (tavenos && row.dwState == MIB_TCP_STATE_LISTEN) seen.tavenoElsewhere.push_back(LocalPortOf(row));
    } else if (row.dwState == MIB_TCP_STATE_LISTEN) {
      seen.listeners.push_back({row.dwOwningPid, ProgramOf(row.dwOwningPid)});
    } else if (row.dwState == MIB_TCP_STATE_ESTAB && perhapsTavenos) {
      seen.clients.push_back(AddressText(row.dwRemoteAddr));
    }
  });
  const bool unnamed = !seen.listeners.empty() && seen.listeners.front().pid == 0;
  if (unnamed && moduleRuns) {
    const Winsock winsock;
    seen.listenerClosedOnConnect = ListenerClosesOnConnect(port);
  }
  return seen;
}

// The port a browser remote listens on, by its program's name.
std::optional<std::uint16_t> PagePort() {
  std::optional<std::uint16_t> found;
  ForEachRow([&](const MIB_TCPROW_OWNER_PID& row) {
    if (found || row.dwState != MIB_TCP_STATE_LISTEN || row.dwOwningPid == 0) return;
    const std::string program = ProgramOf(row.dwOwningPid);
    if (lstrcmpiA(program.c_str(), "taveno-web.exe") == 0 || lstrcmpiA(program.c_str(), "taveno-tray.exe") == 0)
      found = static_cast<std::uint16_t>(LocalPortOf(row));
  });
  return found;
}

}  // namespace

Observations Observe() {
  Observations seen;
  seen.settings = ReadSettings();
  seen.player = LookForPlayer(seen.settings.appCommHwnd);
  seen.taveno = LookForTaveno();
  const std::int32_t port = ModulePort(seen.settings);
  if (Listenable(port)) seen.port = LookAtPort(port, seen.taveno);
  seen.addresses = LocalAdapterAddresses();
  seen.pagePort = PagePort();
  return seen;
}
