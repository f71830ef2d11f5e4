// SPDX-License-Identifier: MIT
// contapacchetti: takes the next 1000 frames seen on any interface and
// prints the share of each kind (IPv4 by protocol, ARP, other) in percent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A frame's first 1500 bytes, its link-level header included; longer frames arrive cut to it.
constexpr int frameBufferSize = 1500;

// Where a frame's network packet begins when the link's header is of a kind not known.
constexpr int packetPlaceUnknown = -1;

// The terminal's count of frames taken is at most this late, and rewritten at most this often.
constexpr long long countInterval = 100'000'000;  // nanoseconds
// From the line's start, over what it showed before.
constexpr const char *countLine = "\rPacchetti presi: %d di %d";

constexpr const char *privilegeHint =
    "Serve il privilegio cap_net_raw: avviare come root o con sudo, "
    "oppure dare setcap cap_net_raw=ep al programma installato\n";

// Where a frame of this link carries its network packet: behind an Ethernet
// header, at its very start on links that have no link header, else unknown.
int packetOffset(const sockaddr_ll &link)
{
    switch (link.sll_hatype) {
        case ARPHRD_ETHER:
        case ARPHRD_LOOPBACK:
            return ETH_HLEN;
        case ARPHRD_NONE:
        case ARPHRD_RAWIP:
        case ARPHRD_PPP:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
            return 0;
        case ARPHRD_IPGRE:
            // A GRE link that keeps the outer header in its frames names its source from there.
            return link.sll_halen == 0 ? 0 : packetPlaceUnknown;
        default:
            return packetPlaceUnknown;
    }
}

// The EtherType in network byte order of a frame whose packet is at `offset`:
// from its Ethernet header, else as the kernel found it; 0 when the frame is
// too short to hold one.
std::uint16_t etherTypeOf(const unsigned char *frame, ssize_t received, int offset, const sockaddr_ll &link)
{
    if (offset != ETH_HLEN) {
        return link.sll_protocol;
    }
    std::uint16_t etherType = 0;
    if (received >= ETH_HLEN) {
        std::memcpy(&etherType, frame + offsetof(ethhdr, h_proto), sizeof etherType);
    }
    return etherType;
}

// The protocol number of the IPv4 packet at `offset`, or -1 when the frame
// does not hold it where it is known.
int ipProtocolOf(const unsigned char *frame, ssize_t received, int offset)
{
    const ssize_t protocolAt = offset + static_cast<ssize_t>(offsetof(iphdr, protocol));
    if (offset == packetPlaceUnknown || received <= protocolAt) {
        return -1;
    }
    return frame[protocolAt];
}

long long monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Rewrites the terminal's count line; the counts only grow, so each covers the last.
void showCount(int taken, int totalPackets)
{
    std::fprintf(stderr, countLine, taken, totalPackets);
}

// Blanks the count line, so that what comes next starts at the line's beginning; errno is kept.
void eraseCount(int totalPackets)
{
    const int error = errno;
    const int width = std::snprintf(nullptr, 0, countLine, totalPackets, totalPackets) - 1;
    std::fprintf(stderr, "\r%*s\r", width, "");
    errno = error;
}

// Returns once a frame waits or the count on the terminal is current, showing
// `taken` when it is due; false when waiting failed. With the count current
// the caller blocks in its receive and nothing wakes it.
bool awaitFrameOrCount(int rawSocket, int taken, int totalPackets, int &shown, long long &shownAt)
{
    while (shown != taken) {
        const long long now = monotonicNow();
        const long long wait = shownAt + countInterval - now;
        if (wait <= 0) {
            showCount(taken, totalPackets);
            shown = taken;
            shownAt = now;
            break;
        }
        pollfd socketReady{rawSocket, POLLIN, 0};
        const int ready = poll(&socketReady, 1, static_cast<int>((wait + 999'999) / 1'000'000));
        if (ready > 0) {
            break;
        }
        if (ready == -1 && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Receives the next frame into `frame` and its link's address into `link`; -1
// when receiving failed. With a count on the terminal (`shown` of the `taken`
// frames there, not -1) it keeps the count current while it waits, and a
// receive that a stop and continue (Ctrl-Z, fg) woke is no failure.
ssize_t receiveFrame(int rawSocket, unsigned char (&frame)[frameBufferSize], sockaddr_ll &link, int taken,
                     int totalPackets, int &shown, long long &shownAt)
{
    for (;;) {
        if (shown != -1 && !awaitFrameOrCount(rawSocket, taken, totalPackets, shown, shownAt)) {
            return -1;
        }
        socklen_t linkSize = sizeof link;
        const ssize_t received =
            recvfrom(rawSocket, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&link), &linkSize);
        if (received != -1 || shown == -1 || errno != EINTR) {
            return received;
        }
    }
}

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
        const bool wantsPrivilege = errno == EPERM || errno == EACCES;
        reportFailure("Socket fallita");
        if (wantsPrivilege) {
            std::fputs(privilegeHint, stderr);
        }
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

    // The stream's error sticks, so a waiting line that cannot be written dooms the report too.
    if (std::puts("Attendo i pacchetti...") == EOF || std::fflush(stdout) != 0) {
        reportFailure("Scrittura fallita");
        return 1;
    }

    // A person at a terminal sees the frames come in; a pipe or a file gets no count.
    const bool countShown = isatty(STDERR_FILENO) == 1;
    int shown = -1;
    long long shownAt = 0;
    if (countShown) {
        shown = 0;
        showCount(shown, totalPackets);
        shownAt = monotonicNow();
    }

    for (int frameIndex = 0; frameIndex < totalPackets; ++frameIndex) {
        sockaddr_ll link{};
        const ssize_t received = receiveFrame(rawSocket, frameBuffer, link, frameIndex, totalPackets, shown, shownAt);
        if (received == -1) {
            if (countShown) {
                eraseCount(totalPackets);
            }
            reportFailure("recvfrom fallita");
            return 1;
        }

        // Only bytes this frame brought decide its kind.
        const int offset = packetOffset(link);
        const std::uint16_t etherType = etherTypeOf(frameBuffer, received, offset, link);
        if (etherType == htons(ETH_P_IP)) {
            ++ipPackets;
            const int protocol = ipProtocolOf(frameBuffer, received, offset);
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
    if (countShown) {
        eraseCount(totalPackets);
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
