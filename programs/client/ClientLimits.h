#pragma once
// The client's times and defaults, in one place.
#include <cstdint>

#include "link/Limits.h"
#include "settings/Conversions.h"  // kDefaultPort, the module's own default

inline constexpr char kDefaultHost[] = "127.0.0.1";

// Quiet after the last text before a one-shot command ends: long enough for
// a player that answers at once (a few ms here, through Wine too), short
// enough that a command feels instant.
inline constexpr std::uint32_t kDefaultWaitMs = 300;
// With -n the session ends at the N-th text anyway, so waiting longer for it
// costs nothing when the answers come and spares a slow player a miss.
inline constexpr std::uint32_t kDefaultWaitForCountMs = 5'000;
inline constexpr std::uint32_t kMaxWaitMs = 3'600'000;
inline constexpr std::uint32_t kMaxCount = 1'000'000;
// Before each further text the link must have been quiet this long (or
// --wait, when shorter): the module drops a text that comes while the
// player's mailbox still holds the previous one.
inline constexpr std::uint32_t kPaceMs = 300;

inline constexpr std::uint32_t kConnectTimeoutMs = 5'000;
// The module listens again only a few ms after a client leaves; a refused
// connection is tried again this long, every step.
inline constexpr std::uint32_t kRefusedRetryMs = 1'000;
inline constexpr std::uint32_t kRefusedRetryStepMs = 50;
// A connection that ends before any answer within this long of being made is
// taken for one the system queued while the module was taking another, and
// reset when the module stopped listening: it is tried again as a refusal is
// (within the same kRefusedRetryMs).
inline constexpr std::uint32_t kUnansweredRetryMs = 1'000;
// Checking a stored password takes a fraction of a second; an answer that
// takes longer than this is held back by the module's pause after wrong
// passwords, which the client then waits out.
inline constexpr std::uint32_t kLoginNoteMs = 2'000;
inline constexpr std::uint32_t kLoginWaitMs = kMaxPauseMs + 2'000;
