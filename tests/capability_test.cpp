// SPDX-License-Identifier: MIT
// A normal user runs a copy of the program that carries cap_net_raw.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "assertions.h"
#include "harness.h"
#include "skips.h"
#include "staging.h"

namespace {

using namespace harness;

// Grants cap_net_raw to a staged copy of the program, launches that copy as an unprivileged user
// on alternating TCP and ARP frames, and checks the shares it reports.
TEST(Capability, NormalUserWithCapNetRawGetsTheReport)
{
    Staging staging;
    const std::string copy = staging.copy(programPath());
    ASSERT_NE(copy, "");
    const std::string setcap = "setcap cap_net_raw=ep " + copy + " 2>&1";
    // The root check comes first, so setcap is not even started for other users.
    const bool capable = geteuid() == 0 && std::system(setcap.c_str()) == 0;
    if (!capable) {
        SKIP_OR_FAIL(
            std::string("cannot give a copy of the program cap_net_raw (needs root, setcap "
                        "from libcap2-bin and a file system with extended attributes)"));
    }

    const Outcome outcome =
        harness::launch({.frames = times(sampleSize, {ipv4(IPPROTO_TCP), arp()}), .program = copy, .asNobody = true});
    REQUIRE_NAMESPACE(outcome);
    // Half of the 1000 frames are TCP, so ip is 50; tcp is 100 because its base is the IPv4 frames
    // alone.
    EXPECT_TRUE(reportIs(outcome, {.ip = 50, .tcp = 100, .arp = 50}));
}

}  // namespace
