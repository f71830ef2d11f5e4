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
// The build reads this line, in this form, for the man pages and the tests.
constexpr int receiveQueueBytes = 4 * 1024 * 1024;

// Where a frame's network packet begins when the link's header is of a kind not known.
constexpr int packetPlaceUnknown = -1;

// The terminal's count of frames taken is rewritten at most once an interval.
constexpr long long countInterval = 100'000'000;  // nanoseconds
// While the count is behind and may show, a receive waits at most a grain, so
// that the loop comes round to rewrite it soon after it is due. The kernel
// keeps the limit in whole clock ticks and wakes on a later one: on a 250 Hz
// kernel a grain's wait takes 12-24 ms.
constexpr long countGrain = 10'000;  // microseconds
// Otherwise a receive on a terminal waits at most a second. A stop and a
// continue cut such a wait short, so that Ctrl-Z and fg bring the count back;
// and where the count may not show, the program looks at the terminal again
// then, since a shell's fg of a job running in the background sends no signal.
constexpr long lookInterval = 1'000'000;  // microseconds
// The count's two forms. Each starts at the line's start and covers the count
// before it. The short one is used where the long one does not fit.
constexpr const char *countLine = "\rPacchetti presi: %d di %d";
constexpr const char *shortCountLine = "\r%d/%d";

constexpr const char *privilegeHint =
    "Serve il privilegio cap_net_raw: avviare come root o con sudo, "
    "oppure dare setcap cap_net_raw=ep al programma installato\n";

// Where a frame of this link carries its network packet: behind an Ethernet
// header, at its very start on links that have no link header, else unknown.
int packetOffset(const unsigned char *frame, ssize_t received, const sockaddr_ll &link)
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
std::uint16_t etherTypeOf(const unsigned char *frame, ssize_t received, const sockaddr_ll &link, int offset)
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

// Whether the count may show on the terminal. It may not while the job is in
// the background, where its line would cross the shell's. A terminal that is
// not the controlling one has no job control, so the count may always show there.
bool countMayShow(pid_t programGroup)
{
    const pid_t foreground = tcgetpgrp(STDERR_FILENO);
    return foreground == programGroup || (foreground == -1 && errno == ENOTTY);
}

// The widest form whose every count fits `width` columns (0: any); nullptr when none fits.
const char *countFormFor(int width)
{
    for (const char *form : {countLine, shortCountLine}) {
        if (width == 0 || countWidth(form, sampleSize) <= width) {
            return form;
        }
    }
    return nullptr;
}

// Blanks the `columns` that stand on the count's line, no more than the
// terminal's `width` (0: unknown), and goes back to the line's start.
void blankCount(int columns, int width)
{
    std::fprintf(stderr, "\r%*s\r", width == 0 || columns < width ? columns : width, "");
}

// The count of frames taken as the terminal shows it.
struct TerminalCount {
    int shown = -1;          // the count on the line; -1: none, or the line may be another's now
    int columns = 0;         // the columns it takes there
    int widest = 0;          // the most columns a count took, whose start a narrowed terminal may keep above
    long long due = 0;       // when it may next be rewritten
    bool hidden = false;     // it may not show, as of the last look at the terminal
    long long nextLook = 0;  // while hidden: when to look again
    bool held = false;       // the terminal took no output (Ctrl-S) at the last rewrite
    long receiveLimit = 0;   // the time limit set on the socket's receives, in microseconds; 0: none
};

// Rewrites the count as `taken` frames at `now`. It blanks the old count first
// when the new one would not cover it or the terminal has narrowed. Where the
// count may not show at all (the job is in the background, or no form fits)
// it writes nothing and the count is hidden until the next look. While the
// terminal holds its output (Ctrl-S) it skips, so as not to hold up the
// frames, and the count stays behind.
void rewriteCount(TerminalCount &count, int taken, pid_t programGroup, long long now)
{
    const int width = terminalWidth();
    const char *form = countFormFor(width);
    if (!countMayShow(programGroup) || form == nullptr) {
        count.hidden = true;
        count.shown = -1;
        count.nextLook = now + lookInterval * 1000LL;
        return;
    }
    pollfd terminal{STDERR_FILENO, POLLOUT, 0};
    if (poll(&terminal, 1, 0) != 1) {
        count.held = true;
        return;
    }
    if (count.columns > countWidth(form, taken) || (width != 0 && count.columns > width)) {
        blankCount(count.columns, width);
    }
    const int written = std::fprintf(stderr, form, taken, sampleSize);
    count.shown = taken;
    count.columns = written > 0 ? written - 1 : 0;
    count.widest = count.columns > count.widest ? count.columns : count.widest;
    count.due = now + countInterval;
}

