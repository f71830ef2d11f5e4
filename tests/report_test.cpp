// SPDX-License-Identifier: MIT
// The whole report for 1000 real frames, compared byte for byte.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using namespace harness;

struct Case {
    std::string name;
    std::function<std::vector<Frame>()> frames;
    Shares expected;  // ip, tcp, icmp, udp, other ip, arp, other
    std::vector<std::string> args = {};
    int burstWhileStopped = 0;  // see Launch; the run must then say that the kernel dropped frames
};

const Frame tcp = ipv4(IPPROTO_TCP);

// More frames than a socket's default queue can hold: the kernel charges each
// queued frame well over 256 bytes, whatever its length.
int overflowingBurst()
{
    long queueBytes = 212992;
    std::ifstream("/proc/sys/net/core/rmem_default") >> queueBytes;
    return static_cast<int>(std::max(2000L, queueBytes / 256 * 2));
}

const int burst = overflowingBurst();

const Case cases[] = {
    {"Mix",
     [] {
         return times(420, {tcp}) + times(30, {ipv4(IPPROTO_ICMP)}) + times(120, {ipv4(IPPROTO_UDP)}) +
                times(30, {ipv4(IPPROTO_IGMP), ipv4(IPPROTO_GRE)}) + times(100, {arp()}) +
                times(300, {ipv6(IPPROTO_TCP), ethernet(0x88cc, std::vector<unsigned char>(46))});
     },
     {60, 70, 5, 20, 5, 10, 30}},
    {"MixInterleaved",
     [] {
         return times(600, {tcp, ipv6(IPPROTO_UDP), tcp, tcp, arp(), ipv4(IPPROTO_UDP), tcp, ipv6(IPPROTO_ICMPV6), tcp,
                            ethernet(0x88cc, std::vector<unsigned char>(46))}) +
                times(400, {tcp, ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP), ipv4(IPPROTO_GRE)});
     },
     {76, 52, 13, 21, 13, 6, 18}},
    {"ArgumentsChangeNothing",
     [] { return times(600, {tcp}) + times(400, {arp()}); },
     {60, 100, 0, 0, 0, 40, 0},
     {"-c", "10", "--help", "eth0"}},
    {"SharesAreCutTowardZero",
     [] {
         return times(333, {tcp, ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP)}) + times(667, {arp()});
     },
     {33, 33, 33, 33, 0, 66, 0}},
    {"AllTcp", [] { return times(1000, {tcp}); }, {100, 100, 0, 0, 0, 0, 0}},
    {"NoIpv4GivesZeroProtocolShares", [] { return times(1000, {arp()}); }, {0, 0, 0, 0, 0, 100, 0}},
    {"Ipv4EtherTypeInWrongByteOrder",
     [] {
         Frame swapped = tcp;
         swapped.bytes[12] = 0x00;
         swapped.bytes[13] = 0x08;
         return times(1000, {swapped});
     },
     {0, 0, 0, 0, 0, 0, 100}},
    {"Ipv6IsOther", [] { return times(1000, {ipv6(IPPROTO_TCP)}); }, {0, 0, 0, 0, 0, 0, 100}},
    // The kernel takes the outer tag off; the inner one stays in the frame.
    {"DoubleTaggedIpv4IsOther",
     [] {
         return times(1000, {vlanTagged(tcp, {100, 200})});
     },
     {0, 0, 0, 0, 0, 0, 100}},
    {"SingleTaggedIpv4CountsByWhatItCarries",
     [] { return times(1000, {vlanTagged(ipv4(IPPROTO_UDP), {100})}); },
     {100, 0, 0, 100, 0, 0, 0}},
    {"Ipv4OptionsDoNotMoveTheProtocol",
     [] {
         return times(1000, {ipv4(IPPROTO_UDP, 1), ipv4(IPPROTO_UDP, 10), ipv4(IPPROTO_ICMP, 3, 0)});
     },
     {100, 0, 33, 66, 0, 0, 0}},
    {"JumboFrameCountsOnce",
     [] {
         return times(1000, {ipv4(IPPROTO_UDP, 0, 9000 - 34), arp()});
     },
     {50, 0, 0, 100, 0, 50, 0}},
    // Frames too short for the protocol byte, right after TCP frames left one in the
    // buffer; from 24 bytes on the frame's own protocol byte counts.
    {"ShortIpv4AfterTcp",
     [] {
         std::vector<Frame> cycle;
         for (std::size_t size = 14; size < 24; ++size) {
             cycle.push_back(tcp);
             cycle.push_back(resized(tcp, size));
         }
         return times(1000, cycle + times(5, {resized(ipv4(IPPROTO_UDP), 24)}));
     },
     {100, 40, 0, 20, 40, 0, 0}},
    // Too short for an EtherType, right after IPv4 frames left one in the buffer.
    {"UnderFourteenBytesIsOther",
     [] {
         std::vector<Frame> cycle;
         for (std::size_t size = 1; size < 14; ++size) {
             cycle.push_back(tcp);
             cycle.push_back(tunPacket(size));
         }
         return times(1000, cycle);
     },
     {50, 100, 0, 0, 0, 0, 50}},
    // One frame more would show in the TCP share.
    {"TakesExactlyTheFirstThousand",
     [] { return times(990, {tcp}) + times(10, {arp()}) + times(500, {ipv4(IPPROTO_UDP)}); },
     {99, 100, 0, 0, 0, 1, 0}},
    // Stopped while a burst comes that the socket's queue cannot hold; the rest come
    // calmly once it runs again, enough for 1000 whatever the queue kept.
    {"DropsWhileStoppedAreReported", [] { return times(burst + 1000, {tcp}); }, {100, 100, 0, 0, 0, 0, 0}, {}, burst},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class Report : public testing::TestWithParam<Case> {};

TEST_P(Report, MatchesTheFrames)
{
    const Case &c = GetParam();
    Launch launch;
    launch.args = c.args;
    launch.frames = c.frames();
    launch.burstWhileStopped = c.burstWhileStopped;
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut) << "still waiting; output so far:\n" << outcome.out;
    EXPECT_EQ(outcome.out, expectedOutput(c.expected));
    if (c.burstWhileStopped > 0) {
        EXPECT_TRUE(
            std::regex_match(outcome.err, std::regex("Trame scartate dal kernel durante la cattura: [1-9][0-9]*\n")))
            << outcome.err;
    } else {
        EXPECT_EQ(outcome.err, "");
    }
    EXPECT_EQ(outcome.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, Report, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
