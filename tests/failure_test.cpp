// SPDX-License-Identifier: MIT
// Runs that cannot complete: each says why on standard error, if it can, and
// ends with status 1, or a signal ends it; failure messages in the user's
// language; and standard descriptors closed at start.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "checks.h"
#include "faults.h"
#include "harness.h"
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

// `run`, which must end at once.
Launch atOnceLimited(Launch run)
{
    run.limit = atOnce;
    return run;
}

const table::Row<Written> failedRuns[] = {
    {"WithoutPrivilegeOnlyTheSocketFailure",
     [] { return atOnceLimited({.args = {"--help"}, .inNamespace = false, .asNobody = true}); },
     {"", std::string("Socket fallita: Operation not permitted\n") + privilegeHint}},
    // On a terminal alike, and with no count: nothing was taken.
    {"WithoutPrivilegeOnTerminal",
     [] {
         return atOnceLimited(
             {.inNamespace = false, .asNobody = true, .out = Stream::terminal, .err = Stream::terminal});
     },
     {"", std::string("Socket fallita: Operation not permitted\n") + privilegeHint}},
    {"SocketRefusedWithEaccesGivesTheHint",
     [] {
         return atOnceLimited({.faults = {{fault::socketFailsWith, "EACCES"}}});
     },
     {"", std::string("Socket fallita: Permission denied\n") + privilegeHint}},
    // Privilege is not what it lacks: no hint.
    {"SocketFailingOtherwiseGivesNoHint",
     [] {
         return atOnceLimited({.faults = {{fault::socketFailsWith, "ENOBUFS"}}});
     },
     {"", "Socket fallita: No buffer space available\n"}},
    // 999 real frames come first.
    {"ReceiveFailingAtTheLastFrameDropsTheReport",
     [] {
         return Launch{.faults = {{fault::recvfromFailsAt, "1000"}},
                       .frames = times(sampleSize - 1, {ipv4(IPPROTO_TCP)})};
     },
     {waitingLine, "recvfrom fallita: Network is down\n"}},
    {"StandardOutputClosed",
     [] { return atOnceLimited({.out = Stream::closed}); },
     {"", "Scrittura fallita: Bad file descriptor\n"}},
    {"StandardOutputOnDevFull",
     [] { return atOnceLimited({.out = Stream::devFull}); },
     {"", "Scrittura fallita: No space left on device\n"}},
    // Line-buffered or unbuffered, the waiting line's own write fails, not a later flush.
    {"StandardOutputOnDevFullLineBuffered",
     [] {
         return atOnceLimited({.faults = {{fault::stdoutBuffering, fault::lineBuffered}}, .out = Stream::devFull});
     },
     {"", "Scrittura fallita: No space left on device\n"}},
    {"StandardOutputOnDevFullUnbuffered",
     [] {
         return atOnceLimited({.faults = {{fault::stdoutBuffering, fault::unbuffered}}, .out = Stream::devFull});
     },
     {"", "Scrittura fallita: No space left on device\n"}},
    {"StandardInputAndOutputClosed",
     [] { return atOnceLimited({.in = Stream::closed, .out = Stream::closed}); },
     {"", "Scrittura fallita: Bad file descriptor\n"}},
    // Nothing can be said, and nothing may reach the socket that takes descriptor 0.
    {"AllStandardDescriptorsClosed",
     [] { return atOnceLimited({.in = Stream::closed, .out = Stream::closed, .err = Stream::closed}); },
     {"", ""}},
    // The socket takes descriptor 0 and there is no room above 2 to move it to.
    {"SocketThatCannotLeaveStandardInput",
     [] { return atOnceLimited({.in = Stream::closed, .descriptorLimit = 3}); },
     {"", "Socket fallita: Invalid argument\n"}},
    // The same on descriptor 2: the message must not go into the socket.
    {"SocketThatCannotLeaveStandardError",
     [] {
         return atOnceLimited(
             {.faults = {{fault::exitIfPerrorOnSocket, "99"}}, .err = Stream::closed, .descriptorLimit = 3});
     },
     {"", ""}},
    // Fully buffered, the error comes from the last flush; otherwise from inside printf.
    {"ReportThatCannotBeWrittenFullyBuffered",
     [] { return readerLeaves(); },
     {waitingLine, "Scrittura fallita: Broken pipe\n"}},
    {"ReportThatCannotBeWrittenLineBuffered",
     [] {
         return readerLeaves({{fault::stdoutBuffering, fault::lineBuffered}});
     },
     {waitingLine, "Scrittura fallita: Broken pipe\n"}},
    {"ReportThatCannotBeWrittenUnbuffered",
     [] {
         return readerLeaves({{fault::stdoutBuffering, fault::unbuffered}});
     },
     {waitingLine, "Scrittura fallita: Broken pipe\n"}},
};

class Failure : public testing::TestWithParam<table::Row<Written>> {};

