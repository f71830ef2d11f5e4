// SPDX-License-Identifier: MIT
// A person at a terminal: standard error there shows the frames taken so far,
// rewritten in place from the waiting line on, at most ten times a second and
// never more than an eighth of a second behind a frame; the count is gone
// before anything else is written there, and comes back whenever the terminal
// is the program's again. Off a terminal nothing of it shows.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// What the terminal that standard error writes to holds of the count.
enum class Count {
    shown,                  // counts from 0 up, in order, at most one an interval
    shownAfterWaitingLine,  // the same, the first right after the waiting line on the terminal they share
    shownFromForeground,    // counts in order, at most one an interval, once the job has the terminal's foreground
    none,                   // no count: standard error is off the terminal
    notAByte,               // not a byte written there at all
};

// The count is rewritten at most this often.
constexpr auto countInterval = 100ms;
// The most it may be behind a frame it can show: an eighth of a second, with
// room for a loaded machine; a wait on a clock of its own twice the count's
// interval would pass it.
constexpr auto mostBehind = 125ms + 50ms;
// Generous bounds for a loaded machine: how late a frame may show in the count,
// where frames come further apart than that, and how late the count may come
// back once the terminal is the program's again; the CPU share of a trickle.
constexpr auto mostLate = 300ms;
constexpr long mostCpuPercent = 25;
// How late the count may show once the job comes to the foreground with no
// signal: the program looks at its terminal once a second; "at once".
constexpr auto mostLateInForeground = 2000ms;
// The wake-ups that paced frames may cost where the count may not show: one
// a frame, as off a terminal, one a second to look at the terminal, and a few.
long mostWakeUpsHidden(std::size_t frames, std::chrono::milliseconds time)
{
    return static_cast<long>(frames) + static_cast<long>(time / 1s) + 4;
}

// What each stream shows (a terminal's screen, a pipe's bytes), how the run
// ends, and what is asked of its count.
struct Shown {
    std::string out = {};
    std::string err = {};
    int exitCode = 0;  // -1: a signal ended it
    Count count = Count::shown;
    std::chrono::milliseconds lateAtMost{0};  // the most a paced frame may wait to be counted; 0: no bound
    long cpuPercentAtMost = 0;                // the CPU share while the frames are paced; 0: no bound
    bool wakesForFramesAlone = false;         // while the frames are paced: at most mostWakeUpsHidden()
    long heldWakeUpsAtMost = -1;              // the wake-ups behind a held terminal, the count caught up; -1: no bound
    std::chrono::milliseconds countBackAtMost{0};  // how soon the count must show once the terminal is the
                                                   // program's again (Ctrl-Q, fg); 0: no bound
};

std::vector<Frame> mix()
{
    return times(sampleSize, {ipv4(IPPROTO_TCP), arp(), ipv4(IPPROTO_UDP), ipv6(IPPROTO_TCP)});
}
const Shares mixShares{.ip = 50, .tcp = 50, .udp = 50, .arp = 25, .other = 25};

// The program's standard output and error on a terminal of their own or together.
constexpr Stream terminal = Stream::terminal;
constexpr Stream same = Stream::sameAsOut;

// A run on standard error's own terminal, `columns` wide, that SIGTERM ends a
// second after its 300th frame.
Launch catchingUpAt(int columns)
{
    return {.frames = times(300, {ipv4(IPPROTO_TCP)}),
            .err = terminal,
            .tty = {.columns = columns},
            .signalAfterFrames = SIGTERM,
            .signalDelay = 1s};
}

// A whole sample, its frames `gap` apart, with standard error on its own terminal.
Launch trickle(int count, std::chrono::milliseconds gap)
{
    return {.frames = times(count, {ipv4(IPPROTO_TCP)}),
            .frameGap = gap,
            .err = terminal,
            .signalAfterFrames = count < sampleSize ? SIGTERM : 0};
}

// Pairs of frames, as pings bring them, on standard error's own terminal, ended by SIGTERM.
Launch pairs(TerminalSettings tty)
{
    return {.frames = times(30, {ipv4(IPPROTO_ICMP)}),
            .frameGap = 200ms,
            .pairGap = 5ms,
            .err = terminal,
            .tty = tty,
            .signalAfterFrames = SIGTERM};
}

