// SPDX-License-Identifier: MIT
// Rows of the parameterised tables, as data: each row has a name, which
// names its test in GoogleTest's output and in CTest, its run's Launch, and
// what the run must show. A table is a function that returns its rows,
// which GoogleTest calls as it registers the tests, not at static
// initialisation.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "launch.h"

namespace table {

// Where a row's test finds all it needs to expect in the outcome itself.
struct Nothing {};

template <typename Expected = Nothing>
struct Row {
    std::string name;
    harness::Launch launch;
    Expected expected = {};
};

// GoogleTest prints a row as its name.
template <typename Expected>
void PrintTo(const Row<Expected> &row, std::ostream *os)
{
    *os << row.name;
}

// For INSTANTIATE_TEST_SUITE_P: the row's name as its test's.
struct RowName {
    template <typename Expected>
    std::string operator()(const testing::TestParamInfo<Row<Expected>> &info) const
    {
        return info.param.name;
    }
};

}  // namespace table
