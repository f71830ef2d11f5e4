// SPDX-License-Identifier: MIT
#include "namespace.h"

#include "devices.h"
#include "launch.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace harness {
namespace {

// Moves the calling process into a network namespace of its own, opens tap and tun devices there,
// puts frames on them and reads back what the kernel reports of its packet sockets and links.
// enterNamespaceWithDevices() comes first, since everything after it acts on whichever namespace
// the process is in. Descriptors live in the caller's Devices: the tap and the first tun are
// opened at entry, the others by send() at their first frame, and then kept. Frames written to a
// tap or tun reach the host as received. Those written to a socket leave the host instead, and
// send() then empties the descriptor where they come out.
constexpr const char *tapName = "ct-tap0";

// ct-tun0 for ARPHRD_NONE, ct-tun-<type> for the others.
std::string tunName(int linkType)
{
    return linkType == ARPHRD_NONE ? "ct-tun0" : "ct-tun-" + std::to_string(linkType);
}

bool writeFile(const char *path, const std::string &text)
{
    std::ofstream file(path);
    file << text;
    // The stream buffers the text, so the kernel's refusal of a /proc write shows only once it is
    // flushed; testing the stream earlier would report success.
    file.flush();
    return static_cast<bool>(file);
}

std::string enterNamespace()
{
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            return errnoText("unshare(CLONE_NEWNET)");
        }
    } else {
        // Read before unshare(): in the new user namespace both ids show as the overflow id until
        // the maps below are written.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            // Kept at once, because building the message may change errno.
            const bool refused = errno == EPERM;
            return errnoText("unshare(CLONE_NEWUSER | CLONE_NEWNET), not being root") +
                   (refused ? " (the kernel refuses a normal user a user namespace inside a chroot, as in a"
                              " distribution's build root, and wherever they are turned off for users)"
                            : "");
        }
        // The order matters: without privilege, the kernel takes gid_map only once setgroups is
        // denied. Each map is one id long: for uid 1000 the line is "0 1000 1", which makes that
        // user root inside.
        if (!writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return "cannot map the user into its user namespace";
        }
    }
    // Done before any link is brought up, so that the kernel sends no IPv6 traffic of its own
    // among the test's frames. "all" covers the links that exist, "default" those made later, such
    // as the tap and the tuns.
    if (!writeFile("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1") ||
        !writeFile("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1")) {
        return "cannot turn IPv6 off in the namespace";
    }
    return {};
}

