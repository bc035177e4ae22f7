#pragma once
// The text of the debug window: newest line first, each line ending with
// CR LF. Here is what a line turns into and which part of the old text stays
// below it, so the window only inserts and deletes.
#include <cstddef>
#include <string>
#include <string_view>

#include "link/Limits.h"

struct DebugLogBound {
  std::size_t maxBytes;      // no text longer than this, unless one line alone is
  std::size_t trimmedBytes;  // what a trim cuts down to
};
inline constexpr DebugLogBound kDebugLogBound{kDebugLogMaxBytes, kDebugLogTrimmedBytes};

inline constexpr std::string_view kDebugLineEnd = "\r\n";

// line and CR LF. A text box holds no 0 byte: the line ends before its first
// one, and the line end stays, so the lines below keep theirs.
std::string DebugLogEntry(std::string line);

// Whether an entry of entrySize bytes fits above a log of logSize bytes
// without a cut.
bool DebugLogFits(std::size_t logSize, std::size_t entrySize, const DebugLogBound& bound = kDebugLogBound);

// How much of the start of log stays below an entry of entrySize bytes: all
// of it while the two fit in maxBytes; otherwise the longest start that ends
// with CR LF and fits together with the entry in trimmedBytes, or nothing.
// Whatever the user typed is cut the same way.
std::size_t KeptLogLength(std::string_view log, std::size_t entrySize,
                          const DebugLogBound& bound = kDebugLogBound);
