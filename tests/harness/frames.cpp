// SPDX-License-Identifier: MIT
#include "frames.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <netinet/ip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace harness {
namespace {

void putAddress(std::vector<unsigned char> &bytes, std::initializer_list<unsigned char> address)
{
    for (const unsigned char byte : address) {  // not insert(): g++ 12 warns wrongly on it
        bytes.push_back(byte);
    }
}

// High byte first, so the field is in network order whatever the host's byte order: 0x0800 gives
// 08 00. Bits above the low 16 are dropped.
void putBig16(std::vector<unsigned char> &bytes, unsigned value)
{
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value));
}

// Sets the checksum of the IPv4 header at `header`, `size` bytes long.
void checksum(unsigned char *header, std::size_t size)
{
    // The sum covers this field too, so it must be zero first: from() calls this on a header that
    // already holds a checksum.
    header[offsetof(iphdr, check)] = 0;
    header[offsetof(iphdr, check) + 1] = 0;
    unsigned long sum = 0;
    // Takes the header as big-endian 16-bit words, so `size` must be even; IPv4 headers are
    // multiples of 4 bytes.
    for (std::size_t i = 0; i < size; i += 2) {
        sum += static_cast<unsigned long>(header[i] << 8 | header[i + 1]);
    }
    // Adds the carries back in, repeatedly because a fold can carry again. For ipv4(IPPROTO_TCP)
    // the sum 0x25b65 folds to 0x5b67, and its complement a4 98 is stored.
    while (sum >> 16 != 0) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    header[offsetof(iphdr, check)] = static_cast<unsigned char>(~sum >> 8);
    header[offsetof(iphdr, check) + 1] = static_cast<unsigned char>(~sum);
}

}  // namespace

