// SPDX-License-Identifier: MIT
// bench-flood TAP SECONDS [RATE]: makes the tap device TAP, brings it up and
// writes frames into it as fast as it can for SECONDS seconds at most, or,
// with RATE, one at a time, RATE a second, evenly spaced. The frames go to a
// hardware address that is not the device's, so nothing answers.

#include "devices.h"

#include <linux/if_tun.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// TCP, UDP and ICMP over IPv4, then ARP: 60-byte frames, checksums aside.
constexpr unsigned char ipv4Template[60] = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00,  // Ethernet II
    0x45, 0x00, 0x00, 0x2e, 0x00, 0x00, 0x40, 0x00, 0x40, 0x06, 0x00, 0x00,              // IPv4, TCP
    192,  0,    2,    1,    192,  0,    2,    2};
constexpr unsigned char arpFrame[60] = {
    0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06,  // Ethernet II
    0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,                                      // ARP request
    0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 192,  0,    2,    1,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 192, 0, 2, 2};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s TAP SECONDS [RATE]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const long rate = argc == 4 ? std::atol(argv[3]) : 0;
    std::string error;
    const int tap = harness::openDevice(argv[1], IFF_TAP | IFF_NO_PI, error);
    if (tap == -1) {
        std::fprintf(stderr, "bench-flood: %s\n", error.c_str());
        return 1;
    }

    unsigned char frames[4][60];
    for (int i = 0; i < 3; ++i) {
        std::memcpy(frames[i], ipv4Template, sizeof ipv4Template);
    }
    frames[1][23] = 17;  // UDP
    frames[2][23] = 1;   // ICMP
    std::memcpy(frames[3], arpFrame, sizeof arpFrame);

    const double end = now() + seconds;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned long sent = 0;; ++sent) {
        if (rate > 0) {
            next.tv_nsec += 1'000'000'000L / rate;
            if (next.tv_nsec >= 1'000'000'000L) {
                next.tv_nsec -= 1'000'000'000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        if (write(tap, frames[sent % 4], sizeof frames[0]) == -1) {
            std::perror("bench-flood: write");
            return 1;
        }
        if ((rate > 0 || sent % 4096 == 0) && now() >= end) {
            return 0;
        }
    }
}
