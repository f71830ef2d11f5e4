// SPDX-License-Identifier: MIT
#include "expected.h"

#include <cstdio>
#include <regex>
#include <vector>

namespace harness {

std::string expectedReport(const Shares &s)
{
    // The fixed text and eight numbers of at most 11 characters each stay well below 512; snprintf
    // would cut a longer text short without a word, so check the size when adding lines.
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

std::string countLine(int taken)
{
    return countLead + std::to_string(taken) + " di " + std::to_string(sampleSize);
}

std::string shortCountLine(int taken)
{
    return std::to_string(taken) + "/" + std::to_string(sampleSize);
}

// Replays the text with a cursor: "\r" only moves it back, so the tail of a longer earlier text
// stays. "abc\rX" shows as "Xbc".
std::string screen(const std::string &written, int columns)
{
    // Without a width the limit is npos, which the column never reaches, so no line wraps.
    const std::size_t width = columns == 0 ? std::string::npos : static_cast<std::size_t>(columns);
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : written) {
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            // The wrap waits for the next character. With 3 columns, "abcd" becomes "abc" and "d",
            // but "abc\rX" stays on one line as "Xbc", and "abc\n" leaves no additional empty
            // line.
            if (column == width) {
                lines.emplace_back();
                column = 0;
            }
            std::string &line = lines.back();
            if (column >= line.size()) {
                line.resize(column + 1, ' ');
            }
            line[column++] = c;
        }
    }
    std::string shown;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // On an empty or blank line find_last_not_of gives npos, and npos + 1 is 0, so nothing is
        // added.
        shown += lines[i].substr(0, lines[i].find_last_not_of(' ') + 1);
        if (i + 1 < lines.size()) {
            shown += '\n';
        }
    }
    return shown;
}

std::vector<int> countsIn(const std::string &written)
{
    // Only the digits are captured: "\r312/1000" and "\rPacchetti presi: 312 di 1000" both give
    // 312. A count without a carriage return right before it is not found.
    static const std::regex count("\r(?:" + std::string(countLead) + ")?([0-9]+)(?: di |/)" +
                                  std::to_string(sampleSize));
    std::vector<int> counts;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), count); it != std::sregex_iterator(); ++it) {
        counts.push_back(std::stoi((*it)[1]));
    }
    return counts;
}

}  // namespace harness
