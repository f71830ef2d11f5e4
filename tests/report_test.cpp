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
#include "table.h"

namespace {

using namespace harness;
using table::PrintTo;

struct Case {
    std::string name;
    std::function<std::vector<Frame>()> frames;
    Shares expected;
    std::vector<std::string> args = {};
    std::vector<std::string> faults = {};  // settings for the preloaded fault library; none: nothing preloaded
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
     {.ip = 60, .tcp = 70, .icmp = 5, .udp = 20, .otherIp = 5, .arp = 10, .other = 30}},
    {"MixInterleaved",
     [] {
         return times(600, {tcp, ipv6(IPPROTO_UDP), tcp, tcp, arp(), ipv4(IPPROTO_UDP), tcp, ipv6(IPPROTO_ICMPV6), tcp,
                            ethernet(0x88cc, std::vector<unsigned char>(46))}) +
                times(400, {tcp, ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP), ipv4(IPPROTO_GRE)});
     },
     {.ip = 76, .tcp = 52, .icmp = 13, .udp = 21, .otherIp = 13, .arp = 6, .other = 18}},
    {"ArgumentsChangeNothing",
     [] { return times(600, {tcp}) + times(400, {arp()}); },
     {.ip = 60, .tcp = 100, .arp = 40},
     {"-c", "10", "--help", "eth0"}},
    {"SharesAreCutTowardZero",
     [] {
         return times(333, {tcp, ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP)}) + times(667, {arp()});
     },
     {.ip = 33, .tcp = 33, .icmp = 33, .udp = 33, .arp = 66}},
    {"AllTcp", [] { return times(1000, {tcp}); }, {.ip = 100, .tcp = 100}},
    {"NoIpv4GivesZeroProtocolShares", [] { return times(1000, {arp()}); }, {.arp = 100}},
    {"Ipv4EtherTypeInWrongByteOrder",
     [] {
         Frame swapped = tcp;
         swapped.bytes[12] = 0x00;
         swapped.bytes[13] = 0x08;
         return times(1000, {swapped});
     },
     {.other = 100}},
    {"Ipv6IsOther", [] { return times(1000, {ipv6(IPPROTO_TCP)}); }, {.other = 100}},
    // The kernel takes the outer tag off; the inner one stays in the frame.
    {"DoubleTaggedIpv4IsOther",
     [] {
         return times(1000, {vlanTagged(tcp, {100, 200})});
     },
     {.other = 100}},
    {"SingleTaggedIpv4CountsByWhatItCarries",
     [] { return times(1000, {vlanTagged(ipv4(IPPROTO_UDP), {100})}); },
     {.ip = 100, .udp = 100}},
    {"Ipv4OptionsDoNotMoveTheProtocol",
     [] {
         return times(1000, {ipv4(IPPROTO_UDP, 1), ipv4(IPPROTO_UDP, 10), ipv4(IPPROTO_ICMP, 3, 0)});
     },
     {.ip = 100, .icmp = 33, .udp = 66}},
    {"JumboFrameCountsOnce",
     [] {
         return times(1000, {ipv4(IPPROTO_UDP, 0, 9000 - 34), arp()});
     },
     {.ip = 50, .udp = 100, .arp = 50}},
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
     {.ip = 100, .tcp = 40, .udp = 20, .otherIp = 40}},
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
     {.ip = 50, .tcp = 100, .other = 50}},
    // Without the kernel's drop count there is nothing to say about drops, and nothing is lost.
    {"StatisticsThatCannotBeReadChangeNothing",
     [] {
         return times(1000, {tcp, arp()});
     },
     {.ip = 50, .tcp = 100, .arp = 50},
     {},
     {"FAIL_PACKET_STATISTICS=1"}},
    // One frame more would show in the TCP share.
    {"TakesExactlyTheFirstThousand",
     [] { return times(990, {tcp}) + times(10, {arp()}) + times(500, {ipv4(IPPROTO_UDP)}); },
     {.ip = 99, .tcp = 100, .arp = 1}},
};

class Report : public testing::TestWithParam<Case> {};

TEST_P(Report, MatchesTheFrames)
{
    const Case &c = GetParam();
    Launch launch;
    launch.args = c.args;
    launch.frames = c.frames();
    if (!c.faults.empty()) {
        launch.preload = FAULTS_LIB;
        launch.env = c.faults;
    }
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_REPORT(outcome, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Frames, Report, testing::ValuesIn(cases), table::RowName());

// Stopped while a burst of ARP frames comes that the socket's queue cannot hold;
// TCP frames come calmly once it runs again, enough for 1000 whatever the queue
// kept. The ARP frames in the report are the burst less what the kernel says it
// dropped, and the drops line comes before the report.
struct DropsRow {
    std::string name;
    Stream err;
};

class Drops : public testing::TestWithParam<DropsRow> {};

TEST_P(Drops, AreTheBurstLessWhatTheQueueKept)
{
    const DropsRow &row = GetParam();
    Launch launch;
    launch.err = row.err;
    launch.frames = times(burst, {arp()}) + times(1000, {tcp});
    launch.burstWhileStopped = burst;
    const Outcome outcome = harness::launch(launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0);

    const bool onePipe = row.err == Stream::sameAsOut;
    std::smatch found;
    const std::string &said = onePipe ? outcome.out : outcome.err;
    ASSERT_TRUE(std::regex_search(said, found, std::regex("Trame scartate dal kernel durante la cattura: ([0-9]+)\n")))
        << said;
    const int dropped = std::stoi(found[1]);
    const int kept = burst - dropped;
    ASSERT_GT(dropped, 0);
    ASSERT_GT(kept, 0) << dropped << " dropped of a burst of " << burst;
    ASSERT_LT(kept, 1000) << "the queue kept the whole sample; the burst is too small";
    const Shares shares{.ip = (1000 - kept) * 100 / 1000, .tcp = 100, .arp = kept * 100 / 1000};
    if (onePipe) {
        EXPECT_EQ(outcome.out, waitingLine + found.str() + expectedReport(shares));
        EXPECT_EQ(outcome.err, "");
    } else {
        EXPECT_EQ(outcome.out, expectedOutput(shares));
        EXPECT_EQ(outcome.err, found.str());
    }
}

const DropsRow dropsRows[] = {
    {"OwnPipes", Stream::open},
    {"OnePipe", Stream::sameAsOut},
};

INSTANTIATE_TEST_SUITE_P(Burst, Drops, testing::ValuesIn(dropsRows), table::RowName());

}  // namespace
