#pragma once
// The texts of the size curve, made the same way by the Linux driver and the
// Windows measurement programs: words, blanks, short numbers, punctuation and
// a few bytes above 127, as a host's answers hold them. No long run of digits
// (an edit box is far slower on those than on other text, see
// docs/wine-findings.md) and no "|", which would make a name of the part
// before it.
#include <algorithm>
#include <cstddef>
#include <string>

inline std::string MixedText(std::size_t size) {
  static const char kPattern[] =
      "Titel=Sonate f\xFCr Fl\xF6te Nr. 3 (Andante); L\xE4nge 4:27, Lautst\xE4rke 80% - "
      "Next: \"Caf\xE9 ol\xE9\" [B-Seite] #12 & mehr... ";
  constexpr std::size_t kPatternSize = sizeof kPattern - 1;
  std::string text;
  text.reserve(size);
  while (text.size() < size) text.append(kPattern, std::min(kPatternSize, size - text.size()));
  return text;
}
