/*
 * Decides whether a new connection gets a slot, and which idle one gives up its own for it. Open
 * names that one in closeIdle and removes it from the counts itself, so a later Close for it finds
 * nothing and no count falls twice. connections_ and perAddress_ change together in Open and
 * Close, and SetIdle hands out the order numbers by which OldestIdle chooses.
 */
#include "programs/web/ConnectionGate.h"

#include "programs/web/WebLimits.h"

ConnectionGate::Admission ConnectionGate::Open(const std::string& address) {
  Admission admission;
  // The address's own limit comes first: only closing one of its own connections lowers its count,
  // and that frees a slot in the total too.
  if (CountFrom(address) >= kMaxConnectionsPerAddress) {
    admission.closeIdle = OldestIdle(&address);
  } else if (connections_.size() >= kMaxHttpConnections) {
    admission.closeIdle = OldestIdle(nullptr);
  }
  const bool full = CountFrom(address) >= kMaxConnectionsPerAddress || connections_.size() >= kMaxHttpConnections;
  if (full && !admission.closeIdle) return admission;
  // The idle one goes now, so the counts stay within their bounds.
  if (admission.closeIdle) Close(*admission.closeIdle);
  const Id id = nextId_++;
  connections_[id] = Connection{address, std::nullopt};
  ++perAddress_[address];
  admission.admitted = id;
  return admission;
}

void ConnectionGate::SetIdle(Id id, bool idle) {
  const auto connection = connections_.find(id);
  if (connection == connections_.end()) return;
  // A connection reported idle again keeps its first number, and so its place among those waiting.
  if (!idle)
    connection->second.idleSince.reset();
  else if (!connection->second.idleSince)
    connection->second.idleSince = nextIdleOrder_++;
}

void ConnectionGate::Close(Id id) {
  const auto connection = connections_.find(id);
  if (connection == connections_.end()) return;
  const auto count = perAddress_.find(connection->second.address);
  if (--count->second == 0) perAddress_.erase(count);
  connections_.erase(connection);
}

std::size_t ConnectionGate::CountFrom(const std::string& address) const {
  const auto count = perAddress_.find(address);
  return count == perAddress_.end() ? 0 : count->second;
}

std::optional<ConnectionGate::Id> ConnectionGate::OldestIdle(const std::string* address) const {
  std::optional<Id> oldest;
  std::uint64_t order = 0;
  for (const auto& [id, connection] : connections_) {
    if (!connection.idleSince || (address && connection.address != *address)) continue;
    if (!oldest || *connection.idleSince < order) {
      oldest = id;
      order = *connection.idleSince;
    }
  }
  return oldest;
}
