// SPDX-License-Identifier: MIT
// A person at a terminal: standard error there shows the frames taken so far,
// rewritten in place from the waiting line on, never more than a tenth of a
// second late and never more often; the count is gone before anything else
// is written there. Off a terminal nothing of it shows.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "checks.h"
#include "faults.h"
#include "harness.h"
#include "table.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;
using table::PrintTo;

// What each stream shows (a terminal's screen, a pipe's bytes) and how the run ends.
struct Shown {
    std::string out;
    std::string err;
    int exitCode = 0;  // -1: a signal ended it
};

// The count is rewritten at most this often.
constexpr auto countInterval = 100ms;

std::vector<Frame> mix()
{
    return times(sampleSize, {ipv4(IPPROTO_TCP), arp(), ipv4(IPPROTO_UDP), ipv6(IPPROTO_TCP)});
}
const Shares mixShares{.ip = 50, .tcp = 50, .udp = 50, .arp = 25, .other = 25};

Launch onStreams(Stream out, Stream err, std::vector<Frame> frames = mix())
{
    return {.frames = std::move(frames), .out = out, .err = err};
}

const table::Row<Shown> rows[] = {
    {"CountThenReport", [] { return onStreams(Stream::terminal, Stream::sameAsOut); }, {expectedOutput(mixShares), ""}},
    // As in contapacchetti > file: the file gets exactly what it gets off a terminal.
    {"CountOnItsOwnTerminal",
     [] { return onStreams(Stream::pipe, Stream::terminal); },
     {expectedOutput(mixShares), ""}},
    {"NoCountWithStandardErrorOffTerminal",
     [] { return onStreams(Stream::terminal, Stream::pipe); },
     {expectedOutput(mixShares), ""}},
    // The frames stop coming: the screen catches up with the last of them.
    {"CountCatchesUpWhenFramesStop",
     [] {
         Launch run = onStreams(Stream::terminal, Stream::sameAsOut, times(300, {ipv4(IPPROTO_TCP)}));
         run.signalAfterFrames = SIGTERM;
         run.signalDelay = 1s;
         return run;
     },
     {waitingLine + countLine(300), "", -1}},
    {"FailureMessageStartsItsLine",
     [] {
         Launch run = onStreams(Stream::terminal, Stream::sameAsOut, times(499, {ipv4(IPPROTO_TCP)}));
         run.faults = {{fault::recvfromFailsAt, "500"}};
         return run;
     },
     {std::string(waitingLine) + "recvfrom fallita: Network is down\n", "", 1}},
    // Ctrl-Z and fg while frames come: no failure, none lost.
    {"StoppedAndContinued",
     [] {
         Launch run = onStreams(Stream::terminal, Stream::sameAsOut, times(sampleSize - 10, {ipv4(IPPROTO_TCP)}));
         run.burst = times(10, {arp()});
         return run;
     },
     {expectedOutput({.ip = 99, .tcp = 100, .arp = 1}), ""}},
};

bool isTerminal(const Launch &run)
{
    return run.err == Stream::terminal || (run.err == Stream::sameAsOut && run.out == Stream::terminal);
}

// What `stream` shows of what was written to it.
std::string shown(Stream stream, const std::string &written)
{
    return stream == Stream::terminal ? screen(written) : written;
}

// The counts written, in order, each from its line's start.
std::vector<int> countsIn(const std::string &written)
{
    std::vector<int> counts;
    const std::string lead = std::string("\r") + countLead;
    for (std::size_t at = written.find(lead); at != std::string::npos; at = written.find(lead, at + 1)) {
        counts.push_back(std::stoi(written.substr(at + lead.size())));
    }
    return counts;
}

class Terminal : public testing::TestWithParam<table::Row<Shown>> {};

TEST_P(Terminal, ShowsTheCountOnlyThere)
{
    RUN_ROW(run, outcome);
    const Shown &expected = GetParam().expected;
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(shown(run.out, outcome.out), expected.out);
    EXPECT_EQ(shown(run.err, outcome.err), expected.err);
    EXPECT_EQ(outcome.exitCode, expected.exitCode);

    const std::vector<int> counts = countsIn(run.err == Stream::sameAsOut ? outcome.out : outcome.err);
    if (!isTerminal(run)) {
        EXPECT_TRUE(counts.empty());
        return;
    }
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), 0);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LE(counts.back(), sampleSize);
    const auto mostWrites = outcome.runTime / countInterval + 2;
    EXPECT_LE(static_cast<long>(counts.size()), mostWrites) << "counts in " << outcome.runTime.count() << " ms";
    if (run.out == Stream::terminal && run.err == Stream::sameAsOut) {
        std::string start = waitingLine;
        start += '\r';
        start += countLine(0);
        EXPECT_EQ(outcome.out.rfind(start, 0), 0U) << "no count from the waiting line on";
    }
}

INSTANTIATE_TEST_SUITE_P(Count, Terminal, testing::ValuesIn(rows), table::RowName());

}  // namespace
