// SPDX-License-Identifier: MIT
#include "skips.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace harness {

// Reads two environment variables to decide whether a skip counts as a failure and where the
// reason for a skip is written.
bool skipsFail()
{
    const char *noSkip = std::getenv("CONTAPACCHETTI_NO_SKIP");
    return noSkip != nullptr && std::strcmp(noSkip, "1") == 0;
}

void noteSkip(const std::string &why)
{
    const char *notes = std::getenv("CONTAPACCHETTI_SKIP_NOTES");
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    if (notes != nullptr && *notes != '\0' && test != nullptr) {
        // Append mode keeps the notes already in the file.
        std::ofstream(notes, std::ios::app) << test->test_suite_name() << '.' << test->name() << ": " << why << '\n';
    }
}

}  // namespace harness
