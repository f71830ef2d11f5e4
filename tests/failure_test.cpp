// SPDX-License-Identifier: MIT
// Runs that cannot complete: each says why on standard error and ends with
// status 1; and standard descriptors closed at start.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace harness;

TEST(Failure, WithoutPrivilegeOnlyTheSocketFailure)
{
    Launch launch;
    launch.inNamespace = false;
    launch.asNobody = true;
    launch.args = {"--help"};
    const Outcome outcome = harness::launch(launch);
    ASSERT_EQ(outcome.setupError, "");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Socket fallita: Operation not permitted\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

// An Italian locale built for the test, so that none needs to be installed.
class Locale : public testing::Test {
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

TEST_F(Locale, FailuresSpeakTheUsersLanguage)
{
    if (!haveItalian()) {
        SKIP_OR_FAIL_UNDER_CI("cannot build it_IT.UTF-8 (localedef gave " + std::to_string(built) +
                              "); the packages locales and libc-l10n provide it");
    }
    const struct {
        std::vector<std::string> env;
        std::string err;
        bool receiveFails = false;  // else the socket fails, for want of privilege
    } rows[] = {
        {{"LC_ALL=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        {{"LC_ALL=", "LANG=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        {{"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        // The accent shows only when the character set comes from the locale too.
        {{"LC_ALL=it_IT.UTF-8"}, "recvfrom fallita: La rete non \u00e8 disponibile\n", true},
        // Looking for a locale that is not there must not change the error being reported.
        {{"LC_ALL=xx_YY.UTF-8"}, "Socket fallita: Operation not permitted\n"},
        {{"LC_ALL=C.UTF-8"}, "Socket fallita: Operation not permitted\n"},
    };
    for (const auto &row : rows) {
        Launch launch;
        launch.inNamespace = row.receiveFails;
        launch.asNobody = !row.receiveFails;
        launch.env = row.env;
        launch.env.push_back("LOCPATH=" + staging->path());
        if (row.receiveFails) {
            launch.preload = FAIL_RECVFROM_LIB;
            launch.env.push_back("FAIL_RECVFROM_AT=1");
        }
        const Outcome outcome = harness::launch(launch);
        std::string env;
        for (const std::string &v : row.env) {
            env += v + " ";
        }
        SCOPED_TRACE(env);
        REQUIRE_NAMESPACE(outcome);
        EXPECT_EQ(outcome.out, row.receiveFails ? "Attendo i pacchetti...\n" : "");
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(outcome.exitCode, 1);
    }
}

TEST(Failure, ReceiveFailingAtTheLastFrameDropsTheReport)
{
    Launch launch;
    // The preloaded library makes the 1000th receive fail; 999 real frames come first.
    launch.preload = FAIL_RECVFROM_LIB;
    launch.frames = times(999, {ipv4(IPPROTO_TCP)});
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.out, "Attendo i pacchetti...\n");
    EXPECT_EQ(outcome.err, "recvfrom fallita: Network is down\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

// No frame ever comes: a run that waited for frames would be cut off by the time limit.
TEST(Failure, WaitingLineThatCannotBeWrittenEndsTheRunAtOnce)
{
    const struct {
        std::string name;
        Stream in;
        Stream out;
        std::string err;
    } rows[] = {
        {"standard output closed", Stream::open, Stream::closed, "Scrittura fallita: Bad file descriptor\n"},
        {"standard output on /dev/full", Stream::open, Stream::devFull, "Scrittura fallita: No space left on device\n"},
        {"standard input and output closed", Stream::closed, Stream::closed,
         "Scrittura fallita: Bad file descriptor\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch;
        launch.in = row.in;
        launch.out = row.out;
        const Outcome outcome = harness::launch(launch);
        REQUIRE_NAMESPACE(outcome);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(outcome.exitCode, 1);
    }
}

TEST(Failure, ReportThatCannotBeWrittenIsNotASuccess)
{
    Launch launch;
    // The reader goes once the waiting line is out; with SIGPIPE ignored the report's write fails.
    launch.readerLeavesAfterReady = true;
    launch.frames = times(1000, {ipv4(IPPROTO_UDP), arp()});
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.out, "Attendo i pacchetti...\n");
    EXPECT_EQ(outcome.err, "Scrittura fallita: Broken pipe\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

// The socket takes the lowest free descriptor; nothing meant for the closed one may reach it.
TEST(ClosedDescriptor, InputOrErrorClosedStillGivesTheReport)
{
    const struct {
        std::string name;
        Stream in;
        Stream err;
    } rows[] = {
        {"standard input closed", Stream::closed, Stream::open},
        {"standard error closed", Stream::open, Stream::closed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Launch launch;
        launch.in = row.in;
        launch.err = row.err;
        launch.frames = times(1000, {ipv4(IPPROTO_ICMP), arp(), arp(), arp()});
        const Outcome outcome = harness::launch(launch);
        REQUIRE_NAMESPACE(outcome);
        EXPECT_REPORT(outcome, (Shares{25, 0, 100, 0, 0, 75, 0}));
    }
}

}  // namespace
