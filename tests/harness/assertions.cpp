// SPDX-License-Identifier: MIT
#include "assertions.h"

#include <string>

namespace harness {
namespace {

// The run ended by itself with `exitCode` and wrote exactly `written`.
testing::AssertionResult endedWith(const Outcome &outcome, int exitCode, const Written &written)
{
    testing::AssertionResult result = testing::AssertionSuccess();
    // Generic, so the same comparison serves the bool, the strings and the exit status.
    // PrintToString quotes strings and escapes their line breaks, so a stray "\n" or "\r" can be
    // seen in the message.
    const auto differs = [&](const std::string &what, const auto &was, const auto &expected) {
        if (!(was == expected)) {
            result = testing::AssertionFailure();
            result << what << ": " << testing::PrintToString(was) << ", not " << testing::PrintToString(expected)
                   << "\n";
        }
    };
    differs("killed at its limit", outcome.killedAtLimit, false);
    differs("standard output", outcome.out, written.out);
    differs("standard error", outcome.err, written.err);
    differs("exit status", outcome.exitCode, exitCode);
    return result;
}

}  // namespace

testing::AssertionResult reportIs(const Outcome &outcome, const Shares &shares)
{
    // The waiting line is part of the expected output, and the empty string makes any text on
    // standard error a failure.
    return endedWith(outcome, 0, {expectedOutput(shares), ""});
}

testing::AssertionResult failedRunIs(const Outcome &outcome, const Written &written)
{
    // Whatever the program wrote before it failed must be in `written.out` too.
    return endedWith(outcome, 1, written);
}

}  // namespace harness