// Nothing is padded to Ethernet's minimum here: a 40-byte packet gives a 54-byte frame.
Frame ethernet(unsigned etherType, std::vector<unsigned char> payload)
{
    Frame frame;
    putAddress(frame.bytes, {0x02, 0x00, 0x00, 0x00, 0x00, 0x02});
    putAddress(frame.bytes, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    putBig16(frame.bytes, etherType);
    frame.bytes.insert(frame.bytes.end(), payload.begin(), payload.end());
    return frame;
}

Frame addressedTo(LinkAddress destination, Frame frame)
{
    std::copy(destination.begin(), destination.end(), frame.bytes.begin() + offsetof(ethhdr, h_dest));
    return frame;
}

Frame ipv4(unsigned char protocol, unsigned optionWords, std::size_t payloadSize)
{
    // At most 10 option words fit: with 11 the length would be 16 words, which overflows its four
    // bits into the version beside it.
    const std::size_t headerSize = sizeof(iphdr) + std::size_t{4} * optionWords;
    std::vector<unsigned char> packet;
    // Version 4 and the header's length in 32-bit words: 0x45 without options, 0x47 with two words
    // of them.
    packet.push_back(static_cast<unsigned char>(0x40 | (headerSize / 4)));
    packet.push_back(0);  // DSCP, ECN
    putBig16(packet, static_cast<unsigned>(headerSize + payloadSize));
    putBig16(packet, 0x1234);  // identification
    putBig16(packet, 0x4000);  // don't fragment
    packet.push_back(64);      // TTL
    packet.push_back(protocol);
    putBig16(packet, 0);  // checksum, below
    putAddress(packet, {192, 0, 2, 1});
    putAddress(packet, {192, 0, 2, 2});
    packet.resize(headerSize, 0x01);  // options: no-operation
    // Before the payload is added, since an IPv4 checksum covers the header alone, and after the
    // options, which it does cover.
    checksum(packet.data(), headerSize);
    packet.resize(headerSize + payloadSize, 0);
    return ethernet(ETH_P_IP, packet);
}

Frame arp()
{
    std::vector<unsigned char> request;
    putBig16(request, 1);  // Ethernet
    putBig16(request, ETH_P_IP);
    request.push_back(6);
    request.push_back(4);
    putBig16(request, 1);  // request
    putAddress(request, {0x02, 0x00, 0x00, 0x00, 0x00, 0x01});
    putAddress(request, {192, 0, 2, 1});
    // The target's link address, which a request leaves zero because it is what is being asked
    // for.
    putAddress(request, {0, 0, 0, 0, 0, 0});
    putAddress(request, {192, 0, 2, 2});
    return ethernet(ETH_P_ARP, request);
}

Frame ipv6(unsigned char nextHeader)
{
    std::vector<unsigned char> packet{0x60, 0, 0, 0};
    putBig16(packet, 8);  // payload length
    packet.push_back(nextHeader);
    packet.push_back(64);
    putAddress(packet, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    putAddress(packet, {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    // These 8 zero bytes must match the payload length written above.
    packet.resize(packet.size() + 8, 0);
    return ethernet(ETH_P_IPV6, packet);
}

Frame vlanTagged(Frame frame, const std::vector<unsigned> &vids)
{
    std::vector<unsigned char> tags;
    for (const unsigned vid : vids) {
        putBig16(tags, ETH_P_8021Q);
        putBig16(tags, vid);
    }
    // Inserted at offset 12, so the frame's own EtherType ends up behind the tags: vids {5, 7} on
    // IPv4 give 81 00 00 05 81 00 00 07 08 00.
    frame.bytes.insert(frame.bytes.begin() + offsetof(ethhdr, h_proto), tags.begin(), tags.end());
    return frame;
}

Frame resized(Frame frame, std::size_t size)
{
    frame.bytes.resize(size, 0);
    return frame;
}

Frame fullSize(Frame frame)
{
    return resized(std::move(frame), ETH_FRAME_LEN);
}

Frame through(Device device, Frame frame)
{
    frame.device = device;
    return frame;
}

Frame packetOn(Frame frame, int linkType)
{
    // Removes just the 14-byte Ethernet header, so the frame must be at least that long, and any
    // VLAN tags would stay in front of the packet.
    frame.bytes.erase(frame.bytes.begin(), frame.bytes.begin() + ETH_HLEN);
    frame.device = Device::tun;
    frame.linkType = linkType;
    return frame;
}

Frame packetWithInfo(unsigned etherType, std::vector<unsigned char> packet, int linkType)
{
    tun_pi info{};
    // The protocol field is in network order; the flags stay zero from the initialisation.
    info.proto = htons(static_cast<std::uint16_t>(etherType));
    packet.insert(packet.begin(), sizeof info, 0);
    std::memcpy(packet.data(), &info, sizeof info);
    return {.device = Device::tunWithInfo, .bytes = std::move(packet), .linkType = linkType};
}

Frame from(Ipv4Address source, Frame frame)
{
    // Holds only for an untagged IPv4 frame: tags would shift the header and the wrong bytes would
    // be overwritten.
    unsigned char *header = frame.bytes.data() + ETH_HLEN;
    std::copy(source.begin(), source.end(), header + offsetof(iphdr, saddr));
    // The low four bits of the first byte count 32-bit words, so options are summed too: 0x45
    // gives 5 * 4 = 20 bytes.
    checksum(header, std::size_t{4} * (header[0] & 0x0fU));
    return frame;
}

Frame loopbackDatagram(std::size_t size)
{
    // The bytes are the datagram's payload alone, with no headers, so helpers that edit at header
    // offsets, such as from() and vlanTagged(), do not apply to it.
    return {Device::loopback, std::vector<unsigned char>(size, 0x5a)};
}

Frame tunDatagram(std::size_t size)
{
    return {Device::tunSent, std::vector<unsigned char>(size, 0x5a)};
}

std::vector<Frame> exampleMix()
{
    // The counts add up to 1000, the size of a sample, with 600 of them IPv4; 420 of those 600
    // make the 70% TCP. Changing one block shifts the other shares.
    return times(420, {ipv4(IPPROTO_TCP)}) + times(30, {ipv4(IPPROTO_ICMP)}) + times(120, {ipv4(IPPROTO_UDP)}) +
           times(30, {ipv4(IPPROTO_IGMP), ipv4(IPPROTO_GRE)}) + times(100, {arp()}) +
           times(300, {ipv6(IPPROTO_TCP), ethernet(ETH_P_LLDP, std::vector<unsigned char>(46))});
}

std::vector<Frame> times(int count, const std::vector<Frame> &cycle)
{
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Wraps round the cycle, so five frames of {a, b} are a, b, a, b, a. An empty cycle would
        // divide by zero unless `count` is 0.
        frames.push_back(cycle[static_cast<std::size_t>(i) % cycle.size()]);
    }
    return frames;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame> &b)
{
    // `a` is the function's own copy, so appending leaves the caller's vector alone, and adding a
    // sequence to itself works.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace harness
