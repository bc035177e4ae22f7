#include "programs/web/BrowserHub.h"

#include <algorithm>

#include "programs/web/WebLimits.h"

bool BrowserHub::Full() const { return browsers_.size() >= kMaxBrowsers; }

std::optional<BrowserHub::Id> BrowserHub::Join(BrowserSink& sink, const std::string& session) {
  if (Full()) return std::nullopt;
  const Id id = nextId_++;
  Browser& browser = browsers_[id];
  browser.sink = &sink;
  browser.session = session;
  return id;
}

void BrowserHub::Leave(Id id) {
  if (browsers_.erase(id) && gone_) gone_(id);
}

void BrowserHub::Drop(std::map<Id, Browser>::iterator browser) {
  BrowserSink* sink = browser->second.sink;
  const Id id = browser->first;
  browsers_.erase(browser);
  sink->Drop();
  if (gone_) gone_(id);
}

void BrowserHub::Written(Id id) {
  const auto browser = browsers_.find(id);
  if (browser == browsers_.end() || browser->second.queue.empty()) return;
  Browser& b = browser->second;
  b.bytes -= b.queue.front()->size();
  b.queue.pop_front();
  if (!b.queue.empty()) b.sink->Write(b.queue.front());
}

void BrowserHub::SendTo(Id id, Message message) {
  const auto browser = browsers_.find(id);
  if (browser == browsers_.end()) return;
  Browser& b = browser->second;
  if (b.bytes + message->size() > kMaxBrowserBacklogBytes) {
    Drop(browser);
    return;
  }
  b.bytes += message->size();
  b.queue.push_back(std::move(message));
  if (b.queue.size() == 1) b.sink->Write(b.queue.front());
}

void BrowserHub::Broadcast(const Message& message) {
  // SendTo may drop a browser: step on before it goes.
  for (auto browser = browsers_.begin(); browser != browsers_.end();) {
    const Id id = browser->first;
    ++browser;
    SendTo(id, message);
  }
}

void BrowserHub::DropSession(const std::string& session) {
  for (auto browser = browsers_.begin(); browser != browsers_.end();) {
    auto current = browser++;
    if (current->second.session == session) Drop(current);
  }
}

void BrowserHub::DropAll() {
  while (!browsers_.empty()) Drop(browsers_.begin());
}

std::vector<std::string> BrowserHub::Sessions() const {
  std::vector<std::string> sessions;
  for (const auto& [id, browser] : browsers_)
    if (std::find(sessions.begin(), sessions.end(), browser.session) == sessions.end())
      sessions.push_back(browser.session);
  return sessions;
}

std::size_t BrowserHub::Backlog(Id id) const {
  const auto browser = browsers_.find(id);
  return browser == browsers_.end() ? 0 : browser->second.bytes;
}
