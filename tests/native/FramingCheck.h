#pragma once
// Feeds the same arrivals to a NetBuffer and to the literal model, taking
// frames the way a receive loop does, and reports the first call on which the
// two differ. Shared by the unit tests and the fuzzer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/Framing.h"
#include "tests/native/ReferenceModels.h"

// The classic way to cut a frame: the empty text both for "no complete
// frame" and for an empty payload. The module tells the two apart
// (TakeFrame); the checks compare the classic loop with it.
inline std::string ClassicUnpack(NetBuffer& buffer) { return TakeFrame(buffer).value_or(std::string()); }

enum class Caller {
  UntilEmptyText,  // stops at the empty text, as the classic receive loop does
  UntilNoFrame,    // goes on over empty payloads
  DroppingNoise,   // goes on over empty payloads, dropping noise on arrival and after each frame
};

// The bytes in hex, the first 64 of them at most.
inline std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  constexpr std::size_t kShown = 64;
  std::string hex;
  for (unsigned char b : bytes.substr(0, kShown)) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
    hex += ' ';
  }
  if (bytes.size() > kShown) hex += "... (" + std::to_string(bytes.size()) + " bytes)";
  return hex;
}

// Every call is compared: the result, whether a frame left the buffer, and
// every byte left in it.
inline std::optional<std::string> FirstDifference(const std::vector<std::string_view>& arrivals,
                                                  Caller caller) {
  NetBuffer buffer;
  std::string modelBuffer;
  for (std::size_t a = 0; a < arrivals.size(); ++a) {
    // Both ways in: as a view, and as a string of its own (the receive loop's
    // way), which an empty buffer takes over.
    if (a % 2 == 0)
      buffer.Append(std::string(arrivals[a]));
    else
      buffer.Append(arrivals[a]);
    modelBuffer += arrivals[a];
    if (caller == Caller::DroppingNoise) {
      buffer.DropLeadingNoise();
      model::DropLeadingNoise(modelBuffer);
    }
    for (int call = 0;; ++call) {
      const std::string before = modelBuffer;
      const model::Unpacked expected = model::UnpackMessage(modelBuffer);
      // The classic form cannot tell an empty payload from none; TakeFrame can.
      std::optional<std::string> got, wanted;
      if (caller == Caller::UntilEmptyText) {
        got = ClassicUnpack(buffer);
        wanted = expected.text;
      } else {
        got = TakeFrame(buffer);
        if (expected.removed) wanted = expected.text;
      }
      if (got != wanted || buffer.View() != modelBuffer) {
        auto show = [](const std::optional<std::string>& text) {
          return text ? "[" + Hex(*text) + "]" : std::string("nothing");
        };
        return "arrival " + std::to_string(a) + ", call " + std::to_string(call) + " on " + Hex(before) +
               ": took " + show(got) + ", left " + Hex(buffer.View()) + "; the model took " + show(wanted) +
               ", left " + Hex(modelBuffer);
      }
      const bool goOn = caller == Caller::UntilEmptyText ? !expected.text.empty() : expected.removed;
      if (!goOn) break;
      if (caller == Caller::DroppingNoise) {
        buffer.DropLeadingNoise();
        model::DropLeadingNoise(modelBuffer);
      }
    }
  }
  return std::nullopt;
}
