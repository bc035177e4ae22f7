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
// The module's bytes are read this much at a time.
inline constexpr std::size_t kModuleReadBytes = 64 << 10;
// Commands waiting for the module, from all browsers together.
inline constexpr std::size_t kMaxQueuedCommands = 256;
// The module's bytes that make no whole message yet: as the module bounds a
// client's, and a frame more, since a read may end inside one.
inline constexpr std::size_t kMaxModuleUnframedBytes = kMaxUnframedBytes + kMaxPayload + kFrameOverhead;
// How often the password file is read again to see whether it changed.
inline constexpr std::uint32_t kPasswordFilePollMs = 1'000;

// Towards the browsers.
inline constexpr std::size_t kMaxBrowsers = 64;
// HTTP connections at once, WebSockets not counted: a page loads a handful
// of files over a few connections (a browser opens at most 6 to one
// server). One address may hold only a few of the slots, so that it cannot
// lock the others out.
inline constexpr std::size_t kMaxHttpConnections = 128;
inline constexpr std::size_t kMaxConnectionsPerAddress = 16;
static_assert(kMaxConnectionsPerAddress * 4 <= kMaxHttpConnections, "one address holds a small share of the slots");
inline constexpr std::size_t kMaxRequestBodyBytes = 64 << 10;
inline constexpr std::size_t kMaxRequestHeaderBytes = 8 << 10;
inline constexpr std::size_t kMaxWebSocketMessageBytes = 64 << 10;
// A browser that lets this much wait for it does not read; it is dropped so
// that it holds neither memory nor anyone else back.
inline constexpr std::size_t kMaxBrowserBacklogBytes = 1 << 20;
// A browser's socket keeps this send buffer in the system: left to grow, it
// would take megabytes of a browser that does not read before the bound
// above saw any of them. Four texts of 60 KiB fit.
inline constexpr int kBrowserSendBufferBytes = 256 << 10;
// The player's last texts a joining browser gets, marked as past: the newest
// 50 that fit in kMaxPastTextsBytes.
inline constexpr std::size_t kPastTexts = 50;
inline constexpr std::size_t kMaxPastTextsBytes = 512 << 10;
// The longest message of one text: every byte of the longest payload as
// "\u00XX" in JSON, and the message around it.
inline constexpr std::size_t kMaxTextMessageBytes = kMaxPayload * 6 + 64;
// A joiner is handed the state (a few dozen bytes) and the past texts at
// once; a text broadcast before it has read any of them must still fit.
static_assert(kMaxTextMessageBytes <= kMaxPastTextsBytes, "the newest text always fits among the past ones");
static_assert(kMaxPastTextsBytes + kMaxTextMessageBytes + 1024 <= kMaxBrowserBacklogBytes,
              "a joiner's first messages stay well inside its backlog bound");
// A new connection's request head (the request line and the headers) must
// arrive within this time, and the whole request within the longer one; a
// browser sends either at once. A connection kept alive waits for its next
// request for kIdleConnectionMs, and gives its slot up sooner when a new
// connection needs it (see ConnectionGate).
inline constexpr std::uint32_t kRequestHeadTimeoutMs = 10'000;
inline constexpr std::uint32_t kHttpRequestTimeoutMs = 30'000;
inline constexpr std::uint32_t kIdleConnectionMs = 30'000;
static_assert(kRequestHeadTimeoutMs <= kHttpRequestTimeoutMs, "the head is part of the request");
// A WebSocket is looked at every half of this: one silent since the last
// look is pinged, and one still silent at the next is closed (a phone asleep
// or gone).
inline constexpr std::uint32_t kWebSocketIdleMs = 60'000;

// Sessions: a random cookie of this many bytes (256 bits), ended after
// 30 minutes without a request or an open WebSocket. The sessions of open
// WebSockets count as used at each check.
inline constexpr std::size_t kSessionTokenBytes = 32;
inline constexpr std::uint64_t kSessionIdleMs = 30 * 60'000;
inline constexpr std::uint64_t kSessionCheckMs = 60'000;
static_assert(kSessionCheckMs < kSessionIdleMs, "a session with an open WebSocket is refreshed before it could end");
// Sessions kept at once; past this a login ends the one idle longest. Each
// browser holds one session at most, so one without a browser is always
// there to end.
inline constexpr std::size_t kMaxSessions = 256;
static_assert(kMaxBrowsers < kMaxSessions, "a login never has to end a session with an open WebSocket");

// A buttons file larger than this is not a buttons file.
inline constexpr std::size_t kMaxButtonsFileBytes = 1 << 20;
