// SPDX-License-Identifier: MIT
// The whole report for 1000 real frames, compared byte for byte.

#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "assertions.h"
#include "faults.h"
#include "harness.h"
#include "skips.h"
#include "table.h"

namespace {

using namespace harness;
using table::PrintTo;

Frame tcp()
{
    return ipv4(IPPROTO_TCP);
}

Launch sending(std::vector<Frame> frames)
{
    return {.frames = std::move(frames)};
}

// Frames must reach this far to hold the IPv4 protocol byte.
constexpr std::size_t ipProtocolEnd = ETH_HLEN + offsetof(iphdr, protocol) + 1;

// A frame this far over the 1500 bytes a receive takes.
constexpr std::size_t jumboFrameSize = 9000;
constexpr std::size_t jumboPayload = jumboFrameSize - ETH_HLEN - sizeof(iphdr);

// `frame` with the two bytes of its EtherType swapped.
Frame etherTypeSwapped(Frame frame)
{
    std::swap(frame.bytes[offsetof(ethhdr, h_proto)], frame.bytes[offsetof(ethhdr, h_proto) + 1]);
    return frame;
}

// Frames too short for the protocol byte, each right after a TCP frame that left
// one in the buffer, then UDP frames just long enough to hold their own.
std::vector<Frame> shortIpv4AfterTcp()
{
    std::vector<Frame> cycle;
    for (std::size_t size = ETH_HLEN; size < ipProtocolEnd; ++size) {
        cycle.push_back(tcp());
        cycle.push_back(resized(tcp(), size));
    }
    return cycle + times(5, {resized(ipv4(IPPROTO_UDP), ipProtocolEnd)});
}

// On a tun, UDP packets of 1 to 10 bytes, each right after a TCP packet.
std::vector<Frame> shortTunPacketsAfterTcp()
{
    std::vector<Frame> cycle;
    for (std::size_t size = 1; size <= offsetof(iphdr, protocol) + 1; ++size) {
        cycle.push_back(packetOn(tcp()));
        cycle.push_back(resized(packetOn(from({8, 0, 2, 1}, ipv4(IPPROTO_UDP))), size));
    }
    return cycle;
}

// The packet of `frame` on a link of each type that carries it with no header before it.
std::vector<Frame> onEveryRawIpLink(const Frame &frame)
{
    std::vector<Frame> cycle;
    for (const int type :
         {ARPHRD_NONE, ARPHRD_RAWIP, ARPHRD_PPP, ARPHRD_TUNNEL, ARPHRD_TUNNEL6, ARPHRD_SIT, ARPHRD_IPGRE}) {
        cycle.push_back(packetOn(frame, type));
    }
    return cycle;
}

// An IPv4 UDP packet on a link of `linkType` whose every byte from the TTL on
// is UDP's number, so that reading a protocol at any place there gives UDP.
Frame udpThroughout(int linkType)
{
    Frame frame = packetOn(ipv4(IPPROTO_UDP), linkType);
    std::fill(frame.bytes.begin() + offsetof(iphdr, ttl), frame.bytes.end(), IPPROTO_UDP);
    return frame;
}

// An IPv6 packet that a GRE-over-IPv6 link delivers with its outer header
// kept, which the kernel names IPv4: what it carries is not known. Its byte 9,
// where an IPv4 packet has its protocol, reads as TCP.
Frame ipv4InOuterIpv6()
{
    Frame frame = packetOn(ipv6(IPPROTO_GRE));
    frame.bytes[offsetof(iphdr, protocol)] = IPPROTO_TCP;
    return packetWithInfo(ETH_P_IP, frame.bytes, ARPHRD_IP6GRE);
}

std::vector<table::Row<Shares>> reportRows()
{
    return {
        {"Mix",
         sending(exampleMix()),
         {.ip = 60, .tcp = 70, .icmp = 5, .udp = 20, .otherIp = 5, .arp = 10, .other = 30}},
        {"MixInterleaved",
         sending(times(600, {tcp(), ipv6(IPPROTO_UDP), tcp(), tcp(), arp(), ipv4(IPPROTO_UDP), tcp(),
                             ipv6(IPPROTO_ICMPV6), tcp(), ethernet(ETH_P_LLDP, std::vector<unsigned char>(46))}) +
                 times(400, {tcp(), ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP), ipv4(IPPROTO_GRE)})),
         {.ip = 76, .tcp = 52, .icmp = 13, .udp = 21, .otherIp = 13, .arp = 6, .other = 18}},
        // Sent by the host, out of the tap, and received on it alike.
        {"FramesTheHostSendsCount",
         sending(times(sampleSize,
                       {tcp(), through(Device::tapSent, arp()), through(Device::tapSent, ipv4(IPPROTO_UDP)), arp()})),
         {.ip = 50, .tcp = 50, .udp = 50, .arp = 50}},
        // Frames to a group, as every ARP request is, received and sent alike.
        {"GroupAddressedFramesCount",
         sending(
             times(sampleSize, {addressedTo(broadcastAddress, arp()), addressedTo(multicastAddress, ipv4(IPPROTO_UDP)),
                                through(Device::tapSent, addressedTo(broadcastAddress, arp())),
                                through(Device::tapSent, addressedTo(multicastAddress, tcp()))})),
         {.ip = 50, .tcp = 50, .udp = 50, .arp = 50}},
        // On lo a datagram is one frame sent and the same frame received.
        {"LoopbackFramesCountTwice",
         sending(times(250, {loopbackDatagram()}) + times(500, {arp()})),
         {.ip = 50, .udp = 100, .arp = 50}},
        {"ArgumentsChangeNothing",
         Launch{.args = {"-c", "10", "--help", "eth0"}, .frames = times(600, {tcp()}) + times(400, {arp()})},
         {.ip = 60, .tcp = 100, .arp = 40}},
        {"SharesAreCutTowardZero",
         sending(times(333, {tcp(), ipv4(IPPROTO_ICMP), ipv4(IPPROTO_UDP)}) + times(667, {arp()})),
         {.ip = 33, .tcp = 33, .icmp = 33, .udp = 33, .arp = 66}},
        {"AllTcp", sending(times(sampleSize, {tcp()})), {.ip = 100, .tcp = 100}},
        {"NoIpv4GivesZeroProtocolShares", sending(times(sampleSize, {arp()})), {.arp = 100}},
        {"Ipv4EtherTypeInWrongByteOrder", sending(times(sampleSize, {etherTypeSwapped(tcp())})), {.other = 100}},
        {"Ipv6IsOther", sending(times(sampleSize, {ipv6(IPPROTO_TCP)})), {.other = 100}},
        // The kernel takes the outer tag off; the inner one stays in the frame.
        {"DoubleTaggedIpv4IsOther", sending(times(sampleSize, {vlanTagged(tcp(), {100, 200})})), {.other = 100}},
        {"SingleTaggedIpv4CountsByWhatItCarries",
         sending(times(sampleSize, {vlanTagged(ipv4(IPPROTO_UDP), {100})})),
         {.ip = 100, .udp = 100}},
        {"Ipv4OptionsDoNotMoveTheProtocol",
         sending(times(sampleSize, {ipv4(IPPROTO_UDP, 1), ipv4(IPPROTO_UDP, 10), ipv4(IPPROTO_ICMP, 3, 0)})),
         {.ip = 100, .icmp = 33, .udp = 66}},
        {"JumboFrameCountsOnce",
         sending(times(sampleSize, {ipv4(IPPROTO_UDP, 0, jumboPayload), arp()})),
         {.ip = 50, .udp = 100, .arp = 50}},
        // Frames too short for the protocol byte, right after TCP frames left one in the
        // buffer; from 24 bytes on the frame's own protocol byte counts.
        {"ShortIpv4AfterTcp",
         sending(times(sampleSize, shortIpv4AfterTcp())),
         {.ip = 100, .tcp = 40, .udp = 20, .otherIp = 40}},
        // Packets on links without a link header (tun devices, as VPNs use) count by
        // what they carry, whatever their source addresses hold where an Ethernet
        // header has its EtherType: 8.0 (IPv4) and 8.6 (ARP).
        {"TunPacketsCountByWhatTheyCarry",
         sending(
             times(sampleSize, {packetOn(from({8, 0, 2, 1}, tcp())), packetOn(from({8, 6, 2, 1}, ipv4(IPPROTO_UDP))),
                                packetOn(ipv4(IPPROTO_ICMP)), packetOn(ipv6(IPPROTO_TCP))})),
         {.ip = 75, .tcp = 33, .icmp = 33, .udp = 33, .other = 25}},
        {"TunPacketsTheHostSendsCount",
         sending(times(sampleSize, {tunDatagram(), packetOn(from({8, 6, 2, 1}, tcp()))})),
         {.ip = 100, .tcp = 50, .udp = 50}},
        {"TunPacketsBesideTapFrames",
         sending(times(sampleSize, {tcp(), packetOn(from({8, 6, 2, 1}, tcp())), arp(),
                                    packetOn(from({8, 0, 2, 1}, ipv4(IPPROTO_ICMP)))})),
         {.ip = 75, .tcp = 66, .icmp = 33, .arp = 25}},
        // Too short for the protocol byte, right after a TCP packet left one in the
        // buffer; from 10 bytes on the packet's own protocol byte counts. Those under
        // 14 bytes are too short for an EtherType too.
        {"ShortTunPacketsAfterTcp",
         sending(times(sampleSize, shortTunPacketsAfterTcp())),
         {.ip = 100, .tcp = 50, .udp = 5, .otherIp = 45}},
        // Every link type that carries the packet with no header before it: raw IP,
        // PPP, IP-in-IP, IPv6 tunnels, SIT, and GRE where it names no outer source.
        {"RawIpLinksOfEveryType",
         sending(times(sampleSize, onEveryRawIpLink(from({8, 6, 2, 1}, ipv4(IPPROTO_UDP))))),
         {.ip = 100, .udp = 100}},
        // GRE over IPv6 names no source either way: a packet at the frame's start
        // counts by what it carries, one behind an outer IPv6 header by the kernel's protocol.
        {"Ip6GreCountsWhatItCarries",
         sending(times(sampleSize, {packetOn(tcp(), ARPHRD_IP6GRE), packetOn(ipv4(IPPROTO_ICMP), ARPHRD_IP6GRE),
                                    packetOn(ipv4(IPPROTO_UDP), ARPHRD_IP6GRE), ipv4InOuterIpv6()})),
         {.ip = 100, .tcp = 25, .icmp = 25, .udp = 25, .otherIp = 25}},
        // A link header of another kind: counted by the protocol the kernel found,
        // never read at any place.
        {"OtherLinkHeadersCountByTheKernelsProtocol",
         sending(times(sampleSize, {udpThroughout(ARPHRD_INFINIBAND), udpThroughout(ARPHRD_IEEE80211_RADIOTAP),
                                    packetOn(ipv6(IPPROTO_UDP), ARPHRD_CAN)})),
         {.ip = 66, .otherIp = 100, .other = 33}},
        // Without the kernel's drop count there is nothing to say about drops, and nothing is lost.
        {"StatisticsThatCannotBeReadChangeNothing",
         Launch{.faults = {{fault::packetStatisticsFail}}, .frames = times(sampleSize, {tcp(), arp()})},
         {.ip = 50, .tcp = 100, .arp = 50}},
        // The whole sample, in frames of full size, comes while the program is stopped:
        // its queue holds it all.
        {"BurstOfAWholeSampleWhileStopped",
         Launch{.burst = times(sampleSize, {fullSize(arp()), fullSize(tcp())})},
         {.ip = 50, .tcp = 100, .arp = 50}},
        // One frame more would show in the TCP share.
        {"TakesExactlyTheFirstThousand",
         sending(times(990, {tcp()}) + times(10, {arp()}) + times(500, {ipv4(IPPROTO_UDP)})),
         {.ip = 99, .tcp = 100, .arp = 1}},
    };
}

