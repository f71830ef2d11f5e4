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

#include "faults.h"
#include "harness.h"
#include "skips.h"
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

// The program's standard output and error on a terminal of their own or together.
constexpr Stream terminal = Stream::terminal;
constexpr Stream same = Stream::sameAsOut;

std::vector<table::Row<Shown>> rows()
{
    const std::string report = expectedOutput(mixShares);
    return {
        {"CountThenReport", {.frames = mix(), .out = terminal, .err = same}, {report, ""}},
        // As in contapacchetti > file: the file gets exactly what it gets off a terminal.
        {"CountOnItsOwnTerminal", {.frames = mix(), .out = Stream::pipe, .err = terminal}, {report, ""}},
        {"NoCountWithStandardErrorOffTerminal", {.frames = mix(), .out = terminal, .err = Stream::pipe}, {report, ""}},
        // The frames stop coming: the screen catches up with the last of them.
        {"CountCatchesUpWhenFramesStop",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .signalAfterFrames = SIGTERM,
          .signalDelay = 1s},
         {waitingLine + countLine(300), "", -1}},
        {"FailureMessageStartsItsLine",
         {.faults = {{fault::recvfromFailsAt, "500"}},
          .frames = times(499, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same},
         {std::string(waitingLine) + receiveFailure + "Network is down\n", "", 1}},
        // Ctrl-Z and fg while frames come: no failure, none lost.
        {"StoppedAndContinued",
         {.burst = times(10, {arp()}),
          .frames = times(sampleSize - 10, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same},
         {expectedOutput({.ip = 99, .tcp = 100, .arp = 1}), ""}},
    };
}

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
    const Launch &run = GetParam().launch;
    const Outcome outcome = launch(run);
    REQUIRE_NAMESPACE(outcome);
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

INSTANTIATE_TEST_SUITE_P(Count, Terminal, testing::ValuesIn(rows()), table::RowName());

}  // namespace
