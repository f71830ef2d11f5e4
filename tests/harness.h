// SPDX-License-Identifier: MIT
// Runs the built program against frames sent into a network namespace made
// for that one run, and hands back everything it did.
#pragma once

#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "expected.h"
#include "frames.h"

namespace harness {

// What a standard descriptor of the program is. Open: standard input on
// /dev/null, standard output and error on pipes that the harness reads.
// terminal (standard output only): a pseudo-terminal that the harness reads.
// sameAsOut (standard error only): whatever standard output is.
enum class Stream { open, closed, devFull, terminal, sameAsOut };

struct Launch {
    std::vector<std::string> args = {};    // command-line arguments after the program's name
    std::vector<std::string> env = {};     // NAME=value, over LC_ALL=C and the test's environment less its locale
    std::vector<std::string> faults = {};  // settings of the preloaded fault library; none: nothing preloaded
    std::vector<Frame> frames = {};        // sent once the program is ready, in order
    std::string program = {};              // empty: the program under test
    bool inNamespace = true;               // false: run where the test runs; no frame can be sent there
    bool asNobody = false;                 // as uid and gid 65534 without capabilities (when run by root)
    Stream in = Stream::open;
    Stream out = Stream::open;
    Stream err = Stream::open;
    bool readerLeavesAfterReady = false;  // the harness stops reading standard output after the waiting line
    bool sigpipeIgnored = false;          // SIGPIPE ignored from the start; else every signal at its default
    int burstWhileStopped = 0;            // the first frames, written all at once while the program is stopped
    bool burstEndsAtFirstDrop = false;    // the burst ends with the first frame that the socket's queue drops
    int signalAfterFrames = 0;            // sent once the program has taken every frame; 0: none
    int descriptorLimit = 0;              // RLIMIT_NOFILE of the program; 0: the harness's own
};

struct Outcome {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when the program did not exit by itself
    int signal = 0;     // the signal that ended it, else 0
    bool timedOut = false;
    std::chrono::milliseconds ran{0};         // from start to exit
    bool socketOnStandardDescriptor = false;  // seen on descriptor 0, 1 or 2 while the program waited for frames
    int burstWritten = 0;                     // frames of the burst that were written
    std::string noNamespace;                  // why no namespace with its devices could be made, else empty
    std::string setupError;                   // what else went wrong in the harness, else empty

    // Every field, for handing the outcome from the harness's child to the test.
    auto fields()
    {
        return std::tie(out, err, exitCode, signal, timedOut, ran, socketOnStandardDescriptor, burstWritten,
                        noNamespace, setupError);
    }
};

// Runs the program once; a program still running after a few seconds is killed.
Outcome launch(const Launch &launch);

// The program under test: $CONTAPACCHETTI_BIN, else the one built beside the tests.
std::string programPath();

// A private directory under /tmp that uid 65534 may enter but not list, with
// no blank in its path (LD_PRELOAD splits at blanks); removed with the object.
class Staging {
public:
    Staging();
    ~Staging();
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    // Copies `file` in, readable and executable by all; empty on failure.
    std::string copy(const std::string &file);
    const std::string &path() const { return dir; }

private:
    std::string dir;
};

// True where a skip must count as a failure: CONTAPACCHETTI_NO_SKIP=1.
bool skipsFail();

// Under CTest, writes why the running test skips where CTest's console shows it after the tests.
void noteSkip(const std::string &why);

// What "at once" means for a run that fails before it takes a frame, or ends by a signal.
constexpr std::chrono::milliseconds atOnce{2000};

}  // namespace harness

// Inside a test body: skips for `why`, or fails where a skip must count as a failure.
#define SKIP_OR_FAIL(why)                                                      \
    do {                                                                       \
        if (harness::skipsFail()) {                                            \
            FAIL() << "CONTAPACCHETTI_NO_SKIP=1, so this must run: " << (why); \
        }                                                                      \
        harness::noteSkip(why);                                                \
        GTEST_SKIP() << (why);                                                 \
    } while (0)

// Inside a test body: skips, or fails where skips fail, when no namespace could be made.
#define REQUIRE_NAMESPACE(outcome)                                          \
    do {                                                                    \
        if (!(outcome).noNamespace.empty()) {                               \
            SKIP_OR_FAIL("no network namespace: " + (outcome).noNamespace); \
        }                                                                   \
        ASSERT_EQ((outcome).setupError, "");                                \
    } while (0)

// Inside a test body: the run ended by itself with status 0, the report of
// `shares` on standard output and nothing on standard error.
#define EXPECT_REPORT(outcome, shares)                             \
    do {                                                           \
        EXPECT_FALSE((outcome).timedOut);                          \
        EXPECT_EQ((outcome).out, harness::expectedOutput(shares)); \
        EXPECT_EQ((outcome).err, "");                              \
        EXPECT_EQ((outcome).exitCode, 0);                          \
    } while (0)

// Inside a test body: the run ended by itself with status 1 and wrote
// exactly `expectedOut` and `expectedErr`.
#define EXPECT_FAILED_RUN(outcome, expectedOut, expectedErr) \
    do {                                                     \
        EXPECT_FALSE((outcome).timedOut);                    \
        EXPECT_EQ((outcome).out, expectedOut);               \
        EXPECT_EQ((outcome).err, expectedErr);               \
        EXPECT_EQ((outcome).exitCode, 1);                    \
    } while (0)
