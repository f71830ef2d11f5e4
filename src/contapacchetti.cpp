// SPDX-License-Identifier: MIT
// contapacchetti: takes the next 1000 frames seen on any interface and
// prints the share of each kind (IPv4 by protocol, ARP, other) in percent.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_arp.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Frames a run takes.
constexpr int sampleSize = 1000;

// A frame's first 1500 bytes, its link-level header included; longer frames arrive cut to it.
constexpr int frameBufferSize = 1500;

// Room in the socket's queue for a sample of full-size frames, which the kernel
// charges over 2,300 bytes each, so that a burst the program is slow to take loses none.
constexpr int receiveQueueBytes = 4 * 1024 * 1024;

// Where a frame's network packet begins when the link's header is of a kind not known.
constexpr int packetPlaceUnknown = -1;

// The terminal's count of frames taken is at most this late, and rewritten at most this often.
constexpr long long countInterval = 100'000'000;  // nanoseconds
// From the line's start, over what it showed before; the short form where the long one does not fit.
constexpr const char *countLine = "\rPacchetti presi: %d di %d";
constexpr const char *shortCountLine = "\r%d/%d";

constexpr const char *privilegeHint =
    "Serve il privilegio cap_net_raw: avviare come root o con sudo, "
    "oppure dare setcap cap_net_raw=ep al programma installato\n";

// Where a frame of this link carries its network packet: behind an Ethernet
// header, at its very start on links that have no link header, else unknown.
int packetOffset(const sockaddr_ll &link, const unsigned char *frame, ssize_t received)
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
        case ARPHRD_IP6GRE:
            // Names no source either way; a frame that keeps its outer header begins with IPv6's version.
            return link.sll_protocol == htons(ETH_P_IP) && received > 0 && frame[0] >> 4 == IPVERSION
                       ? 0
                       : packetPlaceUnknown;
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

// Columns `form` takes for the count of `taken` frames, the carriage return aside.
int countWidth(const char *form, int taken)
{
    return std::snprintf(nullptr, 0, form, taken, sampleSize) - 1;
}