// A packet socket bound to the tap, for frames the host sends; -1 on failure.
int openTapSender()
{
    // Protocol 0 means that this socket receives nothing, so it adds nothing to the total that
    // queuesEmpty() tests.
    const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_ifindex = static_cast<int>(if_nametoindex(tapName));
    if (fd != -1 && bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Two UDP sockets on lo, one sending to the other; false on failure.
bool openDatagramPair(Devices &devices)
{
    // Non-blocking because drain() reads until nothing is left; a blocking socket would hang it
    // there.
    devices.datagramIn = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    devices.datagramOut = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto *generic = reinterpret_cast<sockaddr *>(&address);
    // The order matters: bind() with port 0 lets the kernel choose a free port, getsockname()
    // writes that port into `address`, and connect() then aims the sender at it.
    return devices.datagramIn != -1 && devices.datagramOut != -1 &&
           bind(devices.datagramIn, generic, sizeof address) == 0 &&
           getsockname(devices.datagramIn, generic, &size) == 0 &&
           connect(devices.datagramOut, generic, sizeof address) == 0;
}

// A tun device of `linkType`, up.
int openTun(int linkType, std::string &error)
{
    return openDevice(tunName(linkType).c_str(), IFF_TUN | IFF_NO_PI, error, linkType);
}

// The same, taking packet information before each packet.
int openTunWithInfo(int linkType, std::string &error)
{
    // Without IFF_NO_PI the kernel expects its 4-byte header before each packet, and send() writes
    // the bytes as they are, so the frame must already carry it.
    return openDevice(("ct-tpi-" + std::to_string(linkType)).c_str(), IFF_TUN, error, linkType);
}

// The tun of `linkType` among `tuns`, opened with `open` at its first frame; -1 where it cannot be.
int tunOf(std::map<int, int> &tuns, int linkType, int (*open)(int, std::string &))
{
    if (!tuns.contains(linkType)) {
        std::string why;
        // A failure is stored as well: the -1 stays in the map, so later frames of this type fail
        // without another attempt, and the reason is dropped.
        tuns[linkType] = open(linkType, why);
    }
    return tuns[linkType];
}

// A UDP socket whose datagrams leave through the tun from 198.51.100.1 to
// 198.51.100.2, a peer on its link; false on failure.
bool openTunDatagram(Devices &devices)
{
    const std::string tun = tunName(ARPHRD_NONE);
    ifreq request{};
    std::strncpy(request.ifr_name, tun.c_str(), IFNAMSIZ - 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0xc6336401);  // 198.51.100.1
    std::memcpy(&request.ifr_addr, &address, sizeof address);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    devices.tunDatagramOut = fd;
    address.sin_addr.s_addr = htonl(0xc6336402);
    address.sin_port = htons(9);  // discard
    // The address and the device are set before connect(), which looks up the route and fixes the
    // source address from them.
    return fd != -1 && ioctl(fd, SIOCSIFADDR, &request) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, tun.c_str(), static_cast<socklen_t>(tun.size())) == 0 &&
           connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

// linkCounts()'s line for the link that `message`, an RTM_NEWLINK, describes.
std::string linkLine(const nlmsghdr *message)
{
    std::string name;
    // A "?" that remains means the kernel did not send the attribute, which differs from a count
    // of 0.
    std::string promiscuity = "?";
    std::string allmulti = "?";
    const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
    int left = static_cast<int>(IFLA_PAYLOAD(message));
    for (const auto *attribute = IFLA_RTA(link); RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        const auto *value = static_cast<const char *>(RTA_DATA(attribute));
        unsigned count = 0;
        // Copied before the type is known, so the length is capped at both ends: a longer
        // attribute, such as a name, gives only its first 4 bytes, and a shorter one leaves the
        // rest of `count` zero.
        std::memcpy(&count, value, std::min<std::size_t>(sizeof count, RTA_PAYLOAD(attribute)));
        if (attribute->rta_type == IFLA_IFNAME) {
            name = value;
        } else if (attribute->rta_type == IFLA_PROMISCUITY) {
            promiscuity = std::to_string(count);
        } else if (attribute->rta_type == IFLA_ALLMULTI) {
            allmulti = std::to_string(count);
        }
    }
    std::string line = name;
    line += " promiscuity ";
    line += promiscuity;
    line += " allmulti ";
    line += allmulti;
    line += '\n';
    return line;
}

// Reads whatever waits on `fd`, so that no queue on the way fills up.
void drain(int fd)
{
    unsigned char sink[65536];
    // Each read takes one packet, and the loop ends when a read fails for want of more, so `fd`
    // must be non-blocking.
    while (read(fd, sink, sizeof sink) > 0) {
    }
}

}  // namespace

std::string enterNamespaceWithDevices(Devices &devices)
{
    std::string why = enterNamespace();
    // In a new namespace lo starts down, and the datagrams of Device::loopback need it up.
    if (!why.empty() || !bringUp("lo", why)) {
        return "no network namespace: " + why;
    }
    devices.tap = openDevice(tapName, IFF_TAP | IFF_NO_PI, why);
    // The tun is tried only after the tap has opened, so `why` keeps the first failure.
    if (devices.tap != -1) {
        devices.tuns[ARPHRD_NONE] = openTun(ARPHRD_NONE, why);
    }
    // Set where there is no tun driver, or it is not ours to use.
    return why.empty() ? why : "no tun or tap device in the network namespace: " + why;
}

bool send(const Frame &frame, Devices &devices)
{
    int fd = -1;
    int drained = -1;  // where the frame arrives behind the program, if anywhere
    switch (frame.device) {
        case Device::tap:
            fd = devices.tap;
            break;
        case Device::tun:
            fd = tunOf(devices.tuns, frame.linkType, openTun);
            break;
        case Device::tunWithInfo:
            fd = tunOf(devices.tunsWithInfo, frame.linkType, openTunWithInfo);
            break;
        case Device::tapSent:
            if (devices.tapSender == -1) {
                devices.tapSender = openTapSender();
            }
            fd = devices.tapSender;
            // What the host sends on the tap comes out at the tap's own descriptor, where it would
            // pile up unread.
            drained = devices.tap;
            break;
        case Device::loopback:
            if (devices.datagramOut == -1 && !openDatagramPair(devices)) {
                return false;
            }
            fd = devices.datagramOut;
            drained = devices.datagramIn;
            break;
        case Device::tunSent:
            if (devices.tunDatagramOut == -1 && !openTunDatagram(devices)) {
                return false;
            }
            fd = devices.tunDatagramOut;
            drained = devices.tuns[ARPHRD_NONE];
            break;
    }
    // One write is one frame, so a short write counts as a failure. True means that the kernel
    // took the frame, not that the program has read it.
    const bool sent =
        fd != -1 && write(fd, frame.bytes.data(), frame.bytes.size()) == static_cast<ssize_t>(frame.bytes.size());
    if (sent && drained != -1) {
        drain(drained);
    }
    return sent;
}

// /proc/net/packet: sk RefCnt Type Proto Iface R Rmem User Inode
PacketSockets packetSockets()
{
    constexpr int rmemColumn = 6;
    PacketSockets sockets;
    std::ifstream table("/proc/net/packet");
    std::string line;
    // Drops the line of headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip;
        long rmem = 0;
        unsigned long inode = 0;
        // Skips the six columns before Rmem. A row "f0 3 3 0003 2 1 768 0 41234" gives 768 queued
        // bytes and inode 41234, with User skipped between them.
        for (int i = 0; i < rmemColumn; ++i) {
            fields >> skip;
        }
        fields >> rmem >> skip >> inode;
        sockets.queued += rmem;
        sockets.inodes.insert(inode);
    }
    return sockets;
}

