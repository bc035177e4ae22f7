#pragma once
// The browsers' WebSockets: one bounded queue of messages each, and the
// fan-out of every message to all of them.
//
// The hub owns each browser's queue; the platform's socket only writes what
// the hub hands it, one message at a time, and says when that is done. A
// browser whose queue passes kMaxBrowserBacklogBytes is dropped at once, so
// a browser that does not read never slows the others or the module. No
// method of a sink calls back into the hub; the platform reports a closed
// socket later through Leave.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Message = std::shared_ptr<const std::string>;

class BrowserSink {
 public:
  virtual ~BrowserSink() = default;
  // Writes one message; the hub calls Written when it is done before it
  // hands over the next.
  virtual void Write(Message message) = 0;
  // Closes the socket without waiting for anything.
  virtual void Drop() = 0;
};

class BrowserHub {
 public:
  using Id = std::uint64_t;

  BrowserHub() = default;
  // gone is told of every browser that goes (dropped or left), after it has.
  explicit BrowserHub(std::function<void(Id)> gone) : gone_(std::move(gone)) {}

  bool Full() const;
  std::size_t Count() const { return browsers_.size(); }
  bool Has(Id id) const { return browsers_.count(id) != 0; }
  // A new browser of session; nothing when kMaxBrowsers are there.
  std::optional<Id> Join(BrowserSink& sink, const std::string& session);
  // The browser's socket has closed; unknown ids are ignored.
  void Leave(Id id);
  // The sink finished writing the message it was given last.
  void Written(Id id);

  void SendTo(Id id, Message message);
  void Broadcast(const Message& message);
  // Drops every browser of a session (after its logout).
  void DropSession(const std::string& session);
  // Drops every browser (the sessions have ended).
  void DropAll();
  // The sessions that have a browser connected, each once.
  std::vector<std::string> Sessions() const;
  // The bytes waiting for a browser, the one being written included.
  std::size_t Backlog(Id id) const;

 private:
  struct Browser {
    BrowserSink* sink = nullptr;
    std::string session;
    std::deque<Message> queue;  // the front one is being written
    std::size_t bytes = 0;
  };
  void Drop(std::map<Id, Browser>::iterator browser);

  std::map<Id, Browser> browsers_;
  Id nextId_ = 1;
  std::function<void(Id)> gone_;
};
