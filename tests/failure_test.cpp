// SPDX-License-Identifier: MIT
// Runs that cannot complete: each says why on standard error, if it can, and
// ends with status 1, or a signal ends it; failure messages in the user's
// language; and standard descriptors closed at start. Four tables in one
// file, because they are all runs that go wrong at their start or their end,
// and share the helpers that say how (said, refused, atOnceLimited).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assertions.h"
#include "faults.h"
#include "harness.h"
#include "skips.h"
#include "staging.h"
#include "table.h"

namespace {

using namespace harness;
using table::PrintTo;

// The reader goes once the waiting line is out; with SIGPIPE ignored, the report's
// write fails. Standard output as the faults set it, fully buffered without them.
Launch readerLeaves(std::vector<Fault> faults = {})
{
    return {.faults = std::move(faults),
            .frames = times(sampleSize, {ipv4(IPPROTO_UDP), arp()}),
            .readerLeavesAfterReady = true,
            .sigpipeIgnored = true};
}

// A failure line: its start, the system's text, a line break.
std::string said(const char *failure, const char *system)
{
    return std::string(failure) + system + "\n";
}

// The failure to open the socket for want of privilege, and the hint after it.
std::string refused(const char *system)
{
    return said(socketFailure, system) + privilegeHint;
}

// `run`, which must end at once.
Launch atOnceLimited(Launch run)
{
    run.limit = atOnce;
    return run;
}

std::vector<table::Row<Written>> failedRuns()
{
    return {
        {"WithoutPrivilegeOnlyTheSocketFailure",
         atOnceLimited({.args = {"--help"}, .inNamespace = false, .asNobody = true}),
         {"", refused("Operation not permitted")}},
        // On a terminal alike, and with no count: nothing was taken.
        {"WithoutPrivilegeOnTerminal",
         atOnceLimited({.inNamespace = false, .asNobody = true, .out = Stream::terminal, .err = Stream::terminal}),
         {"", refused("Operation not permitted")}},
        {"SocketRefusedWithEaccesGivesTheHint",
         atOnceLimited({.faults = {{fault::socketFailsWith, "EACCES"}}}),
         {"", refused("Permission denied")}},
        // Privilege is not what it lacks: no hint.
        {"SocketFailingOtherwiseGivesNoHint",
         atOnceLimited({.faults = {{fault::socketFailsWith, "ENOBUFS"}}}),
         {"", said(socketFailure, "No buffer space available")}},
        // 999 real frames come first.
        {"ReceiveFailingAtTheLastFrameDropsTheReport",
         Launch{.faults = {{fault::recvfromFailsAt, "1000"}}, .frames = times(sampleSize, {ipv4(IPPROTO_TCP)})},
         {waitingLine, said(receiveFailure, "Network is down")}},
        {"StandardOutputClosed",
         atOnceLimited({.out = Stream::closed}),
         {"", said(writeFailure, "Bad file descriptor")}},
        {"StandardOutputOnDevFull",
         atOnceLimited({.out = Stream::devFull}),
         {"", said(writeFailure, "No space left on device")}},
        // Line-buffered or unbuffered, the waiting line's own write fails, not a later flush.
        {"StandardOutputOnDevFullLineBuffered",
         atOnceLimited({.faults = {{fault::stdoutBuffering, fault::lineBuffered}}, .out = Stream::devFull}),
         {"", said(writeFailure, "No space left on device")}},
        {"StandardOutputOnDevFullUnbuffered",
         atOnceLimited({.faults = {{fault::stdoutBuffering, fault::unbuffered}}, .out = Stream::devFull}),
         {"", said(writeFailure, "No space left on device")}},
        {"StandardInputAndOutputClosed",
         atOnceLimited({.in = Stream::closed, .out = Stream::closed}),
         {"", said(writeFailure, "Bad file descriptor")}},
        // Nothing can be said, and nothing may reach the socket that takes descriptor 0.
        {"AllStandardDescriptorsClosed",
         atOnceLimited({.in = Stream::closed, .out = Stream::closed, .err = Stream::closed}),
         {"", ""}},
        // The socket takes descriptor 0 and there is no room above 2 to move it to.
        {"SocketThatCannotLeaveStandardInput",
         atOnceLimited({.in = Stream::closed, .descriptorLimit = 3}),
         {"", said(socketFailure, "Invalid argument")}},
        // The same on descriptor 2: the message must not go into the socket.
        {"SocketThatCannotLeaveStandardError",
         atOnceLimited({.faults = {{fault::exitIfPerrorOnSocket, "99"}}, .err = Stream::closed, .descriptorLimit = 3}),
         {"", ""}},
        // Fully buffered, the error comes from the last flush; otherwise from inside printf.
        {"ReportThatCannotBeWrittenFullyBuffered", readerLeaves(), {waitingLine, said(writeFailure, "Broken pipe")}},
        {"ReportThatCannotBeWrittenLineBuffered",
         readerLeaves({{fault::stdoutBuffering, fault::lineBuffered}}),
         {waitingLine, said(writeFailure, "Broken pipe")}},
        {"ReportThatCannotBeWrittenUnbuffered",
         readerLeaves({{fault::stdoutBuffering, fault::unbuffered}}),
         {waitingLine, said(writeFailure, "Broken pipe")}},
    };
}

class Failure : public testing::TestWithParam<table::Row<Written>> {};

TEST_P(Failure, EndsWithStatusOne)
{
    const Outcome outcome = launch(GetParam().launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_TRUE(failedRunIs(outcome, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Runs, Failure, testing::ValuesIn(failedRuns()), table::RowName());

// Runs that a signal ends, at its default action: no report, nothing on
// standard error, and the shell sees the signal.

// A few frames first, so that the signal finds the program waiting for the next.
Launch signalledWhileWaiting(int signal)
{
    return atOnceLimited({.frames = times(10, {ipv4(IPPROTO_TCP)}), .signalAfterFrames = signal});
}

std::vector<table::Row<int>> signalledRuns()
{
    return {
        // As in contapacchetti | head -n 1: the report's write finds no reader.
        {"ReaderThatLeavesEarly",
         Launch{.frames = times(sampleSize, {ipv4(IPPROTO_UDP)}), .readerLeavesAfterReady = true}, SIGPIPE},
        {"InterruptWhileWaiting", signalledWhileWaiting(SIGINT), SIGINT},
        {"TerminateWhileWaiting", signalledWhileWaiting(SIGTERM), SIGTERM},
        // The terminal closed.
        {"HangUpWhileWaiting", signalledWhileWaiting(SIGHUP), SIGHUP},
        // The receive that would fail waits for its frame like any other: 999 came.
        {"ReceiveToFailAtTheLastFrameWaitsForIt",
         Launch{.faults = {{fault::recvfromFailsAt, "1000"}},
                .frames = times(sampleSize - 1, {ipv4(IPPROTO_TCP)}),
                .signalAfterFrames = SIGTERM},
         SIGTERM},
    };
}

class Signalled : public testing::TestWithParam<table::Row<int>> {};

TEST_P(Signalled, EndsByTheSignal)
{
    const Outcome outcome = launch(GetParam().launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.signal, GetParam().expected) << strsignal(outcome.signal);
    EXPECT_EQ(outcome.out, waitingLine);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, Signalled, testing::ValuesIn(signalledRuns()), table::RowName());

// Failure messages in the user's language, from the Italian locale built with
// the tests, so that none needs to be installed.

// Fails at the socket, for want of privilege.
Launch denied(std::vector<std::string> env)
{
    return {.env = std::move(env), .inNamespace = false, .asNobody = true};
}

Launch receiveFails(std::vector<std::string> env)
{
    return {.env = std::move(env), .faults = {{fault::recvfromFailsAt, "1"}}, .frames = {ipv4(IPPROTO_TCP)}};
}

std::vector<table::Row<Written>> localeRows()
{
    return {
        {"LcAll", denied({"LC_ALL=it_IT.UTF-8"}), {"", refused("Operazione non permessa")}},
        {"Lang", denied({"LC_ALL=", "LANG=it_IT.UTF-8"}), {"", refused("Operazione non permessa")}},
        {"LcMessages",
         denied({"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"}),
         {"", refused("Operazione non permessa")}},
        // The accent shows only when the character set comes from the locale too.
        {"ReceiveFailure",
         receiveFails({"LC_ALL=it_IT.UTF-8"}),
         {waitingLine, said(receiveFailure, "La rete non \u00e8 disponibile")}},
        // Looking for a locale that is not there must not change the error being reported.
        {"MissingLocale", denied({"LC_ALL=xx_YY.UTF-8"}), {"", refused("Operation not permitted")}},
        {"CUtf8", denied({"LC_ALL=C.UTF-8"}), {"", refused("Operation not permitted")}},
    };
}

// The locale, copied where uid 65534 can read it.
class Locale : public testing::TestWithParam<table::Row<Written>> {
public:
    static void SetUpTestSuite()
    {
        staging = std::make_unique<Staging>();
        staged = staging->copy(CONTAPACCHETTI_ITALIAN_LOCALE);
    }

    static void TearDownTestSuite() { staging.reset(); }

protected:
    static bool haveItalian()
    {
        return !staged.empty() && std::filesystem::exists(staged + "/LC_MESSAGES") &&
               std::filesystem::exists("/usr/share/locale/it/LC_MESSAGES/libc.mo");
    }

    static inline std::unique_ptr<Staging> staging;
    static inline std::string staged;
};

TEST_P(Locale, FailuresSpeakTheUsersLanguage)
{
    if (!haveItalian()) {
        SKIP_OR_FAIL(
            "localedef could not build it_IT.UTF-8 with the tests; the packages locales and libc-l10n "
            "provide what it needs");
    }
    Launch run = GetParam().launch;
    run.env.push_back("LOCPATH=" + staging->path());
    const Outcome outcome = launch(run);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_TRUE(failedRunIs(outcome, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Messages, Locale, testing::ValuesIn(localeRows()), table::RowName());

// The socket takes the lowest free descriptor; it must not stay there, where
// whatever is meant for that descriptor would reach it.

// Frames for a report of 25% ICMP and 75% ARP.
std::vector<Frame> icmpAndArp()
{
    return times(sampleSize, {ipv4(IPPROTO_ICMP), arp(), arp(), arp()});
}

std::vector<table::Row<>> closedRows()
{
    return {
        {"StandardInput", Launch{.frames = icmpAndArp(), .in = Stream::closed}},
        {"StandardError", Launch{.frames = icmpAndArp(), .err = Stream::closed}},
        {"StandardInputAndError", Launch{.frames = icmpAndArp(), .in = Stream::closed, .err = Stream::closed}},
    };
}

class ClosedDescriptor : public testing::TestWithParam<table::Row<>> {};

TEST_P(ClosedDescriptor, StillGivesTheReportAndKeepsTheSocketOffIt)
{
    const Outcome outcome = launch(GetParam().launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.socketOnStandardDescriptor);
    EXPECT_TRUE(reportIs(outcome, {.ip = 25, .icmp = 100, .arp = 75}));
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptor, testing::ValuesIn(closedRows()), table::RowName());

}  // namespace
