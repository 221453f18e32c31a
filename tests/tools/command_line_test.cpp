// torva-host's command line: bad input gives exit code 2 and exactly one
// line on standard error, help goes to standard output. Nothing here needs
// a keyboard, so these run on both platforms (under Wine for Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_cases.h"
#include "host_process.h"

namespace torva::test {
namespace {

// ---- bad command lines: exit 2, one line on stderr, nothing else --------

struct UsageCase {
  const char *title;
  std::vector<std::string> arguments;
  std::string error;
};

void PrintTo(const UsageCase &tested, std::ostream *out) { *out << tested.title; }

class CommandLineError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineError, GivesOneLineAndExitCode2) {
  const HostRun run = RunHost(GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "torva-host: " + GetParam().error + "\n");
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineError,
    ::testing::Values(
        UsageCase{"TimeoutNotANumber", {"--timeout", "abc"}, "--timeout: \"abc\" is not a number"},
        UsageCase{"TimeoutNegative", {"--timeout", "-5"}, "--timeout: -5 is out of range (0 to 4294967295)"},
        UsageCase{"TimeoutAbove32Bits",
                  {"read", "4294967296"},
                  "read: TIMEOUT: 4294967296 is out of range (0 to 4294967295)"},
        UsageCase{"TimeoutHuge",
                  {"--swipe-timeout", "99999999999999999999999"},
                  "--swipe-timeout: 99999999999999999999999 is out of range (0 to 4294967295)"},
        UsageCase{"OptionWithoutValue", {"--name"}, "--name: missing value"},
        UsageCase{"UnknownOption", {"--verbose", "demo"}, "unknown option \"--verbose\""},
        UsageCase{"UnknownCommand", {"frob"}, "unknown command \"frob\""},
        UsageCase{"CapacityNegative", {"read", "10", "-1"}, "read: CAPACITY: -1 is out of range (0 to 65536)"},
        UsageCase{
            "CapacityAbsurd", {"read", "10", "100000000"}, "read: CAPACITY: 100000000 is out of range (0 to 65536)"},
        UsageCase{"ReadTooManyArguments", {"read", "1", "2", "3"}, "read: too many arguments"},
        UsageCase{"HexNotHex", {"write", "02", "5G"}, "write: \"5G\" is not a hex byte"},
        UsageCase{"HexOddDigits", {"write", "025"}, "write: odd number of hex digits in \"025\""},
        UsageCase{"HexMissing", {"write"}, "write: no hex bytes given"},
        UsageCase{"DemoCommandNotHex", {"--command", "STATUS"}, "--command: \"ST\" is not a hex byte"},
        UsageCase{"ListTakesNoArguments", {"list", "all"}, "list: too many arguments"},
        UsageCase{"ShellFileMissing", {"shell", "/nonexistent/script"}, "shell: cannot open \"/nonexistent/script\""}),
    TitleOfCase());

#ifdef _WIN32
// Built for Windows there is no simulator: its option and commands are
// usage errors.
INSTANTIATE_TEST_SUITE_P(WithoutSimulator, CommandLineError,
                         ::testing::Values(UsageCase{"NoKeyboardOption",
                                                     {"--no-keyboard", "list"},
                                                     "--no-keyboard needs the simulator (Linux build)"}),
                         TitleOfCase());

TEST(WithoutSimulator, ShellCommandIsAUsageError) {
  const HostRun run = RunHost({"shell"}, "plug 5F9 2030\nstatus\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, "torva-host: line 1: plug needs the simulator (Linux build)\n");
  ExpectLinesIn(run.out, {"session: closed"});
}
#endif

TEST(Help, GoesToStdoutWithExitCode0) {
  for (const char *help : {"--help", "help", "-h"}) {
    const HostRun run = RunHost({help});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_EQ(run.out.rfind("usage: torva-host", 0), 0u) << help;
    EXPECT_EQ(run.err, "") << help;
  }
}

}  // namespace
}  // namespace torva::test
