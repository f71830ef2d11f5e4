// SPDX-License-Identifier: MIT
#include "devices.h"

#include "launch.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace harness {

// Opens the kernel devices that a run needs and reports failure by return value. openDevice
// creates an interface through /dev/net/tun, gives it a link type where one is asked for, and
// passes it to bringUp. Both of these write their reason into `error`, taking it from errno before
// close can change it. openTerminal leaves the reason in errno.
bool openTerminal(int ends[2], int columns)
{
    ends[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char *name = ends[0] == -1 || grantpt(ends[0]) != 0 || unlockpt(ends[0]) != 0 ? nullptr : ptsname(ends[0]);
    ends[1] = name == nullptr ? -1 : open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (ends[1] == -1 || tcgetattr(ends[1], &mode) != 0) {
        return false;
    }
    // Raw mode turns off output processing, so a "\n" isn't read as "\r\n".
    cfmakeraw(&mode);
    const winsize size{.ws_row = 24, .ws_col = static_cast<unsigned short>(columns), .ws_xpixel = 0, .ws_ypixel = 0};
    return tcsetattr(ends[1], TCSANOW, &mode) == 0 && (columns == 0 || ioctl(ends[1], TIOCSWINSZ, &size) == 0);
}

bool bringUp(const char *name, std::string &error)
{
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The present flags are read first so that adding IFF_UP keeps the others. If that fails, &&
    // skips the second ioctl and errno still tells of the first failure.
    bool up = control != -1 && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        error = errnoText(std::string("bring up ") + name);
    }
    if (control != -1) {
        close(control);
    }
    return up;
}

int openDevice(const char *name, short flags, std::string &error, int linkType)
{
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1) {
        error = errnoText("open /dev/net/tun");
        return -1;
    }
    ifreq request{};
    request.ifr_flags = flags;
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        error = errnoText(std::string("TUNSETIFF ") + name);
        close(fd);
        return -1;
    }
    // The default skips this call, so a tap keeps its Ethernet type.
    if (linkType != ARPHRD_NONE && ioctl(fd, TUNSETLINK, static_cast<unsigned long>(linkType)) != 0) {
        error = errnoText(std::string("TUNSETLINK ") + name);
        close(fd);
        return -1;
    }
    if (!bringUp(name, error)) {
        // Closing the descriptor also removes the interface, which isn't persistent.
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace harness
