// SPDX-License-Identifier: MIT
#include "expected.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <vector>

namespace harness {

// Builds the text that a run should write, and replays what it did write on model terminals to get
// what a reader would see. Screen breaks text into rows as it arrives, while Lines keeps whole
// lines and works out rows from the width. rewrappedScreen writes on Lines first and then lays the
// result out on a Screen. countsIn skips the models and reads the counts from the raw text.
std::string expectedReport(const Shares &s)
{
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

namespace {

// A terminal's lines and the column where its cursor stands, on the last line.
struct Screen {
    std::vector<std::string> lines{1};
    std::size_t column = 0;
};

void writeOn(Screen &screen, const std::string &written, int columns)
{
    // With 0 columns the width is npos, which the column never reaches, so nothing wraps.
    const std::size_t width = columns == 0 ? std::string::npos : static_cast<std::size_t>(columns);
    for (const char c : written) {
        if (c == '\n') {
            screen.lines.emplace_back();
            screen.column = 0;
        } else if (c == '\r') {
            screen.column = 0;
        } else {
            // Wrapping waits for the next character: at width 5, "abcde" leaves the cursor at
            // column 5 of the same row, and a "\r" still returns to that row's start.
            if (screen.column == width) {
                screen.lines.emplace_back();
                screen.column = 0;
            }
            std::string &line = screen.lines.back();
            if (screen.column >= line.size()) {
                line.resize(screen.column + 1, ' ');
            }
            line[screen.column++] = c;
        }
    }
}

std::string shownOn(const Screen &screen)
{
    std::string shown;
    for (std::size_t i = 0; i < screen.lines.size(); ++i) {
        const std::string &line = screen.lines[i];
        // Trailing blanks are dropped, so text overwritten with spaces counts as gone. On a blank
        // line npos + 1 is 0, which gives an empty string.
        shown += line.substr(0, line.find_last_not_of(' ') + 1);
        if (i + 1 < screen.lines.size()) {
            shown += '\n';
        }
    }
    return shown;
}

}  // namespace

std::string screen(const std::string &written, int columns)
{
    Screen screen;
    writeOn(screen, written, columns);
    return shownOn(screen);
}

// Here narrowing cuts off what stands beyond the new edge. `narrowedAt` is an offset into
// `written` and must not exceed its size, or substr throws.
std::string screen(const std::string &written, int columns, std::size_t narrowedAt, int narrowTo)
{
    Screen screen;
    writeOn(screen, written.substr(0, narrowedAt), columns);
    const auto width = static_cast<std::size_t>(narrowTo);
    for (std::string &line : screen.lines) {
        line.resize(std::min(line.size(), width));
    }
    // A cursor beyond the edge stops at it: from column 60, narrowed to 40, it stands at 40, and
    // the next character opens a new row.
    screen.column = std::min(screen.column, width);
    writeOn(screen, written.substr(narrowedAt), narrowTo);
    return shownOn(screen);
}

namespace {

// A terminal that keeps each line whole, however many rows it takes, and the cursor's place in it.
struct Lines {
    std::vector<std::string> lines{1};
    std::size_t offset = 0;    // in the last line
    bool wrapPending = false;  // a character was just written in a row's last column
};

// `width` must not be 0, since the offset is divided by it.
void writeOn(Lines &screen, const std::string &written, std::size_t width)
{
    for (const char c : written) {
        std::string &line = screen.lines.back();
        if (c == '\n') {
            screen.lines.emplace_back();
            screen.offset = 0;
        } else if (c == '\r') {
            // "\r" goes to the start of the cursor's row: at width 10, offset 23 becomes 20.
            // Offset 20 with a wrap pending still belongs to the row just filled, so it becomes
            // 10.
            screen.offset = screen.wrapPending ? screen.offset - width : screen.offset - screen.offset % width;
        } else {
            if (screen.offset >= line.size()) {
                line.resize(screen.offset + 1, ' ');
            }
            line[screen.offset++] = c;
            screen.wrapPending = screen.offset % width == 0;
            continue;
        }
        screen.wrapPending = false;
    }
}

}  // namespace

std::string rewrappedScreen(const std::string &written, int columns, std::size_t narrowedAt, int narrowTo)
{
    Lines lines;
    writeOn(lines, written.substr(0, narrowedAt), static_cast<std::size_t>(columns));
    // The pending wrap was worked out for the old width; from here a "\r" goes by the offset and
    // the new width.
    lines.wrapPending = false;
    writeOn(lines, written.substr(narrowedAt), static_cast<std::size_t>(narrowTo));
    Screen widened;
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        writeOn(widened, lines.lines[i] + (i + 1 < lines.lines.size() ? "\n" : ""), columns);
    }
    return shownOn(widened);
}

// Returns the counts in the order written, repeats included. Only a count right after a "\r"
// matches, and group 1 is the number taken, as the other groups don't capture.
std::vector<int> countsIn(const std::string &written)
{
    static const std::regex count("\r(?:" + std::string(countLead) + ")?([0-9]+)(?: di |/)" +
                                  std::to_string(sampleSize));
    std::vector<int> counts;
    for (auto it = std::sregex_iterator(written.begin(), written.end(), count); it != std::sregex_iterator(); ++it) {
        counts.push_back(std::stoi((*it)[1]));
    }
    return counts;
}

}  // namespace harness
