#pragma once
// The debug log: one line per message that crosses a link, with a prefix that
// tells its direction. The lines are built here and only here, so no caller
// can show a password by mistake.
#include <string>
#include <string_view>

class DebugSink {
 public:
  virtual ~DebugSink() = default;
  virtual void ShowDebugMessage(std::string line) = 0;
};

class DebugLog {
 public:
  explicit DebugLog(DebugSink& sink) : sink_(sink) {}

  // Off until the settings have been read; set once, at start-up.
  void Enable(bool bDebugMode) { enabled_ = bDebugMode; }
  void FromClient(std::string_view message) const;  // "NW<"; a login shows "Password=" alone
  void ToClient(std::string_view text) const;       // "NW>"
  void FromHost(std::string_view text) const;       // "AC<"
  void ToHost(std::string_view text) const;         // "AC>"
  void Note(std::string_view text) const;           // "** ": the module's own remarks

 private:
  void Show(std::string_view prefix, std::string_view text) const;

  bool enabled_ = false;
  DebugSink& sink_;
};
