#pragma once
// Every limit and time of taveno-web, in one place, with the reason for its
// number.
#include <cstddef>
#include <cstdint>

#include "link/Limits.h"

inline constexpr char kDefaultModuleHost[] = "127.0.0.1";
inline constexpr std::uint16_t kDefaultModulePort = 7620;
// The browsers' port: the module's plus one, easy to remember beside it.
inline constexpr char kDefaultListenAddress[] = "0.0.0.0";
inline constexpr std::uint16_t kDefaultListenPort = 7621;

// Towards the module.
// Reconnecting: the module listens again a few ms after a client leaves, so
// the first try comes soon; a module that is not running is asked every 5 s.
inline constexpr std::uint32_t kFirstRetryMs = 100;
inline constexpr std::uint32_t kMaxRetryMs = 5'000;
// A connection that is neither made nor refused in this time is given up
// (a PC that is off answers nothing).
inline constexpr std::uint32_t kConnectTimeoutMs = 5'000;
// A login answered later than this is held by the module's guessing pause.
inline constexpr std::uint32_t kLoginPausedAfterMs = 2'000;
// The module's pause is 30 s at most; a login not answered by then never is.
inline constexpr std::uint32_t kLoginGiveUpMs = kMaxPauseMs + 5'000;
// The next command goes after the player's next text, or after this gap
// when none comes: the demo player takes a command out of its mailbox in
// about a millisecond under Wine, a busy player within a few hundred. See
// docs/web.md.
inline constexpr std::uint32_t kPaceGapMs = 150;
// Commands waiting for the module, from all browsers together.
inline constexpr std::size_t kMaxQueuedCommands = 256;
// How often the password file is read again to see whether it changed.
inline constexpr std::uint32_t kPasswordFilePollMs = 1'000;

// Towards the browsers.
inline constexpr std::size_t kMaxBrowsers = 64;
// HTTP connections at once, WebSockets not counted: a page loads a handful
// of files over a few connections.
inline constexpr std::size_t kMaxHttpConnections = 128;
inline constexpr std::size_t kMaxRequestBodyBytes = 64 << 10;
inline constexpr std::size_t kMaxRequestHeaderBytes = 8 << 10;
inline constexpr std::size_t kMaxWebSocketMessageBytes = 64 << 10;
// A browser that lets this much wait for it does not read; it is dropped so
// that it holds neither memory nor anyone else back.
inline constexpr std::size_t kMaxBrowserBacklogBytes = 1 << 20;
// A WebSocket silent this long is pinged, and closed when it stays silent as
// long again (a phone that sleeps or has left the network).
inline constexpr std::uint32_t kBrowserSilenceMs = 30'000;
// The player's last texts a joining browser gets, marked as past.
inline constexpr std::size_t kPastTexts = 50;
// An HTTP request must arrive whole within this time.
inline constexpr std::uint32_t kHttpRequestTimeoutMs = 30'000;

// Sessions: a random cookie of this many bytes (256 bits), ended after
// 30 minutes without a request or an open WebSocket.
inline constexpr std::size_t kSessionTokenBytes = 32;
inline constexpr std::uint64_t kSessionIdleMs = 30 * 60'000;
// Sessions kept at once; past this a login ends the one idle longest.
inline constexpr std::size_t kMaxSessions = 256;

// A buttons file larger than this is not a buttons file.
inline constexpr std::size_t kMaxButtonsFileBytes = 1 << 20;
