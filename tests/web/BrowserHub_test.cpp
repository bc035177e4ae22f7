// The fan-out to the browsers: each gets every message in order, one write
// at a time, and a browser that does not read is dropped without holding
// back the others.
#include <gtest/gtest.h>

#include "programs/web/BrowserHub.h"
#include "programs/web/WebLimits.h"
#include "tests/web/WebFakes.h"

namespace {

using web_test::FakeSink;

Message Text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

TEST(BrowserHub, HandsEachBrowserOneMessageAtATimeInOrder) {
  BrowserHub hub;
  FakeSink sink;
  const BrowserHub::Id id = *hub.Join(sink, "s");
  for (const char* text : {"1", "2", "3"}) hub.Broadcast(Text(text));
  EXPECT_EQ(sink.written, std::vector<std::string>{"1"});
  hub.Written(id);
  hub.Written(id);
  EXPECT_EQ(sink.written, (std::vector<std::string>{"1", "2", "3"}));
  hub.Written(id);
  EXPECT_EQ(hub.Backlog(id), 0u);
  hub.Broadcast(Text("4"));  // an idle socket starts writing at once
  EXPECT_EQ(sink.written.back(), "4");
}

TEST(BrowserHub, DropsABrowserThatDoesNotReadAndNoOther) {
  BrowserHub hub;
  FakeSink slow, quick;
  const BrowserHub::Id slowId = *hub.Join(slow, "a");
  const BrowserHub::Id quickId = *hub.Join(quick, "b");
  const Message big = Text(std::string(64 << 10, 'x'));
  std::size_t sent = 0;
  while (!slow.dropped && sent < 100) {
    hub.Broadcast(big);
    hub.Written(quickId);
    ++sent;
  }
  EXPECT_TRUE(slow.dropped);
  EXPECT_EQ(sent, kMaxBrowserBacklogBytes / big->size() + 1);  // dropped at the message past 1 MiB
  EXPECT_FALSE(quick.dropped);
  EXPECT_EQ(quick.written.size(), sent);
  EXPECT_EQ(hub.Count(), 1u);
  hub.Written(slowId);  // a late completion of the dropped one changes nothing
  hub.Leave(slowId);
  EXPECT_EQ(hub.Count(), 1u);
}

TEST(BrowserHub, AdmitsAtMostTheLimitAndDropsBySession) {
  BrowserHub hub;
  std::vector<FakeSink> sinks(kMaxBrowsers + 1);
  std::vector<BrowserHub::Id> ids;
  for (std::size_t i = 0; i < kMaxBrowsers; ++i) ids.push_back(*hub.Join(sinks[i], i % 2 ? "odd" : "even"));
  EXPECT_TRUE(hub.Full());
  EXPECT_EQ(hub.Join(sinks.back(), "late"), std::nullopt);

  hub.DropSession("odd");
  for (std::size_t i = 0; i < kMaxBrowsers; ++i) EXPECT_EQ(sinks[i].dropped, i % 2 == 1);
  EXPECT_EQ(hub.Sessions(), std::vector<std::string>{"even"});
  EXPECT_TRUE(hub.Join(sinks.back(), "late"));
}

}  // namespace
