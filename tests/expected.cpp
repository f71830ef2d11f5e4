// SPDX-License-Identifier: MIT
#include "expected.h"

#include <cstdio>

namespace harness {

// Formats the shares into the fixed text a report must match exactly, and puts the waiting line
// before it for the whole output.
std::string expectedReport(const Shares &s)
{
    // The fixed text and eight ints of at most 11 characters each fit in 512 bytes, so snprintf
    // cuts nothing.
    char text[512];
    std::snprintf(text, sizeof text,
                  "Statistiche pacchetti arrivati:\n"
                  "totale pacchetti= %d\n"
                  "pacchetti ip: %d%%\n"
                  "\tdi cui tcp: %d%%\n"
                  "\tdi cui icmp: %d%%\n"
                  "\tdi cui udp: %d%%\n"
                  "\tdi cui altro: %d%%\n"
                  "pacchetti arp: %d%%\n"
                  "altri pacchetti: %d%%\n",
                  sampleSize, s.ip, s.tcp, s.icmp, s.udp, s.otherIp, s.arp, s.other);
    return text;
}

std::string expectedOutput(const Shares &shares)
{
    return waitingLine + expectedReport(shares);
}

}  // namespace harness
