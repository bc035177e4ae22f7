#pragma once
// Which browsers' HTTP connections the server keeps. At most
// kMaxHttpConnections are open at once and kMaxConnectionsPerAddress of them
// from one address, so that one address cannot hold every slot. A
// connection kept alive between requests is idle: when a new one needs its
// slot, the idle one that has waited longest is closed first, so that many
// phones' idle connections cannot fill the slots either. WebSockets are
// counted by the bridge, not here.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

class ConnectionGate {
 public:
  using Id = std::uint64_t;

  struct Admission {
    std::optional<Id> admitted;   // nothing: refused, close it at once
    std::optional<Id> closeIdle;  // an idle connection to close for it
  };
  // A new connection from address.
  Admission Open(const std::string& address);
  // The connection waits for its next request (idle), or has one to answer.
  void SetIdle(Id id, bool idle);
  // The connection has closed; unknown ids are ignored.
  void Close(Id id);

  std::size_t Count() const { return connections_.size(); }
  std::size_t CountFrom(const std::string& address) const;

 private:
  struct Connection {
    std::string address;
    std::optional<std::uint64_t> idleSince;  // an order number, not a time
  };
  std::optional<Id> OldestIdle(const std::string* address) const;

  std::map<Id, Connection> connections_;
  std::map<std::string, std::size_t> perAddress_;
  Id nextId_ = 1;
  std::uint64_t nextIdleOrder_ = 0;
};