class Report : public testing::TestWithParam<table::Row<Shares>> {};

TEST_P(Report, MatchesTheFrames)
{
    const Outcome outcome = launch(GetParam().launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_TRUE(reportIs(outcome, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Frames, Report, testing::ValuesIn(reportRows()), table::RowName());

// More frames than a socket's default queue can hold: the kernel charges each
// queued frame well over minChargePerFrame bytes, whatever its length.
int overflowingBurst()
{
    constexpr long usualQueueBytes = 212992;  // net.core.rmem_default on most hosts
    constexpr long minChargePerFrame = 256;
    constexpr long minBurst = 2L * sampleSize;
    long queueBytes = usualQueueBytes;
    std::ifstream("/proc/sys/net/core/rmem_default") >> queueBytes;
    return static_cast<int>(std::max(minBurst, queueBytes / minChargePerFrame * 2));
}

// Stopped while a burst of ARP frames comes that the socket's queue, kept at its
// default size, cannot hold (or the burst up to the first frame it drops); TCP
// frames come calmly once it runs again, enough for a sample whatever the queue kept.
Launch burstOfArp(Stream out, Stream err, bool endAtFirstDrop = false)
{
    return {.faults = {{fault::receiveQueueRefused}},
            .burst = times(overflowingBurst(), {arp()}),
            .burstEndsAtFirstDrop = endAtFirstDrop,
            .frames = times(sampleSize, {tcp()}),
            .out = out,
            .err = err};
}

std::vector<table::Row<>> dropsRows()
{
    return {
        {"OwnPipes", burstOfArp(Stream::pipe, Stream::pipe)},
        {"OnePipe", burstOfArp(Stream::pipe, Stream::sameAsOut)},
        {"OneFrame", burstOfArp(Stream::pipe, Stream::pipe, true)},
        // Line-buffered there, so the report would show before a drops line written after it.
        {"OnTerminal", burstOfArp(Stream::terminal, Stream::sameAsOut)},
    };
}

class Drops : public testing::TestWithParam<table::Row<>> {};

// The ARP frames in the report are the burst less what the kernel says it
// dropped, and the drops line comes before the report.
TEST_P(Drops, AreTheBurstLessWhatTheQueueKept)
{
    const Launch &run = GetParam().launch;
    const Outcome outcome = launch(run);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.exitCode, 0);

    const bool oneStream = run.err == Stream::sameAsOut;
    const std::string &said = oneStream ? outcome.out : outcome.err;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(said, found, std::regex(std::string(dropsLead) + "([0-9]+)\n"))) << said;
    const int dropped = std::stoi(found[1]);
    const int kept = outcome.burstFramesWritten - dropped;
    if (run.burstEndsAtFirstDrop) {
        EXPECT_EQ(dropped, 1);
    }
    ASSERT_GT(dropped, 0);
    ASSERT_GT(kept, 0) << dropped << " dropped of a burst of " << outcome.burstFramesWritten;
    ASSERT_LT(kept, sampleSize) << "the queue kept the whole sample; the burst is too small";
    const Shares shares{.ip = (sampleSize - kept) * 100 / sampleSize, .tcp = 100, .arp = kept * 100 / sampleSize};
    // A terminal shows the count there too, until the drops line takes its place.
    const std::string out = run.out == Stream::terminal ? screen(outcome.out) : outcome.out;
    if (oneStream) {
        EXPECT_EQ(out, waitingLine + found.str() + expectedReport(shares));
        EXPECT_EQ(outcome.err, "");
    } else {
        EXPECT_EQ(outcome.out, expectedOutput(shares));
        EXPECT_EQ(outcome.err, found.str());
    }
}

INSTANTIATE_TEST_SUITE_P(Burst, Drops, testing::ValuesIn(dropsRows()), table::RowName());

}  // namespace
