// SPDX-License-Identifier: MIT
// contapacchetti: takes the next 1000 frames seen on any interface and
// prints the share of each kind (IPv4 by protocol, ARP, other) in percent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A frame's first 1500 bytes, its 14-byte header included; longer frames arrive cut to it.
constexpr int frameBufferSize = 1500;

// Frames must reach this far to hold the IPv4 protocol byte.
constexpr ssize_t ipProtocolEnd = ETH_HLEN + offsetof(iphdr, protocol) + 1;

void printStats(int totalPackets, int ipPackets, int arpPackets, int otherPackets, int tcpPackets, int icmpPackets,
                int udpPackets, int otherIpPackets)
{
    // count * 100 / base, cut toward zero; an empty base gives 0.
    const auto share = [](int count, int base) { return base == 0 ? 0 : count * 100 / base; };

    std::printf("Statistiche pacchetti arrivati:\ntotale pacchetti= %d\n", totalPackets);
    std::printf("pacchetti ip: %d%%\n", share(ipPackets, totalPackets));
    std::printf("\tdi cui tcp: %d%%\n", share(tcpPackets, ipPackets));
    std::printf("\tdi cui icmp: %d%%\n", share(icmpPackets, ipPackets));
    std::printf("\tdi cui udp: %d%%\n", share(udpPackets, ipPackets));
    std::printf("\tdi cui altro: %d%%\n", share(otherIpPackets, ipPackets));
    std::printf("pacchetti arp: %d%%\n", share(arpPackets, totalPackets));
    std::printf("altri pacchetti: %d%%\n", share(otherPackets, totalPackets));
}

}  // namespace

int main()
{
    int ipPackets = 0;
    int arpPackets = 0;
    int otherPackets = 0;
    int tcpPackets = 0;
    int icmpPackets = 0;
    int udpPackets = 0;
    int otherIpPackets = 0;
    const int totalPackets = 1000;

    // Error texts follow the user's locale; only a failing run pays for loading it.
    // Loading it may fail and set errno, so the failure's own errno is kept.
    const auto reportFailure = [](const char *what) {
        const int error = errno;
        std::setlocale(LC_ALL, "");
        errno = error;
        std::perror(what);
    };

    int rawSocket = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (rawSocket == -1) {
        reportFailure("Socket fallita");
        return 1;
    }
    // Started with a standard descriptor closed, the socket took its number: move it
    // away, so that nothing meant for standard output or error reaches the socket.
    if (rawSocket <= STDERR_FILENO) {
        const int moved = fcntl(rawSocket, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (moved == -1) {
            // Closed first: the message must not go into the socket sitting on descriptor 2.
            const int error = errno;
            close(rawSocket);
            errno = error;
            reportFailure("Socket fallita");
            return 1;
        }
        close(rawSocket);
        rawSocket = moved;
    }

    unsigned char frameBuffer[frameBufferSize] = {};
    const unsigned char *const ethHeader = frameBuffer;
    const unsigned char *const ipHeader = frameBuffer + ETH_HLEN;

    // The stream's error sticks, so a waiting line that cannot be written dooms the report too.
    if (std::puts("Attendo i pacchetti...") == EOF || std::fflush(stdout) != 0) {
        reportFailure("Scrittura fallita");
        return 1;
    }

    for (int frameIndex = 0; frameIndex < totalPackets; ++frameIndex) {
        const ssize_t received = recvfrom(rawSocket, frameBuffer, sizeof frameBuffer, 0, nullptr, nullptr);
        if (received == -1) {
            reportFailure("recvfrom fallita");
            return 1;
        }

        // Only bytes this frame brought decide its kind.
        std::uint16_t etherType = 0;
        if (received >= ETH_HLEN) {
            std::memcpy(&etherType, ethHeader + offsetof(ethhdr, h_proto), sizeof etherType);
        }

        if (etherType == htons(ETH_P_IP)) {
            ++ipPackets;
            const int protocol = received >= ipProtocolEnd ? ipHeader[offsetof(iphdr, protocol)] : -1;
            if (protocol == IPPROTO_ICMP) {
                ++icmpPackets;
            } else if (protocol == IPPROTO_TCP) {
                ++tcpPackets;
            } else if (protocol == IPPROTO_UDP) {
                ++udpPackets;
            } else {
                ++otherIpPackets;
            }
        } else if (etherType == htons(ETH_P_ARP)) {
            ++arpPackets;
        } else {
            ++otherPackets;
        }
    }

    // Frames that found the socket's queue full were never seen; say so, the report
    // is still true of those that were taken.
    tpacket_stats socketStats{};
    socklen_t socketStatsSize = sizeof socketStats;
    if (getsockopt(rawSocket, SOL_PACKET, PACKET_STATISTICS, &socketStats, &socketStatsSize) == 0 &&
        socketStats.tp_drops > 0) {
        std::fprintf(stderr, "Trame scartate dal kernel durante la cattura: %u\n", socketStats.tp_drops);
    }

    printStats(totalPackets, ipPackets, arpPackets, otherPackets, tcpPackets, icmpPackets, udpPackets, otherIpPackets);

    // A report that did not reach its reader is not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportFailure("Scrittura fallita");
        return 1;
    }
    return 0;
}
