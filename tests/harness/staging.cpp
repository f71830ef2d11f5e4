// SPDX-License-Identifier: MIT
#include "staging.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace harness {

std::string programPath()
{
    const char *fromEnv = std::getenv("CONTAPACCHETTI_BIN");
    // A variable that is set but empty counts as unset, so the built path is used.
    return fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : CONTAPACCHETTI_BUILT;
}

Staging::Staging()
{
    // Not $TMPDIR: the path must be reachable by uid 65534 and hold no blank. A
    // testbed may mount /tmp noexec, where the loader refuses what is staged.
    for (const char *place : {"/tmp", "/var/tmp", "/dev/shm"}) {
        struct statvfs mount {};
        // A place that statvfs cannot examine is passed over like a noexec one.
        if (statvfs(place, &mount) != 0 || (mount.f_flag & ST_NOEXEC) != 0) {
            continue;
        }
        std::string name = std::string(place) + "/contapacchetti-XXXXXX";
        // mkdtemp fills in the X's within name's own buffer and makes the directory 0700; 0711
        // then lets other users pass through without listing it.
        if (mkdtemp(name.data()) != nullptr && chmod(name.c_str(), 0711) == 0) {
            // Set only here, so an empty dir means no place was had, which copy() and the
            // destructor test for.
            dir = name;
            return;
        }
    }
}

Staging::~Staging()
{
    if (!dir.empty()) {
        // Taking an error code keeps remove_all from throwing filesystem errors out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string Staging::copy(const std::string &file)
{
    namespace fs = std::filesystem;
    if (dir.empty()) {
        return {};
    }
    // Only the last path component is kept, so a second file of the same name replaces the first.
    const fs::path copy = fs::path(dir) / fs::path(file).filename();
    std::error_code failed;
    fs::copy(file, copy, fs::copy_options::overwrite_existing | fs::copy_options::recursive, failed);
    if (!failed && fs::is_directory(copy)) {
        for (auto entry = fs::recursive_directory_iterator(copy, failed); !failed && entry != fs::end(entry);
             entry.increment(failed)) {
            fs::permissions(entry->path(), fs::perms(entry->is_directory() ? 0755 : 0644), failed);
        }
    }
    if (!failed) {
        // The walk above does not visit the top directory itself, so its mode is set here, as is a
        // single file's.
        fs::permissions(copy, fs::perms(0755), failed);
    }
    return failed ? std::string() : copy.string();
}

}  // namespace harness
