// SPDX-License-Identifier: MIT
#include "handoff.h"

#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace harness {
namespace {

// Appends a string as its size and then its characters, anything else as its raw bytes. That suits
// only a reader with the same type layout, here the process that forked the writer.
template <typename T>
void put(std::string &bytes, const T &value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        put(bytes, value.size());
        bytes += value;
    } else {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char *>(&value), sizeof value);
    }
}

template <typename T>
bool take(std::string_view &bytes, T &value)
{
    if constexpr (std::is_same_v<T, std::string>) {
        std::size_t size = 0;
        // Checked before substr, which would quietly shorten a string whose end is missing.
        if (!take(bytes, size) || bytes.size() < size) {
            return false;
        }
        value.assign(bytes.substr(0, size));
        bytes.remove_prefix(size);
    } else {
        if (bytes.size() < sizeof value) {
            return false;
        }
        std::memcpy(&value, bytes.data(), sizeof value);
        bytes.remove_prefix(sizeof value);
    }
    return true;
}

}  // namespace

void sendOutcome(int fd, Outcome outcome)
{
    std::string bytes;
    // The comma fold writes the fields in the order of Outcome::fields(), the order in which
    // receiveOutcome takes them.
    std::apply([&](const auto &...field) { (put(bytes, field), ...); }, outcome.fields());
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + sent, bytes.size() - sent);
        if (wrote <= 0) {
            // Nothing is reported here; the reader notices the missing bytes.
            return;
        }
        sent += static_cast<std::size_t>(wrote);
    }
}

bool receiveOutcome(int fd, Outcome &outcome)
{
    std::string bytes;
    char chunk[4096];
    // Ends only once no writing end is open, so launch closes its own first.
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    std::string_view rest = bytes;
    // Stops at the first field that fails; those before it are already overwritten.
    const bool whole = std::apply([&](auto &...field) { return (take(rest, field) && ...); }, outcome.fields());
    return whole && rest.empty();
}

}  // namespace harness
