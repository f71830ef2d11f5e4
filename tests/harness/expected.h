// SPDX-License-Identifier: MIT
// What the program writes, each text named once: the waiting line, the
// report of a sample, the failure lines, the line that names the frames the
// kernel dropped, the privilege hint, and the count it keeps on a terminal;
// and what a terminal shows of it all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace harness {

// The frames a run takes.
constexpr int sampleSize = 1000;

constexpr const char *waitingLine = "Attendo i pacchetti...\n";

// The failure lines' starts, as perror writes them; the system's text and a line break follow.
constexpr const char *socketFailure = "Socket fallita: ";
constexpr const char *receiveFailure = "recvfrom fallita: ";
constexpr const char *writeFailure = "Scrittura fallita: ";

// The start of the drops line; the count and a line break follow.
constexpr const char *dropsLead = "Trame scartate dal kernel durante la cattura: ";

// The line after "Socket fallita: ..." when the socket wants a privilege the run lacks.
constexpr const char *privilegeHint =
    "Serve il privilegio cap_net_raw: avviare come root o con sudo, "
    "oppure dare setcap cap_net_raw=ep al programma installato\n";

// The start of the count of frames taken that a terminal shows; "N di 1000" follows.
constexpr const char *countLead = "Pacchetti presi: ";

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
// The count line as a terminal shows it: "Pacchetti presi: 312 di 1000".
std::string countLine(int taken);
// Its short form, where the terminal is too narrow for that: "312/1000".
std::string shortCountLine(int taken);

// What a terminal shows once `written` has been written to it: a carriage
// return goes back to the line's start, what follows writes over what was
// there, and blanks at a line's end show as nothing. Lines end in a line
// break but the last, where the cursor stands. On a terminal `columns` wide
// (0: as wide as need be) a character past the last column goes to the next line.
std::string screen(const std::string &written, int columns = 0);
// The same on a terminal narrowed to `narrowTo` columns once `narrowedAt`
// bytes had been written: as the Linux console and xterm do, each line is cut
// at the new width.
std::string screen(const std::string &written, int columns, std::size_t narrowedAt, int narrowTo);

// The same on a terminal narrowed to `narrowTo` columns once `narrowedAt`
// bytes had been written, that rewraps its lines as tmux does: a line's start
// stays on the row above, out of reach of a carriage return; widened again to
// `columns` once all is written, it joins each line's rows again.
std::string rewrappedScreen(const std::string &written, int columns, std::size_t narrowedAt, int narrowTo);

// The counts of frames taken that `written` holds, in order, each from its
// line's start, in either form.
std::vector<int> countsIn(const std::string &written);

}  // namespace harness
