// SPDX-License-Identifier: MIT
// What a waiting run must not do: change an interface, spend CPU time, or be
// woken for nothing, on a terminal or off it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness.h"
#include "skips.h"
#include "table.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;
using table::PrintTo;

// How long each run waits with no frame coming, once it is ready.
constexpr auto quietWait = 2s;
// Generous bounds for all that time: a loop that woke ten times a second
// would pass the first twice over, one that spun the second ten times over.
// What is measured starts once a count has had time to catch up.
constexpr long mostWakeUps = 10;
constexpr auto mostCpu = 200ms;

Launch waitingQuietly(Stream out, Stream err, TerminalSettings tty = {}, int framesFirst = 0)
{
    return {.frames = times(framesFirst, {ipv4(IPPROTO_TCP)}),
            .out = out,
            .err = err,
            .tty = tty,
            .signalAfterFrames = SIGTERM,
            .signalDelay = quietWait};
}

std::vector<table::Row<>> rows()
{
    return {
        {"OffTerminal", waitingQuietly(Stream::pipe, Stream::pipe)},
        {"OnTerminal", waitingQuietly(Stream::terminal, Stream::sameAsOut)},
        // Once the count has caught up with the last frame.
        {"OnTerminalAfterFrames", waitingQuietly(Stream::pipe, Stream::terminal, {}, 300)},
        // Where the count may not show.
        {"InTheBackground", waitingQuietly(Stream::pipe, Stream::terminal, {.job = Job::background}, 300)},
        {"WhereNoCountFits", waitingQuietly(Stream::pipe, Stream::terminal, {.columns = 8}, 300)},
    };
}

class Waiting : public testing::TestWithParam<table::Row<>> {};

TEST_P(Waiting, ChangesNoInterfaceAndCostsNothing)
{
    const Outcome outcome = launch(GetParam().launch);
    REQUIRE_NAMESPACE(outcome);
    EXPECT_FALSE(outcome.killedAtLimit);
    EXPECT_EQ(outcome.signal, SIGTERM);
    // Every link's promiscuity and all-multicast counts, as they were.
    ASSERT_NE(outcome.linksBefore, "");
    EXPECT_EQ(outcome.linksBefore.find('?'), std::string::npos) << outcome.linksBefore;
    EXPECT_EQ(outcome.linksWhileWaiting, outcome.linksBefore);
    EXPECT_LT(outcome.measured.quietWakeUps, mostWakeUps);
    EXPECT_LT(outcome.measured.quietCpu, mostCpu) << outcome.measured.quietCpu.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Quiet, Waiting, testing::ValuesIn(rows()), table::RowName());

}  // namespace