// A run on standard error's own terminal, 40 columns wide, narrowed to `columns`
// once the count of 300 frames shows, then given 300 more; SIGTERM ends it a second after.
Launch narrowedWhileCounting(int columns)
{
    return {.frames = times(300, {ipv4(IPPROTO_TCP)}),
            .framesAfterChange = times(300, {ipv4(IPPROTO_TCP)}),
            .err = terminal,
            .tty = {.columns = 40, .narrowTo = columns},
            .signalAfterFrames = SIGTERM,
            .signalDelay = 1s};
}

// A run on one terminal for both streams, 40 columns wide, narrowed to 20 after
// the count of 999 frames shows, then given the last frame.
Launch narrowedBeforeTheLastFrame(bool rewraps)
{
    return {.frames = times(sampleSize - 1, {ipv4(IPPROTO_TCP)}),
            .framesAfterChange = times(1, {ipv4(IPPROTO_TCP)}),
            .out = terminal,
            .err = same,
            .tty = {.columns = 40, .narrowTo = 20, .rewraps = rewraps}};
}
// What that terminal shows where the count of 999 frames stays on its line and the report starts the next.
std::string reportBelowTheCount(bool rewraps)
{
    const std::string count = '\r' + countLine(sampleSize - 1);
    const std::string written = waitingLine + count + '\n' + expectedReport({.ip = 100, .tcp = 100});
    const std::size_t narrowedAt = std::string(waitingLine).size() + count.size();
    return rewraps ? rewrappedScreen(written, 40, narrowedAt, 20) : screen(written, 40, narrowedAt, 20);
}

