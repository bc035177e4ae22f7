#pragma once
// Every limit of the links, in one place.
#include <cstddef>
#include <cstdint>

// The frame's length field is 16 bits wide.
inline constexpr std::size_t kMaxPayload = 65535;
inline constexpr std::size_t kFrameOverhead = 4;

// The link fuzzer builds the module with TAVENO_FUZZ_LIMITS, which makes
// two bounds smaller (the unframed bytes, and with them one arrival's read;
// the addresses remembered), so that a short script reaches them and a flood
// past them costs little.

// What the receive buffer may hold once the loop has taken what it can: a
// client whose unfinished frame passes this is not speaking the protocol,
// and one whose complete frames pass it while the loop hands the one before
// them to the host sends commands faster than the player takes them.
#ifdef TAVENO_FUZZ_LIMITS
inline constexpr std::size_t kMaxUnframedBytes = 320 << 10;
#else
inline constexpr std::size_t kMaxUnframedBytes = 1 << 20;
#endif
// The largest frame fits with room to spare.
static_assert(kMaxPayload + kFrameOverhead < kMaxUnframedBytes / 4);
// Before it has logged in a client needs to send no more than a login: a
// frame of "Password=" and a password, far less than this. A connection
// that has not logged in and has sent more than this since its last login
// message (noise, commands, a frame too long for any password) is closed,
// so a stranger cannot make the module hold a megabyte.
inline constexpr std::size_t kMaxBytesBeforeLogin = 4 << 10;
static_assert(kMaxBytesBeforeLogin < kMaxUnframedBytes);
// Bytes queued for a client that does not read before it is dropped: many
// of the largest frames.
inline constexpr std::size_t kMaxSendQueueBytes = 4 << 20;
static_assert(kMaxSendQueueBytes >= 16 * (kMaxPayload + kFrameOverhead));

// One DataArrival brings at most this much; a further one follows for the
// rest. The buffer can pass its bound by one arrival before it is checked,
// so this is a share of the bound.
inline constexpr std::size_t kMaxReadPerArrival = kMaxUnframedBytes / 4;  // 256 KiB
static_assert(kMaxReadPerArrival <= kMaxUnframedBytes / 4);
// One recv takes at most this much; a shorter answer means all was read.
inline constexpr std::size_t kReadPiece = 64 << 10;
static_assert(kReadPiece <= kMaxReadPerArrival);

// Time a new connection has to log in, counted while the module reads it: a
// pause after wrong passwords does not use it up.
inline constexpr std::uint32_t kLoginDeadlineMs = 30'000;
// A connection that has not logged in is closed this long after it was
// accepted, pauses or not, so a guesser cannot hold the one slot for ever.
inline constexpr std::uint32_t kNotLoggedInLifetimeMs = 5 * 60'000;
// Wrong passwords in a row from one address before reading pauses.
inline constexpr int kFreeLoginFailures = 3;
inline constexpr std::uint32_t kFirstPauseMs = 1'000;
inline constexpr std::uint32_t kMaxPauseMs = 30'000;
// How long an address's failures are remembered after its last one.
inline constexpr std::uint64_t kFailureMemoryMs = 5 * 60'000;
// Addresses remembered at once. One in its pause is never forgotten to make
// room; while all are in theirs, a newcomer waits as they do.
#ifdef TAVENO_FUZZ_LIMITS
inline constexpr std::size_t kMaxRememberedPeers = 4;
#else
inline constexpr std::size_t kMaxRememberedPeers = 256;
#endif
// An address is remembered past its longest pause, so a pause always ends
// before its memory does.
static_assert(kMaxPauseMs < kFailureMemoryMs);

// Watchdog interval of Timer1.
inline constexpr std::uint32_t kWatchdogMs = 5'000;

// The longest wait for the host's window, per message: a command asks its
// box and writes into it, so a hung host holds the module for two of these.
inline constexpr std::uint32_t kHostReplyTimeoutMs = 1'000;

// Passes of the event loop nested in one another (a pass after each send to
// the client can run a handler that sends again). Past this a pass dispatches
// nothing, and the events stay queued, in order, for the passes below: a
// client that streams without pause cannot nest them without end.
inline constexpr int kMaxPumpNesting = 8;

// TCP keep-alive on the client connection: first probe after this much
// silence, then one every interval.
inline constexpr std::uint32_t kKeepAliveIdleMs = 30'000;
inline constexpr std::uint32_t kKeepAliveIntervalMs = 5'000;

// The debug window's log. Past the maximum the oldest lines go, down to the
// trimmed size, so the box is read whole only once per many lines. A line
// costs about 1 us more per KiB of log under Wine; at 128 KiB that is 1.4
// times the cost at an empty log.
inline constexpr std::size_t kDebugLogMaxBytes = 128 << 10;
inline constexpr std::size_t kDebugLogTrimmedBytes = 112 << 10;

// The longest part of one message that the debug window shows. The edit box
// slows down steeply with the length of a paragraph (a 64 KiB one stalls it
// for a minute under Wine), and anyone who can connect could send one.
inline constexpr std::size_t kDebugLineMaxShown = 2048;
