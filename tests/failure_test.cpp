// Runs that cannot complete: each says why on standard error and ends with status 1.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST(Failure, ErrorTextFollowsTheLocale)
{
    namespace fs = std::filesystem;
    char dir[] = "/tmp/contapacchetti-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    chmod(dir, 0755);  // readable by the unprivileged run
    const std::string command = std::string("localedef -i it_IT -f UTF-8 ") + dir + "/it_IT.UTF-8 >/dev/null 2>&1";
    const int built = std::system(command.c_str());
    const bool haveLocale = fs::exists(fs::path(dir) / "it_IT.UTF-8" / "LC_MESSAGES") &&
                            fs::exists("/usr/share/locale/it/LC_MESSAGES/libc.mo");
    if (!haveLocale) {
        fs::remove_all(dir);
        const std::string why = "cannot build it_IT.UTF-8 (localedef gave " + std::to_string(built) +
                                "); the packages locales and libc-l10n provide it";
        if (underCi()) {
            FAIL() << why;
        }
        GTEST_SKIP() << why;
    }

    Launch launch;
    launch.inNamespace = false;
    launch.asNobody = true;
    launch.env = {"LOCPATH=" + std::string(dir), "LC_ALL=it_IT.UTF-8"};
    const Outcome outcome = harness::launch(launch);
    fs::remove_all(dir);
    ASSERT_EQ(outcome.setupError, "");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "Socket fallita: Operazione non permessa\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST(Failure, ReceiveFailingAtTheLastFrameDropsTheReport)
{
    const char *asan = std::getenv("ASAN_OPTIONS");
    Launch launch;
    // The preloaded library makes the 1000th receive fail; 999 real frames come first.
    launch.env = {"LD_PRELOAD=" FAIL_RECVFROM_LIB,
                  "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
    launch.frames = times(999, {ipv4(IPPROTO_TCP)});
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.out, "Attendo i pacchetti...\n");
    EXPECT_EQ(outcome.err, "recvfrom fallita: Network is down\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST(Failure, ReportThatCannotBeWrittenIsNotASuccess)
{
    Launch launch;
    launch.stdoutToDevFull = true;
    launch.repeatUntilExit = true;
    launch.frames = {ipv4(IPPROTO_UDP), arp()};
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.err, "Scrittura fallita: No space left on device\n");
    EXPECT_EQ(outcome.exitCode, 1);
}

}  // namespace
