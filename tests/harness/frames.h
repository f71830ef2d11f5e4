// SPDX-License-Identifier: MIT
// Frames for the tests: Ethernet II with IPv4, ARP, IPv6 or any EtherType,
// VLAN tags, packets for tun devices of any link type, and sequences of them.
#pragma once

#include <linux/if_ether.h>
#include <net/if_arp.h>

#include <array>
#include <cstddef>
#include <vector>

// GRE over IPv6: <linux/if_arp.h> names it, but clashes with <net/if.h>, which the harness needs.
#ifndef ARPHRD_IP6GRE
#define ARPHRD_IP6GRE 823
#endif

namespace harness {

// How a frame reaches the program's socket.
enum class Device {
    tap,          // written into the tap device: a frame the host receives
    tun,          // written into a tun device of the frame's link type, which adds no link-level header
    tapSent,      // sent out of the tap through a packet socket: a frame the host sends
    loopback,     // its IPv4 payload sent as a UDP datagram to 127.0.0.1: seen twice on lo, sent and received
    tunSent,      // its IPv4 payload sent as a UDP datagram out of the tun device: sent on a link without a header
    tunWithInfo,  // written into a tun device of the frame's link type that takes packet information first
};

struct Frame {
    Device device = Device::tap;
    std::vector<unsigned char> bytes;
    int linkType = ARPHRD_NONE;  // of the tun device, which the kernel names to the program
};

using LinkAddress = std::array<unsigned char, ETH_ALEN>;
using Ipv4Address = std::array<unsigned char, 4>;

constexpr LinkAddress broadcastAddress{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// The group of 224.0.0.1, all hosts.
constexpr LinkAddress multicastAddress{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};

// Ethernet II frame from 02:00:00:00:00:01 to 02:00:00:00:00:02.
Frame ethernet(unsigned etherType, std::vector<unsigned char> payload);
// `frame` sent to `destination` instead.
Frame addressedTo(LinkAddress destination, Frame frame);
// IPv4 from 192.0.2.1 to 192.0.2.2 with optionWords 32-bit words of options.
Frame ipv4(unsigned char protocol, unsigned optionWords = 0, std::size_t payloadSize = 20);
Frame arp();
Frame ipv6(unsigned char nextHeader);
// `frame` with 802.1Q tags carrying `vids` in front of its EtherType, outermost first.
Frame vlanTagged(Frame frame, const std::vector<unsigned> &vids);
// `frame` cut, or padded with zero bytes, to `size` bytes.
Frame resized(Frame frame, std::size_t size);
// `frame` padded to the largest an Ethernet link carries (1514 bytes): what fills a socket's queue fastest.
Frame fullSize(Frame frame);
// `frame`, reaching the program through `device`.
Frame through(Device device, Frame frame);
// The packet that the Ethernet II frame `frame` carries, written into a tun
// device of `linkType`: as the program sees it on a link without a link header.
Frame packetOn(Frame frame, int linkType = ARPHRD_NONE);
// `packet` written into a tun device of `linkType` with packet information that
// names `etherType`, which the kernel then gives as the packet's protocol.
Frame packetWithInfo(unsigned etherType, std::vector<unsigned char> packet, int linkType);
// The IPv4 frame `frame` with `source` as its source address, its checksum made right.
Frame from(Ipv4Address source, Frame frame);
// A UDP datagram of `size` bytes on lo; the program sees two IPv4 UDP frames.
Frame loopbackDatagram(std::size_t size = 20);
// A UDP datagram of `size` bytes that the host sends out of the tun device: one IPv4 UDP packet.
Frame tunDatagram(std::size_t size = 20);

// A sample, in blocks, of the man pages' example: 60% IPv4 (of which 70% TCP,
// 5% ICMP, 20% UDP, 5% IGMP and GRE), 10% ARP, 30% IPv6 and LLDP.
std::vector<Frame> exampleMix();

// `count` frames, taking those of `cycle` in turn.
std::vector<Frame> times(int count, const std::vector<Frame> &cycle);
std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame> &b);

}  // namespace harness
