// SPDX-License-Identifier: MIT
// Runs that cannot complete: each says why on standard error, if it can, and
// ends with status 1; and standard descriptors closed at start.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "table.h"

namespace {

using namespace harness;
using table::PrintTo;

struct FailedRun {
    std::string name;
    std::function<void(Launch &)> setUp;
    std::string out;
    std::string err;
    bool atOnce = false;  // fails before any frame is needed, so within harness::atOnce
};

// The preloaded fault library, set as `settings` say.
void withFaults(Launch &launch, const std::vector<std::string> &settings)
{
    launch.preload = FAULTS_LIB;
    launch.env.insert(launch.env.end(), settings.begin(), settings.end());
}

// The reader goes once the waiting line is out; with SIGPIPE ignored, the report's write fails.
void readerLeaves(Launch &launch, const char *buffering)
{
    launch.readerLeavesAfterReady = true;
    launch.frames = times(1000, {ipv4(IPPROTO_UDP), arp()});
    withFaults(launch, {std::string("STDOUT_BUFFERING=") + buffering});
}

const FailedRun failedRuns[] = {
    {"WithoutPrivilegeOnlyTheSocketFailure",
     [](Launch &l) {
         l.inNamespace = false;
         l.asNobody = true;
         l.args = {"--help"};
     },
     "", "Socket fallita: Operation not permitted\n", true},
    // 999 real frames come first.
    {"ReceiveFailingAtTheLastFrameDropsTheReport",
     [](Launch &l) {
         withFaults(l, {"FAIL_RECVFROM_AT=1000"});
         l.frames = times(999, {ipv4(IPPROTO_TCP)});
     },
     waitingLine, "recvfrom fallita: Network is down\n"},
    {"StandardOutputClosed", [](Launch &l) { l.out = Stream::closed; }, "", "Scrittura fallita: Bad file descriptor\n",
     true},
    {"StandardOutputOnDevFull", [](Launch &l) { l.out = Stream::devFull; }, "",
     "Scrittura fallita: No space left on device\n", true},
    {"StandardInputAndOutputClosed",
     [](Launch &l) {
         l.in = Stream::closed;
         l.out = Stream::closed;
     },
     "", "Scrittura fallita: Bad file descriptor\n", true},
    // Nothing can be said, and nothing may reach the socket that takes descriptor 0.
    {"AllStandardDescriptorsClosed",
     [](Launch &l) {
         l.in = Stream::closed;
         l.out = Stream::closed;
         l.err = Stream::closed;
     },
     "", "", true},
    // The socket takes descriptor 0 and there is no room above 2 to move it to.
    {"SocketThatCannotLeaveStandardInput",
     [](Launch &l) {
         l.in = Stream::closed;
         l.descriptorLimit = 3;
     },
     "", "Socket fallita: Invalid argument\n", true},
    // Fully buffered, the error comes from the last flush; otherwise from inside printf.
    {"ReportThatCannotBeWrittenFullyBuffered", [](Launch &l) { readerLeaves(l, "full"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
    {"ReportThatCannotBeWrittenLineBuffered", [](Launch &l) { readerLeaves(l, "line"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
    {"ReportThatCannotBeWrittenUnbuffered", [](Launch &l) { readerLeaves(l, "none"); }, waitingLine,
     "Scrittura fallita: Broken pipe\n"},
};

class Failure : public testing::TestWithParam<FailedRun> {};

TEST_P(Failure, EndsWithStatusOne)
{
    const FailedRun &row = GetParam();
    Launch launch;
    row.setUp(launch);
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FAILED_RUN(outcome, row.out, row.err);
    if (row.atOnce) {
        EXPECT_LT(outcome.ran, atOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Failure, testing::ValuesIn(failedRuns), table::RowName());

// Failure messages in the user's language, from an Italian locale built for
// the test, so that none needs to be installed.
struct LocaleRow {
    std::string name;
    std::vector<std::string> env;
    std::string err;
    bool receiveFails = false;  // else the socket fails, for want of privilege
};

const LocaleRow localeRows[] = {
    {"LcAll", {"LC_ALL=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
    {"Lang", {"LC_ALL=", "LANG=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
    {"LcMessages", {"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
    // The accent shows only when the character set comes from the locale too.
    {"ReceiveFailure", {"LC_ALL=it_IT.UTF-8"}, "recvfrom fallita: La rete non \u00e8 disponibile\n", true},
    // Looking for a locale that is not there must not change the error being reported.
    {"MissingLocale", {"LC_ALL=xx_YY.UTF-8"}, "Socket fallita: Operation not permitted\n"},
    {"CUtf8", {"LC_ALL=C.UTF-8"}, "Socket fallita: Operation not permitted\n"},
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
        SKIP_OR_FAIL_UNDER_CI("cannot build it_IT.UTF-8 (localedef gave " + std::to_string(built) +
                              "); the packages locales and libc-l10n provide it");
    }
    const LocaleRow &row = GetParam();
    Launch launch;
    launch.inNamespace = row.receiveFails;
    launch.asNobody = !row.receiveFails;
    launch.env = row.env;
    launch.env.push_back("LOCPATH=" + staging->path());
    if (row.receiveFails) {
        withFaults(launch, {"FAIL_RECVFROM_AT=1"});
    }
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FAILED_RUN(outcome, row.receiveFails ? waitingLine : "", row.err);
}

INSTANTIATE_TEST_SUITE_P(Messages, Locale, testing::ValuesIn(localeRows), table::RowName());

// The socket takes the lowest free descriptor; it must not stay there, where
// whatever is meant for that descriptor would reach it.
struct ClosedRow {
    std::string name;
    Stream in;
    Stream err;
};

const ClosedRow closedRows[] = {
    {"StandardInput", Stream::closed, Stream::open},
    {"StandardError", Stream::open, Stream::closed},
    {"StandardInputAndError", Stream::closed, Stream::closed},
};

class ClosedDescriptor : public testing::TestWithParam<ClosedRow> {};

TEST_P(ClosedDescriptor, StillGivesTheReportAndKeepsTheSocketOffIt)
{
    const ClosedRow &row = GetParam();
    Launch launch;
    launch.in = row.in;
    launch.err = row.err;
    launch.frames = times(1000, {ipv4(IPPROTO_ICMP), arp(), arp(), arp()});
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.socketOnStandardDescriptor);
    EXPECT_REPORT(outcome, (Shares{.ip = 25, .icmp = 100, .arp = 75}));
}

INSTANTIATE_TEST_SUITE_P(Closed, ClosedDescriptor, testing::ValuesIn(closedRows), table::RowName());

}  // namespace
