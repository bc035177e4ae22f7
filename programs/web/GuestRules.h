#pragma once
// What a guest may send, from the buttons file: each button, the slider and
// the list with "guest": true, and the texts in "guests". Anything else from
// a guest is refused before it is queued.
#include <string>
#include <string_view>
#include <vector>

class GuestRules {
 public:
  // The rules of a buttons file (JSON text); a file that is not JSON, or
  // whose keys are not as documented, allows guests only what it states
  // plainly.
  static GuestRules FromButtons(std::string_view buttonsJson);

  // Whether a guest may send text (UTF-8, as the browser sent it).
  bool Allows(std::string_view text) const;

 private:
  std::vector<std::string> patterns_;
};

// Whether text is what a send pattern makes: its plain characters exactly,
// {number} a whole number, {value} a number (sign and decimals allowed), any
// other {name} a text of one or more characters without "|".
bool MatchesSendPattern(std::string_view pattern, std::string_view text);
