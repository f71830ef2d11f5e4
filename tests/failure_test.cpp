// Runs that cannot complete: each says why on standard error and ends with status 1.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
        char dir[] = "/tmp/contapacchetti-locale-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        chmod(dir, 0755);  // readable by the unprivileged run
        path = dir;
        const std::string command = "localedef -i it_IT -f UTF-8 " + path + "/it_IT.UTF-8 >/dev/null 2>&1";
        built = std::system(command.c_str());
    }

    static void TearDownTestSuite() { std::filesystem::remove_all(path); }

    static bool haveItalian()
    {
        return std::filesystem::exists(path + "/it_IT.UTF-8/LC_MESSAGES") &&
               std::filesystem::exists("/usr/share/locale/it/LC_MESSAGES/libc.mo");
    }

    static inline std::string path;
    static inline int built = -1;
};

TEST_F(Locale, SocketFailureSpeaksTheUsersLanguage)
{
    if (!haveItalian()) {
        SKIP_OR_FAIL_UNDER_CI("cannot build it_IT.UTF-8 (localedef gave " + std::to_string(built) +
                              "); the packages locales and libc-l10n provide it");
    }
    const struct {
        std::vector<std::string> env;
        std::string err;
    } rows[] = {
        {{"LC_ALL=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        {{"LC_ALL=", "LANG=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        {{"LC_ALL=", "LANG=C", "LC_MESSAGES=it_IT.UTF-8"}, "Socket fallita: Operazione non permessa\n"},
        // Looking for a locale that is not there must not change the error being reported.
        {{"LC_ALL=xx_YY.UTF-8"}, "Socket fallita: Operation not permitted\n"},
        {{"LC_ALL=C.UTF-8"}, "Socket fallita: Operation not permitted\n"},
    };
    for (const auto &row : rows) {
        Launch launch;
        launch.inNamespace = false;
        launch.asNobody = true;
        launch.env = row.env;
        launch.env.push_back("LOCPATH=" + path);
        const Outcome outcome = harness::launch(launch);
        std::string env;
        for (const std::string &v : row.env) {
            env += v + " ";
        }
        SCOPED_TRACE(env);
        ASSERT_EQ(outcome.setupError, "");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, row.err);
        EXPECT_EQ(outcome.exitCode, 1);
    }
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
