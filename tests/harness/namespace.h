// SPDX-License-Identifier: MIT
// The run's own network namespace: lo, a tap and tun devices in it, the
// ways frames go in, what /proc/net/packet says of its packet sockets, and
// what its links count of promiscuous and all-multicast users.
#pragma once

#include <map>
#include <set>
#include <string>

#include "frames.h"

namespace harness {

// The namespace's ways in for frames; the sending sockets are opened at their
// first frame, once the program's own packet socket is the only one there.
struct Devices {
    int tap = -1;
    std::map<int, int> tuns;          // by link type; that of ARPHRD_NONE from the start, others at their first frame
    std::map<int, int> tunsWithInfo;  // tuns that take packet information, by link type, at their first frame
    int tapSender = -1;               // a packet socket that sends out of the tap, receiving nothing
    int datagramIn = -1;              // a UDP socket bound to 127.0.0.1
    int datagramOut = -1;             // a UDP socket that sends to datagramIn
    int tunDatagramOut = -1;          // a UDP socket that sends out of the tun of ARPHRD_NONE
};

// Enters a network namespace of its own, with IPv6 off so that the kernel
// sends nothing of its own, and brings lo, a tap and a tun device up in it.
// Root gets it directly, others through a user namespace where the kernel
// allows that. Empty on success, else why it cannot be done here.
std::string enterNamespaceWithDevices(Devices &devices);

// Sends `frame` whole the way its Device says; false, errno saying why, when it cannot.
bool send(const Frame &frame, Devices &devices);

// The namespace's packet sockets, from /proc/net/packet.
struct PacketSockets {
    long queued = 0;  // bytes waiting in their receive queues
    std::set<unsigned long> inodes;
};
PacketSockets packetSockets();

// Whether every packet socket has taken every frame sent so far.
bool queuesEmpty();

// Each link of the namespace with its promiscuity and all-multicast counts,
// a line each ("ct-tap0 promiscuity 0 allmulti 0"); a count the kernel does
// not give is "?". Empty when they cannot be read.
std::string linkCounts();

}  // namespace harness
