// SPDX-License-Identifier: MIT
// Runs the built program against frames written into a tap and a tun
// device of a network namespace made for that one run.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

namespace harness {

enum class Device { tap, tun };

struct Frame {
    Device device = Device::tap;
    std::vector<unsigned char> bytes;
};

// What a standard descriptor of the program is. Open: standard input on
// /dev/null, standard output and error on pipes that the harness reads.
// sameAsOut (standard error only): the pipe of standard output.
enum class Stream { open, closed, devFull, sameAsOut };

struct Launch {
    std::vector<std::string> args;  // command-line arguments after the program's name
    std::vector<std::string> env;   // NAME=value, over LC_ALL=C and the test's own environment
    std::vector<Frame> frames;      // written once the program is ready, in order
    std::string program;            // empty: the program under test
    std::string preload;            // a library for LD_PRELOAD, staged where the loader can take it
    bool inNamespace = true;        // false: run where the test runs, and send nothing
    bool asNobody = false;          // as uid and gid 65534 without capabilities (when run by root)
    Stream in = Stream::open;
    Stream out = Stream::open;
    Stream err = Stream::open;
    bool readerLeavesAfterReady = false;  // stop reading standard output after the waiting line; SIGPIPE ignored
    int burstWhileStopped = 0;            // the first frames, written all at once while the program is stopped
    int descriptorLimit = 0;              // RLIMIT_NOFILE of the program; 0: the harness's own
};

struct Outcome {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 when the program did not exit by itself
    bool timedOut = false;
    std::chrono::milliseconds ran{0};         // from start to exit
    bool socketOnStandardDescriptor = false;  // seen on descriptor 0, 1 or 2 while the program waited for frames
    std::string noNamespace;                  // why no namespace with its devices could be made, else empty
    std::string setupError;                   // what else went wrong in the harness, else empty

    // Every field, for handing the outcome from the harness's child to the test.
    auto fields()
    {
        return std::tie(out, err, exitCode, timedOut, ran, socketOnStandardDescriptor, noNamespace, setupError);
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

// True where a skip must count as a failure.
bool underCi();

// Ethernet II frame from 02:00:00:00:00:01 to 02:00:00:00:00:02.
Frame ethernet(unsigned etherType, std::vector<unsigned char> payload);
// IPv4 from 192.0.2.1 to 192.0.2.2 with optionWords 32-bit words of options.
Frame ipv4(unsigned char protocol, unsigned optionWords = 0, std::size_t payloadSize = 20);
Frame arp();
Frame ipv6(unsigned char nextHeader);
// `frame` with 802.1Q tags carrying `vids` in front of its EtherType, outermost first.
Frame vlanTagged(Frame frame, const std::vector<unsigned> &vids);
// `frame` cut, or padded with zero bytes, to `size` bytes.
Frame resized(Frame frame, std::size_t size);
// An IPv4 packet from 8.0.2.1, cut to `size` bytes, for the tun device, which adds no link-level header.
Frame tunPacket(std::size_t size);

// `count` frames, taking those of `cycle` in turn.
std::vector<Frame> times(int count, const std::vector<Frame> &cycle);
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame> &b);

// The shares of one report, in percent.
struct Shares {
    int ip = 0, tcp = 0, icmp = 0, udp = 0, otherIp = 0, arp = 0, other = 0;
};
// The report of a run of 1000 frames with these shares.
std::string expectedReport(const Shares &shares);
// The program's whole standard output for such a run: the waiting line, then the report.
std::string expectedOutput(const Shares &shares);

constexpr const char *waitingLine = "Attendo i pacchetti...\n";

// What "at once" means for a run that fails before it takes a frame.
constexpr std::chrono::milliseconds atOnce{2000};

}  // namespace harness

// Inside a test body: skips for `why`, or fails where a skip must count as a failure.
#define SKIP_OR_FAIL_UNDER_CI(why)                  \
    do {                                            \
        if (harness::underCi()) {                   \
            FAIL() << "needed under CI: " << (why); \
        }                                           \
        GTEST_SKIP() << (why);                      \
    } while (0)

// Inside a test body: skips, or under CI fails, when no namespace could be made.
#define REQUIRE_NAMESPACE(outcome)                                                   \
    do {                                                                             \
        if (!(outcome).noNamespace.empty()) {                                        \
            SKIP_OR_FAIL_UNDER_CI("no network namespace: " + (outcome).noNamespace); \
        }                                                                            \
        ASSERT_EQ((outcome).setupError, "");                                         \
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