TEST_P(Failure, EndsWithStatusOne)
{
    RUN_ROW(run, outcome);
    EXPECT_FAILED_RUN(outcome, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, Failure, testing::ValuesIn(failedRuns), table::RowName());

// Runs that a signal ends, at its default action: no report, nothing on
// standard error, and the shell sees the signal.

// A few frames first, so that the signal finds the program waiting for the next.
Launch signalledWhileWaiting(int signal)
{
    return atOnceLimited({.frames = times(10, {ipv4(IPPROTO_TCP)}), .signalAfterFrames = signal});
}

const table::Row<int> signalledRuns[] = {
    // As in contapacchetti | head -n 1: the report's write finds no reader.
    {"ReaderThatLeavesEarly",
     [] { return Launch{.frames = times(sampleSize, {ipv4(IPPROTO_UDP)}), .readerLeavesAfterReady = true}; }, SIGPIPE},
    {"InterruptWhileWaiting", [] { return signalledWhileWaiting(SIGINT); }, SIGINT},
    {"TerminateWhileWaiting", [] { return signalledWhileWaiting(SIGTERM); }, SIGTERM},
    // The terminal closed.
    {"HangUpWhileWaiting", [] { return signalledWhileWaiting(SIGHUP); }, SIGHUP},
};

class Signalled : public testing::TestWithParam<table::Row<int>> {};

TEST_P(Signalled, EndsByTheSignal)
{
    RUN_ROW(run, outcome);
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.signal, GetParam().expected) << strsignal(outcome.signal);
    EXPECT_EQ(outcome.out, waitingLine);
    EXPECT_EQ(outcome.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, Signalled, testing::ValuesIn(signalledRuns), table::RowName());

// Failure messages in the user's language, from the Italian locale built with
// the tests, so that none needs to be installed.

// Fails at the socket, for want of privilege.
Launch denied(std::vector<std::string> env)
{
    return {.env = std::move(env), .inNamespace = false, .asNobody = true};
}

Launch receiveFails(std::vector<std::string> env)
{
    return {.env = std::move(env), .faults = {{fault::recvfromFailsAt, "1"}}};
}

const table::Row<Written> localeRows[] = {
    {"LcAll",
     [] { return denied({"LC_ALL=it_IT.UTF-8"}); },
     {"", std::string("Socket fallita: Operazione non permessa\n") + privilegeHint}},
    {"Lang",
     [] {
         return denied({"LC_ALL=", "LANG=it_IT.UTF-8"});
     },
     {"", std::string("Socket fallita: Operazione non permessa\n") + privilegeHint}},
    {"LcMessages",
     [] {
         return denied({"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"});
     },
     {"", std::string("Socket fallita: Operazione non permessa\n") + privilegeHint}},
    // The accent shows only when the character set comes from the locale too.
    {"ReceiveFailure",
     [] { return receiveFails({"LC_ALL=it_IT.UTF-8"}); },
     {waitingLine, "recvfrom fallita: La rete non \u00e8 disponibile\n"}},
    // Looking for a locale that is not there must not change the error being reported.
    {"MissingLocale",
     [] { return denied({"LC_ALL=xx_YY.UTF-8"}); },
     {"", std::string("Socket fallita: Operation not permitted\n") + privilegeHint}},
    {"CUtf8",
     [] { return denied({"LC_ALL=C.UTF-8"}); },
     {"", std::string("Socket fallita: Operation not permitted\n") + privilegeHint}},
};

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
    Launch run = GetParam().launch();
    run.env.push_back("LOCPATH=" + staging->path());
    const Outcome outcome = harness::launch(run);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FAILED_RUN(outcome, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, Locale, testing::ValuesIn(localeRows), table::RowName());

// The socket takes the lowest free descriptor; it must not stay there, where
// whatever is meant for that descriptor would reach it.

// Frames for a report of 25% ICMP and 75% ARP.
std::vector<Frame> icmpAndArp()
{
    return times(sampleSize, {ipv4(IPPROTO_ICMP), arp(), arp(), arp()});
}

const table::Row<> closedRows[] = {
    {"StandardInput", [] { return Launch{.frames = icmpAndArp(), .in = Stream::closed}; }},
    {"StandardError", [] { return Launch{.frames = icmpAndArp(), .err = Stream::closed}; }},
    {"StandardInputAndError",
     [] { return Launch{.frames = icmpAndArp(), .in = Stream::closed, .err = Stream::closed}; }},
};

class ClosedDescriptor : public testing::TestWithParam<table::Row<>> {};

TEST_P(ClosedDescriptor, StillGivesTheReportAndKeepsTheSocketOffIt)
{
    RUN_ROW(run, outcome);
    EXPECT_FALSE(outcome.socketOnStandardDescriptor);
    EXPECT_REPORT(outcome, (Shares{.ip = 25, .icmp = 100, .arp = 75}));
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptor, testing::ValuesIn(closedRows), table::RowName());

}  // namespace