// Brings the count up to `taken` frames where it is behind, due and may show;
// a hidden count is looked at again once its second has passed.
void updateCount(TerminalCount &count, int taken, pid_t programGroup)
{
    const long long now = monotonicNow();
    if (count.hidden && now >= count.nextLook) {
        count.hidden = false;
    }
    if (!count.hidden && !count.held && count.shown != taken && now >= count.due) {
        rewriteCount(count, taken, programGroup, now);
    }
}

// Ends the count's line where one stands and the job may write there, so that
// what comes next starts a line of its own: blanks it; where the terminal is
// now narrower than a count it showed, whose start a terminal that rewraps
// keeps on the row above, out of reach, it also goes to the next line,
// leaving a count that is wider than the terminal whole. errno is kept.
void eraseCount(pid_t programGroup, const TerminalCount &count)
{
    const int error = errno;
    if (count.columns > 0 && countMayShow(programGroup)) {
        const int width = terminalWidth();
        if (width == 0 || count.columns <= width) {
            blankCount(count.columns, width);
        }
        if (width != 0 && count.widest > width) {
            std::fputs("\n", stderr);
        }
    }
    errno = error;
}

// Gives the socket's receives a time limit of `limit` microseconds (0: none) where they have another.
void limitReceives(int rawSocket, TerminalCount &count, long limit)
{
    if (limit == count.receiveLimit) {
        return;
    }
    timeval timeout{};
    timeout.tv_sec = limit / 1'000'000;
    timeout.tv_usec = limit % 1'000'000;
    if (setsockopt(rawSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0) {
        count.receiveLimit = limit;
    }
}

// Waits behind a held terminal until a frame comes or the terminal takes
// output again, not on a clock; in the second case the count is held no more.
void waitForFrameOrTerminal(int rawSocket, TerminalCount &count)
{
    pollfd waited[] = {{rawSocket, POLLIN, 0}, {STDERR_FILENO, POLLOUT, 0}};
    if (poll(waited, 2, -1) > 0 && waited[1].revents != 0) {
        count.held = false;
    }
}

// Receives the next frame into `frame` and its link's address into `link`;
// -1 with errno set when receiving failed, when the socket's time limit
// passed (EAGAIN), or when a stop and a continue cut the wait short (EINTR).
ssize_t receiveFrame(int rawSocket, unsigned char (&frame)[frameBufferSize], sockaddr_ll &link)
{
    socklen_t linkSize = sizeof link;
    return recvfrom(rawSocket, frame, sizeof frame, 0, reinterpret_cast<sockaddr *>(&link), &linkSize);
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

    // With CAP_NET_ADMIN the queue may pass net.core.rmem_max; without it, it
    // stops there. A smaller queue may lose frames of a burst, and the drops
    // line then names them.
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
    const pid_t programGroup = onTerminal ? getpgrp() : 0;  // it never changes
    TerminalCount count;

    for (int frameIndex = 0; frameIndex < totalPackets;) {
        // The one rule of the wait, on a terminal: behind a held terminal, for a
        // frame or for the terminal to take output; while the count is behind and
        // may show, at most a grain, so that the loop comes round once it is due;
        // else at most a second. Off a terminal, for a frame.
        if (onTerminal) {
            updateCount(count, frameIndex, programGroup);
            if (count.held) {
                waitForFrameOrTerminal(rawSocket, count);
                if (!count.held) {
                    continue;
                }
            } else {
                const bool countBehind = !count.hidden && count.shown != frameIndex;
                limitReceives(rawSocket, count, countBehind ? countGrain : lookInterval);
            }
        }
        sockaddr_ll link{};
        const ssize_t received = receiveFrame(rawSocket, frameBuffer, link);
        // The time limit passed: a hidden count is looked at again.
        if (received == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            count.hidden = false;
            continue;
        }
        // With a time limit set, Linux does not restart a receive that a stop and a
        // continue cut short (Ctrl-Z and fg, a debugger attaching): no frame yet, and
        // the terminal may have changed hands, so the count is looked at and rewritten.
        if (received == -1 && errno == EINTR) {
            count.hidden = false;
            count.shown = -1;
            continue;
        }
        if (received == -1) {
            eraseCount(programGroup, count);
            reportFailure("recvfrom fallita");
            return 1;
        }

        // Only bytes this frame brought decide its kind.
        const int offset = packetOffset(frameBuffer, received, link);
        const std::uint16_t etherType = etherTypeOf(frameBuffer, received, link, offset);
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
        ++frameIndex;
    }

    // Frames that found the socket's queue full were never seen; say so, the report
    // is still true of those that were taken. Read before anything that may wait
    // on the terminal, so that frames coming after the sample are not counted.
    tpacket_stats socketStats{};
    socklen_t socketStatsSize = sizeof socketStats;
    const bool dropsKnown = getsockopt(rawSocket, SOL_PACKET, PACKET_STATISTICS, &socketStats, &socketStatsSize) == 0;
    eraseCount(programGroup, count);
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