// The terminal's width in columns; 0 where it is not known (a serial line, a new pseudo-terminal).
int terminalWidth()
{
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// Whether the count is the terminal's to show: not while the job is in its
// background, where the line would cross the shell's; a terminal that is not
// the controlling one has no job control, and no write there stops the program.
bool countMayShow()
{
    const pid_t foreground = tcgetpgrp(STDERR_FILENO);
    return foreground == getpgrp() || (foreground == -1 && errno == ENOTTY);
}

// The form in which the count may show now, the widest whose every count fits
// the terminal's width; nullptr when none fits or the count may not show.
const char *countFormNow()
{
    if (!countMayShow()) {
        return nullptr;
    }
    const int width = terminalWidth();
    for (const char *form : {countLine, shortCountLine}) {
        if (width == 0 || countWidth(form, sampleSize) <= width) {
            return form;
        }
    }
    return nullptr;
}

// Rewrites the count once it is behind and due, where the terminal takes it
// at once: a terminal that holds its output (Ctrl-S) skips the rewrite rather
// than hold up the frames. The next rewrite is due an interval later.
void updateCount(int taken, int &shown, long long &countDue)
{
    const long long now = monotonicNow();
    if (shown == taken || now < countDue) {
        return;
    }
    const char *form = countFormNow();
    pollfd terminal{STDERR_FILENO, POLLOUT, 0};
    if (form != nullptr && poll(&terminal, 1, 0) == 1) {
        std::fprintf(stderr, form, taken, sampleSize);
        shown = taken;
    }
    countDue = now + countInterval;
}

// Blanks the count's line where one stands (`shown` of -1: none) and the job
// may write there, so that what comes next starts the line; errno is kept.
void eraseCount(int shown)
{
    const int error = errno;
    if (shown != -1 && countMayShow()) {
        const int width = terminalWidth();
        const int full = countWidth(countLine, shown);
        std::fprintf(stderr, "\r%*s\r", width == 0 || full < width ? full : width, "");
    }
    errno = error;
}

// Receives the next frame into `frame` and its link's address into `link`;
// -1 with errno set when receiving failed.
ssize_t receiveFrame(int rawSocket, unsigned char (&frame)[frameBufferSize], sockaddr_ll &link, int flags)
{
    socklen_t linkSize = sizeof link;
    return recvfrom(rawSocket, frame, sizeof frame, flags, reinterpret_cast<sockaddr *>(&link), &linkSize);
}

// As receiveFrame, keeping the count on the terminal current: a frame that
// waits is taken at once, so that a burst costs no more than off a terminal
// (it is soon over); with none, the count is brought up to date, and the
// program waits in poll until it is due while it is behind and may show, else
// blocks in the receive.
ssize_t receiveShowingCount(int rawSocket, unsigned char (&frame)[frameBufferSize], sockaddr_ll &link, int taken,
                            int &shown, long long &countDue)
{
    for (;;) {
        const ssize_t received = receiveFrame(rawSocket, frame, link, MSG_DONTWAIT);
        if (received != -1 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return received;
        }
        updateCount(taken, shown, countDue);
        if (shown == taken || countFormNow() == nullptr) {
            return receiveFrame(rawSocket, frame, link, 0);
        }
        pollfd socketReady{rawSocket, POLLIN, 0};
        poll(&socketReady, 1, static_cast<int>((countDue - monotonicNow() + 999'999) / 1'000'000));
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
    const int totalPackets = sampleSize;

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

    // Past net.core.rmem_max where the program may (CAP_NET_ADMIN), else up to it;
    // with a smaller queue a burst may lose frames, which the drops line names.
    if (setsockopt(rawSocket, SOL_SOCKET, SO_RCVBUFFORCE, &receiveQueueBytes, sizeof receiveQueueBytes) == -1) {
        setsockopt(rawSocket, SOL_SOCKET, SO_RCVBUF, &receiveQueueBytes, sizeof receiveQueueBytes);
    }

    unsigned char frameBuffer[frameBufferSize] = {};

    // The stream's error sticks, so a waiting line that cannot be written dooms the report too.
    if (std::puts("Attendo i pacchetti...") == EOF || std::fflush(stdout) != 0) {
        reportFailure("Scrittura fallita");
        return 1;
    }

    // A person at a terminal sees the frames come in; a pipe or a file gets no count.
    const bool onTerminal = isatty(STDERR_FILENO) == 1;
    int shown = -1;          // the count standing on the terminal's line; -1: none
    long long countDue = 0;  // when it may next be rewritten
    if (onTerminal) {
        updateCount(0, shown, countDue);  // from the waiting line on, whatever comes at once
    }

    for (int frameIndex = 0; frameIndex < totalPackets; ++frameIndex) {
        sockaddr_ll link{};
        const ssize_t received = onTerminal
                                     ? receiveShowingCount(rawSocket, frameBuffer, link, frameIndex, shown, countDue)
                                     : receiveFrame(rawSocket, frameBuffer, link, 0);
        if (received == -1) {
            eraseCount(shown);
            reportFailure("recvfrom fallita");
            return 1;
        }

        // Only bytes this frame brought decide its kind.
        const int offset = packetOffset(link, frameBuffer, received);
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

    // Frames that found the socket's queue full were never seen; say so, the report
    // is still true of those that were taken. Read before anything that may wait
    // on the terminal, so that frames coming after the sample are not counted.
    tpacket_stats socketStats{};
    socklen_t socketStatsSize = sizeof socketStats;
    const bool dropsKnown = getsockopt(rawSocket, SOL_PACKET, PACKET_STATISTICS, &socketStats, &socketStatsSize) == 0;
    eraseCount(shown);
    if (dropsKnown && socketStats.tp_drops > 0) {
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
