// taveno-client's command line and environment.
#include <gtest/gtest.h>

#include "programs/client/ClientLimits.h"
#include "programs/client/Options.h"

namespace {

struct Accepted {
  const char* name;
  std::vector<std::string> args;
  Environment environment;
  std::string host;
  int port;
  std::uint32_t waitMs;
  std::uint32_t count;
  std::vector<std::string> commands;
};

TEST(ClientOptions, AcceptedCommandLines) {
  const Accepted cases[] = {
      {"defaults", {}, {}, "127.0.0.1", 7620, 300, 0, {}},
      {"from the environment", {"Play"}, {"player-pc", "7700", "x"}, "player-pc", 7700, 300, 0, {"Play"}},
      {"empty variables count as unset", {}, {"", "", std::nullopt}, "127.0.0.1", 7620, 300, 0, {}},
      {"options over the environment", {"-h", "10.0.0.5", "-p", "8000"}, {"a", "7700", {}}, "10.0.0.5", 8000, 300, 0, {}},
      {"-p makes a bad TAVENO_PORT moot", {"-p", "8000"}, {{}, "abc", {}}, "127.0.0.1", 8000, 300, 0, {}},
      {"wait in seconds", {"--wait", "1.25", "Status"}, {}, "127.0.0.1", 7620, 1250, 0, {"Status"}},
      {"wait with =", {"--wait=.5"}, {}, "127.0.0.1", 7620, 500, 0, {}},
      {"wait 0", {"--wait", "0"}, {}, "127.0.0.1", 7620, 0, 0, {}},
      {"-n waits longer by default", {"-n", "2", "Status"}, {}, "127.0.0.1", 7620, 5000, 2, {"Status"}},
      {"-n with its own wait", {"--wait", "1", "-n", "2"}, {}, "127.0.0.1", 7620, 1000, 2, {}},
      {"options end at the first command", {"Volume=50", "-n", "1"}, {}, "127.0.0.1", 7620, 300, 0, {"Volume=50", "-n", "1"}},
      {"-- ends the options", {"--", "-5", "--raw"}, {}, "127.0.0.1", 7620, 300, 0, {"-5", "--raw"}},
      {"IPv6 address", {"-h", "::1", "-p", "65535"}, {}, "::1", 65535, 300, 0, {}},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.name);
    const ParsedArguments parsed = ParseArguments(c.args, c.environment);
    ASSERT_EQ(parsed.outcome, ParsedArguments::kRun) << parsed.error;
    EXPECT_EQ(parsed.options.host, c.host);
    EXPECT_EQ(parsed.options.port, c.port);
    EXPECT_EQ(parsed.options.waitMs, c.waitMs);
    EXPECT_EQ(parsed.options.count, c.count);
    EXPECT_EQ(parsed.options.commands, c.commands);
  }
}

TEST(ClientOptions, RawAndPasswordFile) {
  const ParsedArguments parsed = ParseArguments({"--raw", "--password-file=/run/pw", "x"}, {});
  ASSERT_EQ(parsed.outcome, ParsedArguments::kRun);
  EXPECT_TRUE(parsed.options.raw);
  EXPECT_EQ(parsed.options.passwordFile, "/run/pw");
}

TEST(ClientOptions, RefusedCommandLinesSayWhy) {
  struct Refused {
    std::vector<std::string> args;
    Environment environment;
    const char* says;
  };
  const Refused cases[] = {
      {{"-p", "0"}, {}, "a port is a number from 1 to 65535"},
      {{"-p", "70000"}, {}, "a port is a number from 1 to 65535"},
      {{"-p", "76a"}, {}, "a port is a number from 1 to 65535"},
      {{}, {{}, "abc", {}}, "TAVENO_PORT is \"abc\""},
      {{"-n", "0"}, {}, "-n 0"},
      {{"--wait", "-1"}, {}, "--wait -1"},
      {{"--wait", "0.0005"}, {}, "--wait 0.0005"},
      {{"--wait", "3601"}, {}, "--wait 3601"},
      {{"--wait", "."}, {}, "--wait ."},
      {{"-p"}, {}, "-p needs a value"},
      {{"-h", ""}, {}, "-h needs a host"},
      {{"-x", "Play"}, {}, "unknown option -x"},
      {{"--password-file="}, {}, "--password-file needs a file name"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.says);
    const ParsedArguments parsed = ParseArguments(c.args, c.environment);
    EXPECT_EQ(parsed.outcome, ParsedArguments::kUsageError);
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

// There is no way to give the password on the command line; trying says
// what to do instead and does not repeat it.
TEST(ClientOptions, NoPasswordOption) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--password", "s3cret"}, std::vector<std::string>{"--password=s3cret"}}) {
    const ParsedArguments parsed = ParseArguments(args, {});
    EXPECT_EQ(parsed.outcome, ParsedArguments::kUsageError);
    EXPECT_NE(parsed.error.find("TAVENO_PASSWORD"), std::string::npos);
    EXPECT_EQ(parsed.error.find("s3cret"), std::string::npos);
  }
}

TEST(ClientOptions, HelpAndVersionWin) {
  EXPECT_EQ(ParseArguments({"-p", "1", "--help", "-x"}, {}).outcome, ParsedArguments::kHelp);
  EXPECT_EQ(ParseArguments({"--version"}, {{}, "bad", {}}).outcome, ParsedArguments::kVersion);
  // After the first command "--help" is a command like any other.
  EXPECT_EQ(ParseArguments({"Play", "--help"}, {}).outcome, ParsedArguments::kRun);
}

}  // namespace
