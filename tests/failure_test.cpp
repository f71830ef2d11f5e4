// SPDX-License-Identifier: MIT
// Runs that cannot complete: each says why on standard error, if it can, and
// ends with status 1, or a signal ends it; failure messages in the user's
// language; and standard descriptors closed at start.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "table.h"

namespace {

using namespace harness;
using table::PrintTo;

struct FailedRun {
    std::string name;
    std::function<Launch()> launch;
    std::string out;
    std::string err;
    bool atOnce = false;  // fails before any frame is needed, so within harness::atOnce
};

// The reader goes once the waiting line is out; with SIGPIPE ignored, the report's write fails.
Launch readerLeaves(const char *buffering)
{
    return {.faults = {std::string("STDOUT_BUFFERING=") + buffering},
            .frames = times(sampleSize, {ipv4(IPPROTO_UDP), arp()}),
            .readerLeavesAfterReady = true,
            .sigpipeIgnored = true};
}

const FailedRun failedRuns[] = {
    {"WithoutPrivilegeOnlyTheSocketFailure",
     [] { return Launch{.args = {"--help"}, .inNamespace = false, .asNobody = true}; }, "",
     "Socket fallita: Operation not permitted\n", true},
    // 999 real frames come first.
    {"ReceiveFailingAtTheLastFrameDropsTheReport",
     [] { return Launch{.faults = {"FAIL_RECVFROM_AT=1000"}, .frames = times(sampleSize - 1, {ipv4(IPPROTO_TCP)})}; },
     waitingLine, "recvfrom fallita: Network is down\n"},
    {"StandardOutputClosed", [] { return Launch{.out = Stream::closed}; }, "",
     "Scrittura fallita: Bad file descriptor\n", true},
    {"StandardOutputOnDevFull", [] { return Launch{.out = Stream::devFull}; }, "",
     "Scrittura fallita: No space left on device\n", true},
    // Line-buffered or unbuffered, the waiting line's own write fails, not a later flush.
    {"StandardOutputOnDevFullLineBuffered",
     [] { return Launch{.faults = {"STDOUT_BUFFERING=line"}, .out = Stream::devFull}; }, "",
     "Scrittura fallita: No space left on device\n", true},
    {"StandardOutputOnDevFullUnbuffered",
     [] { return Launch{.faults = {"STDOUT_BUFFERING=none"}, .out = Stream::devFull}; }, "",
     "Scrittura fallita: No space left on device\n", true},
    {"StandardInputAndOutputClosed", [] { return Launch{.in = Stream::closed, .out = Stream::closed}; }, "",
     "Scrittura fallita: Bad file descriptor\n", true},
    // Nothing can be said, and nothing may reach the socket that takes descriptor 0.
    {"AllStandardDescriptorsClosed",
     [] { return Launch{.in = Stream::closed, .out = Stream::closed, .err = Stream::closed}; }, "", "", true},
    // The socket takes descriptor 0 and there is no room above 2 to move it to.
    {"SocketThatCannotLeaveStandardInput", [] { return Launch{.in = Stream::closed, .descriptorLimit = 3}; }, "",
     "Socket fallita: Invalid argument\n", true},
    // The same on descriptor 2: the message must not go into the socket.
    {"SocketThatCannotLeaveStandardError",
     [] { return Launch{.faults = {"EXIT_IF_PERROR_ON_SOCKET=99"}, .err = Stream::closed, .descriptorLimit = 3}; }, "",
     "", true},
    // Fully buffered, the error comes from the last flush; otherwise from inside printf.
    {"ReportThatCannotBeWrittenFullyBuffered", [] { return readerLeaves("full"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
    {"ReportThatCannotBeWrittenLineBuffered", [] { return readerLeaves("line"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
    {"ReportThatCannotBeWrittenUnbuffered", [] { return readerLeaves("none"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
};

class Failure : public testing::TestWithParam<FailedRun> {};

TEST_P(Failure, EndsWithStatusOne)
{
    const FailedRun &row = GetParam();
    const Outcome outcome = harness::launch(row.launch());
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FAILED_RUN(outcome, row.out, row.err);
    if (row.atOnce) {
        EXPECT_LT(outcome.ran, atOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Failure, testing::ValuesIn(failedRuns), table::RowName());

// Runs that a signal ends, at its default action: no report, nothing on
// standard error, and the shell sees the signal.
struct SignalledRun {
    std::string name;
    std::function<Launch()> launch;
    int signal;
    bool atOnce = false;  // ends within harness::atOnce
};

// A few frames first, so that the signal finds the program waiting for the next.
Launch signalledWhileWaiting(int signal)
{
    return {.frames = times(10, {ipv4(IPPROTO_TCP)}), .signalAfterFrames = signal};
}

const SignalledRun signalledRuns[] = {
    // As in contapacchetti | head -n 1: the report's write finds no reader.
    {"ReaderThatLeavesEarly",
     [] { return Launch{.frames = times(sampleSize, {ipv4(IPPROTO_UDP)}), .readerLeavesAfterReady = true}; }, SIGPIPE},
    {"InterruptWhileWaiting", [] { return signalledWhileWaiting(SIGINT); }, SIGINT, true},
    {"TerminateWhileWaiting", [] { return signalledWhileWaiting(SIGTERM); }, SIGTERM, true},
};

class Signalled : public testing::TestWithParam<SignalledRun> {};

TEST_P(Signalled, EndsByTheSignal)
{
    const SignalledRun &row = GetParam();
    const Outcome outcome = harness::launch(row.launch());
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.signal, row.signal) << strsignal(outcome.signal);
    EXPECT_EQ(outcome.out, waitingLine);
    EXPECT_EQ(outcome.err, "");
    if (row.atOnce) {
        EXPECT_LT(outcome.ran, atOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Signalled, testing::ValuesIn(signalledRuns), table::RowName());

// Failure messages in the user's language, from an Italian locale built for
// the test, so that none needs to be installed.
struct LocaleRow {
    std::string name;
    std::function<Launch()> launch;
    std::string out;
    std::string err;
};

// Fails at the socket, for want of privilege.
Launch denied(std::vector<std::string> env)
{
    return {.env = std::move(env), .inNamespace = false, .asNobody = true};
}

Launch receiveFails(std::vector<std::string> env)
{
    return {.env = std::move(env), .faults = {"FAIL_RECVFROM_AT=1"}};
}

const LocaleRow localeRows[] = {
    {"LcAll", [] { return denied({"LC_ALL=it_IT.UTF-8"}); }, "", "Socket fallita: Operazione non permessa\n"},
    {"Lang",
     [] {
         return denied({"LC_ALL=", "LANG=it_IT.UTF-8"});
     },
     "", "Socket fallita: Operazione non permessa\n"},
    {"LcMessages",
     [] {
         return denied({"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"});
     },
     "", "Socket fallita: Operazione non permessa\n"},
    // The accent shows only when the character set comes from the locale too.
    {"ReceiveFailure", [] { return receiveFails({"LC_ALL=it_IT.UTF-8"}); }, waitingLine,
     "recvfrom fallita: La rete non \u00e8 disponibile\n"},
    // Looking for a locale that is not there must not change the error being reported.
    {"MissingLocale", [] { return denied({"LC_ALL=xx_YY.UTF-8"}); }, "", "Socket fallita: Operation not permitted\n"},
    {"CUtf8", [] { return denied({"LC_ALL=C.UTF-8"}); }, "", "Socket fallita: Operation not permitted\n"},
};

class Locale : public testing::TestWithParam<LocaleRow> {
protected:
    static void SetUpTestSuite()
    {
        staging = std::make_unique<Staging>();
        const std::string command = "localedef " CONTAPACCHETTI_LOCALEDEF_FLAGS " -i it_IT -f UTF-8 " +
                                    staging->path() + "/it_IT.UTF-8 >/dev/null 2>&1";
        built = std::system(command.c_str());
    }

    static void TearDownTestSuite() { staging.reset(); }

    static bool haveItalian()
    {
        return std::filesystem::exists(staging->path() + "/it_IT.UTF-8/LC_MESSAGES") &&
               std::filesystem::exists("/usr/share/locale/it/LC_MESSAGES/libc.mo");
    }

    static inline std::unique_ptr<Staging> staging;
    static inline int built = -1;
};

TEST_P(Locale, FailuresSpeakTheUsersLanguage)
{
    if (!haveItalian()) {
        SKIP_OR_FAIL("cannot build it_IT.UTF-8 (localedef gave " + std::to_string(built) +
                     "); the packages locales and libc-l10n provide it");
    }
    const LocaleRow &row = GetParam();
    Launch launch = row.launch();
    launch.env.push_back("LOCPATH=" + staging->path());
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FAILED_RUN(outcome, row.out, row.err);
}

INSTANTIATE_TEST_SUITE_P(Messages, Locale, testing::ValuesIn(localeRows), table::RowName());

// The socket takes the lowest free descriptor; it must not stay there, where
// whatever is meant for that descriptor would reach it.
struct ClosedRow {
    std::string name;
    std::function<Launch()> launch;
};

// Frames for a report of 25% ICMP and 75% ARP.
std::vector<Frame> icmpAndArp()
{
    return times(sampleSize, {ipv4(IPPROTO_ICMP), arp(), arp(), arp()});
}

const ClosedRow closedRows[] = {
    {"StandardInput", [] { return Launch{.frames = icmpAndArp(), .in = Stream::closed}; }},
    {"StandardError", [] { return Launch{.frames = icmpAndArp(), .err = Stream::closed}; }},
    {"StandardInputAndError",
     [] { return Launch{.frames = icmpAndArp(), .in = Stream::closed, .err = Stream::closed}; }},
};

class ClosedDescriptor : public testing::TestWithParam<ClosedRow> {};

TEST_P(ClosedDescriptor, StillGivesTheReportAndKeepsTheSocketOffIt)
{
    const Outcome outcome = harness::launch(GetParam().launch());
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.socketOnStandardDescriptor);
    EXPECT_REPORT(outcome, (Shares{.ip = 25, .icmp = 100, .arp = 75}));
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptor, testing::ValuesIn(closedRows), table::RowName());

}  // namespace
