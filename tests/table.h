// SPDX-License-Identifier: MIT
// Rows of the parameterised tables: each row has a `name`, which names its
// test in GoogleTest's output and in CTest.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>

namespace table {

template <typename Row>
concept Named = requires(const Row &row)
{
    {
        row.name
        } -> std::convertible_to<std::string>;
};

// GoogleTest prints a row as its name; a test file takes this with
// `using table::PrintTo;` in the namespace of its rows.
template <Named Row>
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

// For INSTANTIATE_TEST_SUITE_P: the row's name as its test's.
struct RowName {
    template <Named Row>
    std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

}  // namespace table
