#pragma once
// Cuts standard input into lines as it arrives: LF ends a line, a CR right
// before it is dropped, and the end of input ends a last line without LF.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class InputLines {
 public:
  // The lines that the bytes complete, oldest first.
  std::vector<std::string> Feed(std::string_view bytes);
  // At the end of input: the last line, when it had no LF.
  std::optional<std::string> Finish();
  // Bytes of the line still open.
  std::size_t Pending() const { return pending_.size(); }

 private:
  static std::string Cut(std::string line);
  std::string pending_;
};