bool queuesEmpty()
{
    // Also true when there is no packet socket at all, so it does not show that the program has
    // opened one.
    return packetSockets().queued == 0;
}

std::string linkCounts()
{
    const int route = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } dump{};
    dump.header.nlmsg_len = sizeof dump;
    dump.header.nlmsg_type = RTM_GETLINK;
    dump.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    std::string counts;
    // The :: is needed, as harness::send() would hide the system call here.
    bool whole = route != -1 && ::send(route, &dump, sizeof dump, 0) == static_cast<ssize_t>(sizeof dump);
    alignas(nlmsghdr) char reply[32768];
    // The dump may come in several datagrams, each holding several messages; only NLMSG_DONE ends
    // it. A failed or empty receive, or an NLMSG_ERROR, clears `whole` and stops both loops.
    for (bool done = false; whole && !done;) {
        ssize_t got = recv(route, reply, sizeof reply, 0);
        whole = got > 0;
        for (auto *message = reinterpret_cast<nlmsghdr *>(reply); whole && !done && NLMSG_OK(message, got);
             message = NLMSG_NEXT(message, got)) {
            done = message->nlmsg_type == NLMSG_DONE;
            whole = message->nlmsg_type != NLMSG_ERROR;
            if (message->nlmsg_type == RTM_NEWLINK) {
                counts += linkLine(message);
            }
        }
    }
    if (route != -1) {
        close(route);
    }
    // A dump cut short gives an empty string rather than some of the links, so a partial list
    // cannot pass for a full one. A full one has lines such as "lo promiscuity 0 allmulti 0".
    return whole ? counts : std::string();
}

}  // namespace harness
