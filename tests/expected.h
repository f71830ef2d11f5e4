// SPDX-License-Identifier: MIT
// What the program writes: the waiting line, the report of a sample, and the
// line that names the frames the kernel dropped.
#pragma once

#include <string>

namespace harness {

// The frames a run takes.
constexpr int sampleSize = 1000;

constexpr const char *waitingLine = "Attendo i pacchetti...\n";

// The start of the drops line; the count and a line break follow.
constexpr const char *dropsLead = "Trame scartate dal kernel durante la cattura: ";

// The shares of one report, in percent.
struct Shares {
    int ip = 0, tcp = 0, icmp = 0, udp = 0, otherIp = 0, arp = 0, other = 0;
};

// All a run writes on standard output and on standard error.
struct Written {
    std::string out;
    std::string err;
};

// The report of a whole sample with these shares.
std::string expectedReport(const Shares &shares);
// The program's whole standard output for such a run: the waiting line, then the report.
std::string expectedOutput(const Shares &shares);

}  // namespace harness
