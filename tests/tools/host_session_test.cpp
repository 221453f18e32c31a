// torva-host as a technician runs it: the real program, spawned with
// arguments and a shell script on its standard input, against the
// simulated machine it starts (the keyboard 05F9:2030 plugged unless
// --no-keyboard). Each case gives the exit code and the key lines.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host_cases.h"
#include "host_process.h"
#include "support/scratch_directory.h"

namespace torva::test {
namespace {

// Nothing of the test card's number or name may appear anywhere.
void ExpectNoCardData(const HostRun &run) {
  for (const char *secret : {"4111", "TEST/CARD", "DOE/JOHN", "2912"}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " in:\n" << run.out;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in:\n" << run.err;
  }
}

// ---- commands and shell scripts: exit code and key lines ----------------

struct RunCase {
  const char *title;
  std::vector<std::string> arguments;
  std::string input;  // the shell's standard input
  int exitCode;
  std::vector<std::string> outLines;
  std::string err;  // all of standard error
};

void PrintTo(const RunCase &tested, std::ostream *out) { *out << tested.title; }

class HostRunCase : public ::testing::TestWithParam<RunCase> {};

TEST_P(HostRunCase, ExitsAndPrintsAsExpected) {
  const RunCase &expected = GetParam();
  const HostRun run = RunHost(expected.arguments, expected.input);
  EXPECT_EQ(run.exitCode, expected.exitCode) << run.out << run.err;
  ExpectLinesIn(run.out, expected.outLines);
  EXPECT_EQ(run.out.find("waiting..."), std::string::npos) << "not a terminal: no waiting line";
  EXPECT_EQ(run.err, expected.err);
  ExpectNoCardData(run);
}

const char kOpened[] = "Open(\"TORVA\\05F9\\2030\") -> 1 (opened), last error 0 (success)";
const char kClosed[] = "Close() -> 1 (closed)";

INSTANTIATE_TEST_SUITE_P(
    Commands, HostRunCase,
    ::testing::Values(
        RunCase{"OpenOnce", {"open"}, "", 0, {kOpened, kClosed}, ""},
        RunCase{"OpenWithoutKeyboard",
                {"--no-keyboard", "open"},
                "",
                1,
                {"Open(\"TORVA\\05F9\\2030\") -> 0 (failed), last error 1167 (device not connected)",
                 "Close() -> 0 (released; no session was fully open), last error 6 (not open)"},
                ""},
        RunCase{"OpenOfAnotherName", {"open", "torva/5f9/640"}, "", 1, {"Open(\"torva/5f9/640\") -> 0 (failed)"}, ""},
        // The keyboard was taught nothing: its bare acknowledge byte.
        RunCase{"WriteOnce",
                {"write", "02 53 03"},
                "",
                0,
                {"Write(3 bytes) -> 3 (sent), last error 0 (success)", "  0000  02 53 03 ", kClosed},
                ""},
        RunCase{"ReadOnceGetsNothing", {"read", "50", "16"}, "", 0, {"Read(50 ms, 16) -> 0 (nothing came)"}, ""},
        RunCase{"List",
                {"list"},
                "",
                0,
                {"  05F9   2030       9     yes    \\\\?\\hid#vid_05f9&pid_2030",
                 "1 HID interface(s), 1 matching \"TORVA\\05F9\\2030\""},
                ""},
        RunCase{"ListOtherName",
                {"--name", "TORVA\\05F9\\640", "list"},
                "",
                0,
                {"  05F9   2030       9     no ", "1 HID interface(s), 0 matching"},
                ""},
        RunCase{"ListWithoutKeyboard", {"--no-keyboard", "list"}, "", 0, {"no HID interfaces present"}, ""}),
    TitleOfCase());

// Open returns once the connector's monitor listens for devices: the
// scripts unplug right after it.
INSTANTIATE_TEST_SUITE_P(
    Shell, HostRunCase,
    ::testing::Values(
        RunCase{"AnswerOfATaughtCommand",
                {"shell"},
                "open\nteach 025303 064849\nwrite 02 53 03\nread 1000\nclose\n",
                0,
                {"> teach 025303 064849", "Read(1000 ms, 2048) -> 3 (bytes)",
                 "  0000  06 48 49                                         .HI", kClosed},
                ""},
        // Product 0x640 acknowledges with 0x60: its answer is shown in hex
        // (upper-case digits), not masked as card data.
        RunCase{"AnswerOfProduct640IsShownInHex",
                {"shell"},
                "plug 05F9 0640\nopen TORVA\\05F9\\640\nteach 025303 60ABCDEF\nwrite 02 53 03\nread 1000\n",
                0,
                {"Read(1000 ms, 2048) -> 4 (bytes)", "  0000  60 AB CD EF "},
                ""},
        RunCase{"UntaughtCommandGetsTheAcknowledgeByte",
                {"shell"},
                "open\nteach 025303 064849\nwrite 0254\nread 1000\n",
                0,
                {"Read(1000 ms, 2048) -> 1 (bytes)", "  0000  06                          "},
                ""},
        // Interrupt reaches a read that waits in the background.
        RunCase{"InterruptedBackgroundRead",
                {"shell"},
                "open\nread 10000 &\nsleep 300\ninterrupt\nwait\nclose\n",
                0,
                {"Interrupt(1) -> 1 (signalled)", "Read(10000 ms, 2048) -> -100 (interrupted)"},
                ""},
        RunCase{"SwipeWhileReadWaitsIsMasked",
                {"shell"},
                "open\nread infinite &\nsleep 300\nswipe %B4111111111111111^DOE/JOHN^2912?\nwait\n",
                0,
                {"> swipe %*****************^********^****?", "Read(infinite, 2048) -> 33 (bytes)",
                 "  card data, 33 bytes, masked: %*****************^********^****?", kClosed},
                ""},
        RunCase{"CallbacksOnUnplugAndPlug",
                {"shell"},
                "register\nopen\nunplug\nplug 05F9 2030\nstatus\n",
                0,
                {"] callback: state 0 (keyboard lost), arg 0", "] callback: state 1 (keyboard back), arg 0",
                 "session: open", "monitor window: present (unplug and plug are heard)", "callbacks: 1 lost, 1 back"},
                ""},
        // After the loss the session is no whole one: the Close owed at the
        // end stops the monitor and returns 0, which is no failure.
        RunCase{"LossLeavesASessionNotFullyOpen",
                {"shell"},
                "register\nopen\nsleep 200\nunplug\nstatus\n",
                0,
                {"session: not fully open (Open failed, or the keyboard was lost); Close is still owed, to stop the "
                 "monitor",
                 "Close() -> 0 (released; no session was fully open), last error 6 (not open)"},
                ""},
        RunCase{"ReadAfterTheLossFails",
                {"shell"},
                "open\nunplug\nread 100\n",
                1,
                {"Read(100 ms, 2048) -> -1 (failed)"},
                ""},
        RunCase{"RefusalsShowTheirReasons",
                {"shell"},
                "open TORVA\\0\\2030\nopen \"TORVA.5F9\"\nopen\nopen\n"
                "teach 025303 064849\nwrite 025303\nread 1000 2\ninterrupt 2\n",
                1,
                {"Open(\"TORVA\\0\\2030\") -> 0 (failed), last error 1200 (vendor or product ID 0)",
                 "Open(\"TORVA.5F9\") -> 0 (failed), last error 123 (malformed device name)",
                 "Open(\"TORVA\\05F9\\2030\") -> 0 (failed), last error 1247 (a session is already open)",
                 "Read(1000 ms, 2) -> -1 (failed), last error 122 (entry longer than the capacity, lost)",
                 "Interrupt(2) -> 0 (refused), last error 87 (invalid argument)"},
                ""},
        RunCase{"CallWithoutSessionFails",
                {"shell"},
                "write 02 53 03\ninterrupt\n",
                1,
                {"Write(3 bytes) -> -1 (not open)", "Interrupt(1) -> 0 (not signalled)"},
                ""},
        RunCase{
            "KeyboardModeCallsReachTheHookLibrary",
            {"shell"},
            "open\nkb-format 0\nencrypt 0\nkb-attach -1\nreset-capslock\n",
            0,
            {"KBFormatType(0) -> 1 (the hook library's result), last error 0",
             "EncryptType(0) -> 1 (the hook library's result)", "KBAttachDevice(-1) -> 1", "ResetCapsLockFlag() -> 1"},
            ""},
        RunCase{"DebugShowsTheConnectorsLines", {"shell"}, "open\nunplug\ndebug\n", 0, {"debug output:", "  -"}, ""},
        // A bad line: one error line with its number, the script goes on,
        // and the exit code says so even though a call failed too.
        RunCase{"UsageErrorsWinOverFailedCalls",
                {"shell"},
                "frob\nread -1\nwrite 02\nstatus\n",
                2,
                {"Write(1 bytes) -> -1 (not open)", "session: closed"},
                "torva-host: line 1: unknown command \"frob\" (type help)\n"
                "torva-host: line 2: read: TIMEOUT: -1 is out of range (0 to 4294967295)\n"},
        RunCase{"BadSimulatorArguments",
                {"shell"},
                "plug 5F9\nplug 5F9 12345\nplug 5F9 2030 1\nteach 02\nregistry TIMEOUT 5\n# a comment\nquit\nfrob\n",
                2,
                {},
                "torva-host: line 1: plug: missing VID PID\n"
                "torva-host: line 2: plug: PID: \"12345\" is not a hexadecimal ID (0 to FFFF)\n"
                "torva-host: line 3: plug: LEN: 1 is out of range (2 to 65535)\n"
                "torva-host: line 4: teach: missing COMMAND and REPLY (hex, each without blanks)\n"
                "torva-host: line 5: registry: only DELAY can be set\n"},
        RunCase{"OpenSessionClosedAtTheEnd", {"shell"}, "registry DELAY 30\nopen\n", 0, {kOpened, kClosed}, ""}),
    TitleOfCase());

TEST(ShellFile, RunsTheScriptInIt) {
  const ScratchDirectory scratch;
  const std::string script = scratch.Path() + "script.txt";
  std::ofstream(script) << "# checks the keyboard\r\nopen\r\nwrite 02 53 03\r\nread 1000\r\n";
  const HostRun run = RunHost({"shell", script});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ExpectLinesIn(run.out, {"> write 02 53 03", "Read(1000 ms, 2048) -> 1 (bytes)", kClosed});
}

// At a terminal a read waits in the background, says so, and the prompt
// takes the interrupt.
TEST(ShellAtTerminal, ReadsInTheBackground) {
  const HostRun run = RunHostAtTerminal({"shell"}, "open\nread 10000\nsleep 300\ninterrupt\nsleep 100\nstatus\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectLinesIn(run.out, {"torva> ", "Read(10000 ms, 2048) waiting...", "Interrupt(1) -> 1 (signalled)",
                          "Read(10000 ms, 2048) -> -100 (interrupted)", "read: none waiting", kClosed});
  EXPECT_EQ(run.err, "");
}

// A background read that ends while a line runs (here `wait`) leaves the
// prompt to the shell: one prompt for each of the three lines and one at the
// end of the input, none of the read's own.
TEST(ShellAtTerminal, ReadEndingDuringALineAddsNoPrompt) {
  const HostRun run = RunHostAtTerminal({"shell"}, "open\nread 2000\nwait\n");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectLinesIn(run.out, {"Read(2000 ms, 2048) -> 0 (nothing came)"});
  size_t prompts = 0;
  for (size_t at = run.out.find("torva> "); at != std::string::npos; at = run.out.find("torva> ", at + 1)) ++prompts;
  EXPECT_EQ(prompts, 4u) << run.out;
}

// ---- the demo ---------------------------------------------------------------

TEST(Demo, ShowsEverySessionStepAndExits0) {
  const HostRun run = RunHost({});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  ExpectLinesIn(
      run.out,
      {"Register(callback) -> 1 (registered)", kOpened, "Write(8 bytes) -> 8 (sent)",
       "  0000  06 52 45 41 44 59                                .READY", "Read(10000 ms, 2048) -> -100 (interrupted)",
       "  card data, 63 bytes, masked: %*****************^*********^*******?;****************=*******?",
       "] callback: state 0 (keyboard lost)", "] callback: state 1 (keyboard back)", kClosed,
       "demo: every step went as expected"});
  ExpectNoCardData(run);
}

// Only the default command was taught: another shows as the bare
// acknowledge byte, and the demo still goes through.
TEST(Demo, AnotherCommandGetsTheAcknowledgeByteOnly) {
  const HostRun run = RunHost({"demo", "--command", "0254455354", "--swipe-timeout", "3000"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectLinesIn(run.out, {"Read(2000 ms, 2048) -> 1 (bytes)", "  0000  06     "});
}

}  // namespace
}  // namespace torva::test
