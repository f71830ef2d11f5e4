// SPDX-License-Identifier: MIT
// A normal user runs a copy of the program that carries cap_net_raw.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "assertions.h"
#include "harness.h"
#include "skips.h"
#include "staging.h"

namespace {

using namespace harness;

class Capability : public testing::Test {
protected:
    // A staged copy of the program that carries cap_net_raw; skips where none can be had.
    void SetUp() override
    {
        copy = staging.copy(programPath());
        if (copy.empty()) {
            SKIP_OR_FAIL(std::string(cannotStage));
        }
        const std::string setcap = "setcap cap_net_raw=ep " + copy + " 2>&1";
        if (geteuid() != 0 || std::system(setcap.c_str()) != 0) {
            SKIP_OR_FAIL(
                std::string("cannot give a copy of the program cap_net_raw (needs root with CAP_SETFCAP, "
                            "setcap from libcap2-bin and a file system with extended attributes)"));
        }
    }

    Outcome launch(Launch run) const
    {
        run.program = copy;
        run.asNobody = true;
        return harness::launch(run);
    }

    Staging staging;
    std::string copy;
};

long sysctlValue(const char *path)
{
    long value = 0;
    std::ifstream(path) >> value;
    return value;
}

TEST_F(Capability, NormalUserWithCapNetRawGetsTheReport)
{
    const Outcome outcome = launch({.frames = times(sampleSize, {ipv4(IPPROTO_TCP), arp()})});
    REQUIRE_NAMESPACE(outcome);
    EXPECT_TRUE(reportIs(outcome, {.ip = 50, .tcp = 100, .arp = 50}));
}

// Without CAP_NET_ADMIN the queue cannot pass net.core.rmem_max, but it grows
// up to it: a burst of full-size frames that such a queue holds, and the
// default one does not, loses none.
TEST_F(Capability, QueueGrowsUpToTheSystemsLimit)
{
    // The kernel doubles what it is asked, the program asks for
    // CONTAPACCHETTI_QUEUE_BYTES, and it charges a full-size frame about
    // 2,300 bytes, never under 2,048.
    constexpr long asked = CONTAPACCHETTI_QUEUE_BYTES;
    constexpr long charge = 2304;
    constexpr long leastCharge = 2048;
    const long granted = 2 * std::min(asked, sysctlValue("/proc/sys/net/core/rmem_max"));
    const long byDefault = sysctlValue("/proc/sys/net/core/rmem_default");
    const int burst = static_cast<int>(std::min<long>(sampleSize, granted * 85 / 100 / charge));
    if (burst * leastCharge <= byDefault * 5 / 4) {
        SKIP_OR_FAIL("net.core.rmem_max (" + std::to_string(granted / 2) +
                     ") is too small here to tell its queue from the default one (" + std::to_string(byDefault) + ")");
    }

    const Outcome outcome =
        launch({.burst = times(burst, {fullSize(arp())}), .frames = times(sampleSize - burst, {ipv4(IPPROTO_TCP)})});
    REQUIRE_NAMESPACE(outcome);
    const int arpShare = burst * 100 / sampleSize;
    EXPECT_TRUE(reportIs(outcome, {.ip = 100 - arpShare, .tcp = burst < sampleSize ? 100 : 0, .arp = arpShare}))
        << "a burst of " << burst << " full-size frames";
}

}  // namespace
