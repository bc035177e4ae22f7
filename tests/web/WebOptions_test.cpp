// taveno-web's command line and environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "programs/web/WebOptions.h"

namespace {

using ::testing::HasSubstr;

TEST(WebOptions, ReadsAddressesAndFiles) {
  struct Case {
    std::vector<std::string> args;
    Environment environment;
    std::string module;  // host:port
    std::string listen;
  };
  const Case cases[] = {
      {{}, {}, "127.0.0.1:7620", "0.0.0.0:7621"},
      {{}, {std::string("player-pc"), std::string("7000"), std::nullopt}, "player-pc:7000", "0.0.0.0:7621"},
      {{"--module", "10.0.0.5:7630"}, {std::nullopt, std::string("7000"), std::nullopt}, "10.0.0.5:7630",
       "0.0.0.0:7621"},
      {{"--module=player-pc"}, {std::nullopt, std::string("7000"), std::nullopt}, "player-pc:7000", "0.0.0.0:7621"},
      {{"--listen", "127.0.0.1:8080"}, {}, "127.0.0.1:7620", "127.0.0.1:8080"},
      {{"--listen", "8080"}, {}, "127.0.0.1:7620", "0.0.0.0:8080"},
      {{"--listen", "[::1]:8080"}, {}, "127.0.0.1:7620", "::1:8080"},
  };
  for (const Case& c : cases) {
    const ParsedWebArguments parsed = ParseWebArguments(c.args, c.environment);
    ASSERT_EQ(parsed.outcome, ParsedWebArguments::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.moduleHost + ":" + std::to_string(parsed.options.modulePort), c.module);
    EXPECT_EQ(parsed.options.listenAddress + ":" + std::to_string(parsed.options.listenPort), c.listen);
  }
  const ParsedWebArguments files = ParseWebArguments(
      {"--password-file", "pw.txt", "--buttons=b.json", "--allow-host", "music.example", "--allow-host=pc.lan"},
      Environment{});
  EXPECT_EQ(files.options.passwordFile, "pw.txt");
  EXPECT_EQ(files.options.buttonsFile, "b.json");
  EXPECT_EQ(files.options.allowedHosts, (std::vector<std::string>{"music.example", "pc.lan"}));
}

TEST(WebOptions, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> port;
    const char* error;
  };
  const Case cases[] = {
      {{"--password", "x"}, std::nullopt, "visible to every user"},
      {{"--module", "host:0"}, std::nullopt, "--module host:0"},
      {{"--module", "host:99999"}, std::nullopt, "1 to 65535"},
      {{"--module", ":7620"}, std::nullopt, "HOST:PORT"},
      {{"--listen", "0.0.0.0:x"}, std::nullopt, "ADDR:PORT"},
      {{"--listen"}, std::nullopt, "--listen needs a value"},
      {{"--buttons="}, std::nullopt, "needs a file name"},
      {{"--allow-host", "music.example:7621"}, std::nullopt, "without a port"},
      {{"--allow-host="}, std::nullopt, "give a host name"},
      {{"-p", "7620"}, std::nullopt, "unknown option -p"},
      {{"Next"}, std::nullopt, "unexpected argument \"Next\""},
      {{}, std::string("76x"), "TAVENO_PORT is \"76x\""},
  };
  for (const Case& c : cases) {
    const ParsedWebArguments parsed = ParseWebArguments(c.args, Environment{std::nullopt, c.port, std::nullopt});
    EXPECT_EQ(parsed.outcome, ParsedWebArguments::kUsageError);
    EXPECT_THAT(parsed.error, HasSubstr(c.error));
  }
  EXPECT_EQ(ParseWebArguments({"--version"}, {}).outcome, ParsedWebArguments::kVersion);
}

}  // namespace