std::vector<table::Row<Shown>> rows()
{
    const std::string report = expectedOutput(mixShares);
    const std::string tcpReport = expectedOutput({.ip = 100, .tcp = 100});
    return {
        {"CountThenReport",
         {.frames = mix(), .out = terminal, .err = same},
         {.out = report, .count = Count::shownAfterWaitingLine}},
        // As in contapacchetti > file: the file gets exactly what it gets off a terminal.
        {"CountOnItsOwnTerminal", {.frames = mix(), .out = Stream::pipe, .err = terminal}, {.out = report}},
        {"NoCountWithStandardErrorOffTerminal",
         {.frames = mix(), .out = terminal, .err = Stream::pipe},
         {.out = report, .count = Count::none}},
        // The frames stop coming: the screen catches up with the last of them.
        {"CountCatchesUpWhenFramesStop",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .signalAfterFrames = SIGTERM,
          .signalDelay = 1s},
         {.out = waitingLine + countLine(300), .exitCode = -1, .count = Count::shownAfterWaitingLine}},
        {"FailureMessageStartsItsLine",
         {.faults = {{fault::recvfromFailsAt, "500"}},
          .frames = times(500, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same},
         {.out = std::string(waitingLine) + receiveFailure + "Network is down\n",
          .exitCode = 1,
          .count = Count::shownAfterWaitingLine}},
        // A receive that finds no frame waiting is no frame: the failing one is the 500th frame's.
        {"ReceiveToFailWaitsForItsFrame",
         {.faults = {{fault::recvfromFailsAt, "500"}},
          .frames = times(499, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .signalAfterFrames = SIGTERM,
          .signalDelay = 1s},
         {.out = waitingLine + countLine(499), .exitCode = -1, .count = Count::shownAfterWaitingLine}},
        // The terminal of a session, the program its foreground job: as at a shell's prompt.
        {"CountInTheForeground", {.frames = mix(), .err = terminal, .tty = {.job = Job::foreground}}, {.out = report}},
        // As sh -c 'contapacchetti > file; true' from a shell: the program's job, led by the sh.
        {"CountWhereItDoesNotLeadItsGroup",
         {.frames = mix(), .err = terminal, .tty = {.job = Job::foregroundInParentsGroup}},
         {.out = report}},
        // As contapacchetti > file &: nothing over the shell's line, and never stopped for it (tostop).
        {"NoCountInTheBackground",
         {.frames = mix(), .err = terminal, .tty = {.job = Job::background}},
         {.out = report, .count = Count::notAByte}},
        // And frames cost there what they cost off a terminal, and a look at it a second.
        {"PairsInTheBackground",
         pairs({.job = Job::background}),
         {.out = waitingLine, .exitCode = -1, .count = Count::notAByte, .wakesForFramesAlone = true}},
        {"PairsWhereNoCountFits",
         pairs({.columns = 8}),
         {.out = waitingLine, .exitCode = -1, .count = Count::notAByte, .wakesForFramesAlone = true}},
        // As contapacchetti > file & then fg on a quiet host: bash sends no signal, the count shows all the same.
        {"BroughtToTheForegroundOnAQuietHost",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .err = terminal,
          .tty = {.job = Job::background, .toForeground = true},
          .signalAfterFrames = SIGTERM},
         {.out = waitingLine,
          .err = shellOnForeground + countLine(300),
          .exitCode = -1,
          .count = Count::shownFromForeground,
          .countBackAtMost = mostLateInForeground}},
        // The same while frames keep coming: the count shows before they stop.
        {"BroughtToTheForegroundWhileFramesCome",
         {.frames = times(5, {ipv4(IPPROTO_TCP)}),
          .frameGap = 200ms,
          .framesAfterChange = times(15, {ipv4(IPPROTO_TCP)}),
          .err = terminal,
          .tty = {.job = Job::background, .toForeground = true},
          .signalAfterFrames = SIGTERM},
         {.out = waitingLine,
          .err = shellOnForeground + countLine(20),
          .exitCode = -1,
          .count = Count::shownFromForeground}},
        // Ctrl-Z and fg on a quiet host: the count comes back below the shell's lines.
        {"SuspendedOnAQuietHost",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .err = terminal,
          .tty = {.job = Job::foreground, .suspended = true},
          .signalAfterFrames = SIGTERM},
         {.out = waitingLine,
          .err = countLine(300) + shellOnStop + shellOnForeground + countLine(300),
          .exitCode = -1,
          .countBackAtMost = mostLate}},
        // As Ctrl-Z and bg under tostop while it counts: not a byte more there, not even
        // the erase, which would stop it before its report.
        {"MovedToTheBackgroundWritesNoMore",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .framesAfterChange = times(sampleSize - 300, {ipv4(IPPROTO_TCP)}),
          .err = terminal,
          .tty = {.job = Job::foreground, .toBackground = true}},
         {.out = tcpReport, .err = countLine(300)}},
        // A window dragged narrower while it counts: the short count takes the line
        // alone, though the terminal cut the long one at its new width.
        {"NarrowedWhileCounting",
         narrowedWhileCounting(20),
         {.out = waitingLine, .err = shortCountLine(600), .exitCode = -1}},
        // Narrowed to where a count of 300 fits the long form but the widest does not:
        // the short count, the long one blanked first.
        {"NarrowedJustBelowTheLongCount",
         narrowedWhileCounting(28),
         {.out = waitingLine, .err = shortCountLine(600), .exitCode = -1}},
        // Narrowed after the last count: its line stays, cut or rewrapped, and the report
        // starts below it, never glued to the count's start on the row above.
        {"NarrowedAfterTheLastCount", narrowedBeforeTheLastFrame(false), {.out = reportBelowTheCount(false)}},
        {"NarrowedAfterTheLastCountWhereLinesRewrap",
         narrowedBeforeTheLastFrame(true),
         {.out = reportBelowTheCount(true)}},
        // Narrowed while it counts, the short count rewritten since: the start of the
        // long one stays on the row above, and the report starts below it all the same.
        {"NarrowedWhileCountingWhereLinesRewrap",
         {.frames = times(300, {ipv4(IPPROTO_TCP)}),
          .frameGap = 1ms,
          .framesAfterChange = times(sampleSize - 300, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .tty = {.columns = 40, .narrowTo = 20, .rewraps = true}},
         {.out = waitingLine + (countLead + std::to_string(300) + '\n') + tcpReport.substr(std::strlen(waitingLine))}},
        // As after Ctrl-S: the count waits, the frames do not; nothing dropped.
        {"OutputStoppedHoldsUpNoFrame",
         {.frames = times(sampleSize, {ipv4(IPPROTO_TCP)}),
          .frameGap = 1ms,
          .out = terminal,
          .err = same,
          .tty = {.outputStopped = true}},
         {.out = tcpReport, .count = Count::shownAfterWaitingLine, .cpuPercentAtMost = mostCpuPercent}},
        // Ctrl-S while frames come, Ctrl-Q once they have stopped: the count catches up
        // at once though no frame comes after, and meanwhile the program sleeps.
        {"CountCatchesUpAfterOutputResumes",
         {.frames = times(400, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .tty = {.outputStopped = true},
          .signalAfterFrames = SIGTERM,
          .signalDelay = 1s},
         {.out = waitingLine + countLine(400),
          .exitCode = -1,
          .count = Count::shownAfterWaitingLine,
          .heldWakeUpsAtMost = 2,
          .countBackAtMost = mostLate}},
        // Frames flood in after the sample while Ctrl-S holds the last erase: the drops
        // named are the sample's alone, here none.
        {"FloodAfterTheSampleBehindHeldOutput",
         {.frames = times(sampleSize, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .tty = {.outputStopped = true, .floodWhileHeld = true}},
         {.out = tcpReport, .count = Count::shownAfterWaitingLine}},
        // Never a line wider than the terminal: the full count, the short one, or none.
        {"FullCountWhereItFits", catchingUpAt(29), {.out = waitingLine, .err = countLine(300), .exitCode = -1}},
        {"ShortCountOnANarrowTerminal",
         catchingUpAt(28),
         {.out = waitingLine, .err = shortCountLine(300), .exitCode = -1}},
        {"ShortCountWhereItJustFits",
         catchingUpAt(9),
         {.out = waitingLine, .err = shortCountLine(300), .exitCode = -1}},
        {"NoCountWhereNoneFits", catchingUpAt(8), {.out = waitingLine, .exitCode = -1, .count = Count::notAByte}},
        // The erase is no wider than the terminal either.
        {"NarrowTerminalErased", {.frames = mix(), .err = terminal, .tty = {.columns = 20}}, {.out = report}},
        // Frames 3 ms apart for seconds: at most ten rewrites a second, no spin,
        // and the widest count (up to 999) erased whole.
        {"SteadyTrickle", trickle(sampleSize, 3ms), {.out = tcpReport, .cpuPercentAtMost = mostCpuPercent}},
        // Each frame a moment after one that was just counted: the count follows within an eighth.
        {"FrameSoonAfterACountedOne",
         {.frames = times(24, {ipv4(IPPROTO_TCP)}),
          .frameGap = 300ms,
          .pairGap = 10ms,
          .err = terminal,
          .signalAfterFrames = SIGTERM},
         {.out = waitingLine, .err = countLine(24), .exitCode = -1, .lateAtMost = mostBehind}},
        // Frames far apart: each shows in the count at once.
        {"SlowTrickle",
         trickle(10, 400ms),
         {.out = waitingLine,
          .err = countLine(10),
          .exitCode = -1,
          .lateAtMost = mostLate,
          .cpuPercentAtMost = mostCpuPercent}},
        // Ctrl-Z and fg while frames come: no failure, none lost.
        {"StoppedAndContinued",
         {.burst = times(10, {arp()}),
          .frames = times(sampleSize - 10, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same},
         {.out = expectedOutput({.ip = 99, .tcp = 100, .arp = 1}), .count = Count::shownAfterWaitingLine}},
        // The same, or a debugger attaching, while frames come and the count is behind
        // them: a receive with a time limit is cut short then, not restarted.
        {"PausedWhileFramesCome",
         {.frames = times(sampleSize, {ipv4(IPPROTO_TCP)}), .frameGap = 3ms, .err = terminal, .pausesAmongFrames = 5},
         {.out = tcpReport}},
        // And while Ctrl-S holds the count back from the last frame: it still catches up.
        {"PausedWhileOutputStopped",
         {.frames = times(1, {ipv4(IPPROTO_TCP)}),
          .out = terminal,
          .err = same,
          .tty = {.outputStopped = true},
          .signalAfterFrames = SIGTERM,
          .signalDelay = 1s,
          .pausedWhileHeld = true},
         {.out = waitingLine + countLine(1), .exitCode = -1, .count = Count::shownAfterWaitingLine}},
    };
}

// What `stream` shows of what was written to it.
std::string shown(const Launch &run, const Outcome &outcome, Stream stream, const std::string &written)
{
    if (stream != Stream::terminal) {
        return written;
    }
    if (run.tty.narrowTo == 0) {
        return screen(written, run.tty.columns);
    }
    return run.tty.rewraps ? rewrappedScreen(written, run.tty.columns, outcome.terminalChangedAt, run.tty.narrowTo)
                           : screen(written, run.tty.columns, outcome.terminalChangedAt, run.tty.narrowTo);
}

class Terminal : public testing::TestWithParam<table::Row<Shown>> {};

TEST_P(Terminal, ShowsTheCountOnlyThere)
{
    const Launch &run = GetParam().launch;
    const Outcome outcome = launch(run);
    REQUIRE_NAMESPACE(outcome);
    const Shown &expected = GetParam().expected;
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(shown(run, outcome, run.out, outcome.out), expected.out);
    EXPECT_EQ(shown(run, outcome, run.err, outcome.err), expected.err);
    EXPECT_EQ(outcome.exitCode, expected.exitCode);

    if (expected.wakesForFramesAlone) {
        EXPECT_LE(outcome.measured.gapWakeUps, mostWakeUpsHidden(run.frames.size(), outcome.measured.gapTime))
            << "wake-ups for " << run.frames.size() << " frames in " << outcome.measured.gapTime.count() << " ms";
    }
    if (expected.heldWakeUpsAtMost >= 0) {
        EXPECT_LE(outcome.measured.heldWakeUps, expected.heldWakeUpsAtMost) << "wake-ups behind the held terminal";
    }
    if (expected.countBackAtMost > 0ms) {
        EXPECT_GE(outcome.measured.countBackAfter, 0ms) << "the count never came back";
        EXPECT_LE(outcome.measured.countBackAfter, expected.countBackAtMost)
            << "the count came back " << outcome.measured.countBackAfter.count() << " ms late";
    }

    const std::string &onTerminal = run.err == Stream::sameAsOut ? outcome.out : outcome.err;
    const std::vector<int> counts = countsIn(onTerminal);
    if (expected.count == Count::none) {
        EXPECT_TRUE(counts.empty());
        return;
    }
    if (expected.count == Count::notAByte) {
        EXPECT_EQ(onTerminal, "") << "not a byte of the count may be written there";
        return;
    }
    if (expected.cpuPercentAtMost > 0) {
        EXPECT_LT(outcome.measured.gapCpu.count() * 100, outcome.measured.gapTime.count() * expected.cpuPercentAtMost)
            << outcome.measured.gapCpu.count() << " ms of CPU time in " << outcome.measured.gapTime.count() << " ms";
    }
    if (expected.lateAtMost > 0ms) {
        EXPECT_LE(outcome.measured.countLateBy, expected.lateAtMost)
            << "a frame counted " << outcome.measured.countLateBy.count() << " ms late";
    }
    ASSERT_FALSE(counts.empty());
    if (expected.count != Count::shownFromForeground) {
        EXPECT_EQ(counts.front(), 0);
    }
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_LE(counts.back(), sampleSize);
    const auto mostWrites = outcome.runTime / countInterval + 2;
    EXPECT_LE(static_cast<long>(counts.size()), mostWrites) << "counts in " << outcome.runTime.count() << " ms";
    if (expected.count == Count::shownAfterWaitingLine) {
        std::string start = waitingLine;
        start += '\r';
        start += countLine(0);
        EXPECT_EQ(outcome.out.rfind(start, 0), 0U) << "no count from the waiting line on";
    }
}

INSTANTIATE_TEST_SUITE_P(Count, Terminal, testing::ValuesIn(rows()), table::RowName());

}  // namespace
