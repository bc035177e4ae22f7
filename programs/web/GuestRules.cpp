#include "programs/web/GuestRules.h"

#include <nlohmann/json.hpp>

#include <optional>

using nlohmann::json;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One piece of a send pattern: plain text, or a field in braces.
struct Piece {
  enum Kind { kPlain, kNumber, kValue, kField } kind;
  std::string_view text;  // kPlain
};

std::vector<Piece> Pieces(std::string_view pattern) {
  std::vector<Piece> pieces;
  std::size_t plainStart = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '{') continue;
    const std::size_t close = pattern.find('}', i + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = pattern.substr(i + 1, close - i - 1);
    bool word = !name.empty();
    for (const char c : name) word = word && (IsDigit(c) || c == '_' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    if (!word) continue;
    if (i > plainStart) pieces.push_back({Piece::kPlain, pattern.substr(plainStart, i - plainStart)});
    pieces.push_back({name == "number" ? Piece::kNumber : name == "value" ? Piece::kValue : Piece::kField, {}});
    i = close;
    plainStart = close + 1;
  }
  if (plainStart < pattern.size()) pieces.push_back({Piece::kPlain, pattern.substr(plainStart)});
  return pieces;
}

// Where a field of this kind that begins at start may end (one past its
// last character), each end once, in ascending order.
void FieldEnds(Piece::Kind kind, std::string_view text, std::size_t start, std::vector<std::size_t>& ends) {
  std::size_t i = start;
  switch (kind) {
    case Piece::kField:
      while (i < text.size() && text[i] != '|') ends.push_back(++i);
      return;
    case Piece::kNumber:
      while (i < text.size() && IsDigit(text[i])) ends.push_back(++i);
      return;
    case Piece::kValue: {
      if (i < text.size() && text[i] == '-') ++i;
      const std::size_t whole = i;
      while (i < text.size() && IsDigit(text[i])) ends.push_back(++i);
      if (i == whole || i >= text.size() || text[i] != '.') return;
      ++i;
      while (i < text.size() && IsDigit(text[i])) ends.push_back(++i);
      return;
    }
    case Piece::kPlain:
      return;
  }
}

}  // namespace

bool MatchesSendPattern(std::string_view pattern, std::string_view text) {
  // The positions the pattern's pieces so far can have reached, each once.
  // A text field or a whole number that reaches an end reached from an
  // earlier start reaches every later end from there too: each piece costs
  // one pass over the text.
  std::vector<bool> reached(text.size() + 1, false);
  reached[0] = true;
  std::vector<std::size_t> ends;
  for (const Piece& piece : Pieces(pattern)) {
    std::vector<bool> next(text.size() + 1, false);
    bool any = false;
    for (std::size_t start = 0; start <= text.size(); ++start) {
      if (!reached[start]) continue;
      if (piece.kind == Piece::kPlain) {
        if (text.substr(start, piece.text.size()) == piece.text) any = next[start + piece.text.size()] = true;
        continue;
      }
      ends.clear();
      FieldEnds(piece.kind, text, start, ends);
      for (const std::size_t end : ends) {
        if (next[end]) {
          if (piece.kind == Piece::kValue) continue;  // its decimals may reach further
          break;
        }
        any = next[end] = true;
      }
    }
    if (!any) return false;
    reached.swap(next);
  }
  return reached[text.size()];
}

GuestRules GuestRules::FromButtons(std::string_view buttonsJson) {
  GuestRules rules;
  const json file = json::parse(buttonsJson, nullptr, false);
  if (!file.is_object()) return rules;
  const auto allowed = [](const json& entry) {
    return entry.is_object() && entry.value("guest", json()) == json(true) && entry.contains("send") &&
           entry["send"].is_string();
  };
  if (const auto buttons = file.find("buttons"); buttons != file.end() && buttons->is_array())
    for (const json& button : *buttons)
      if (allowed(button)) rules.patterns_.push_back(button["send"].get<std::string>());
  for (const char* key : {"slider", "list"})
    if (const auto entry = file.find(key); entry != file.end() && allowed(*entry))
      rules.patterns_.push_back((*entry)["send"].get<std::string>());
  if (const auto texts = file.find("guests"); texts != file.end() && texts->is_array())
    for (const json& text : *texts)
      if (text.is_string()) rules.patterns_.push_back(text.get<std::string>());
  return rules;
}

bool GuestRules::Allows(std::string_view text) const {
  for (const std::string& pattern : patterns_)
    if (MatchesSendPattern(pattern, text)) return true;
  return false;
}
