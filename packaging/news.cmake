# SPDX-License-Identifier: MIT
# NEWS describes each release once: a line "contapacchetti VERSION (YYYY-MM-DD)",
# then indented "  * " items and their continuations. It is read here, once, at
# configure time, into
#   CONTAPACCHETTI_RELEASE_DATE       the newest release's date, for the man pages
#   CONTAPACCHETTI_RELEASE_VERSION    the newest release's version
#   CONTAPACCHETTI_DEBIAN_CHANGELOG   the packages' changelogs, Debian's and RPM's, an
#   CONTAPACCHETTI_RPM_CHANGELOG      entry for each release, newest first
#   CONTAPACCHETTI_DEBIAN_EARLIER     the same less the newest release's entry
#   CONTAPACCHETTI_RPM_EARLIER
#   CONTAPACCHETTI_DEBIAN_NEWEST      the newest release's items, as each
#   CONTAPACCHETTI_RPM_NEWEST         changelog writes them
# in which @CONTAPACCHETTI_MAINTAINER@ and @packager@ (the packager) are still to fill in.

# contapacchetti_changelog_dates(WHEN DEBIAN_VAR RPM_VAR): WHEN (a date, or @seconds)
# as each changelog writes it, in English whatever the builder's locale.
function(contapacchetti_changelog_dates when debianVar rpmVar)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d ${when}
        "+%a, %d %b %Y %H:%M:%S +0000|%a %b %d %Y"
        OUTPUT_VARIABLE dates OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "|" ";" dates "${dates}")
    list(GET dates 0 debian)
    list(GET dates 1 rpm)
    set(${debianVar} "${debian}" PARENT_SCOPE)
    set(${rpmVar} "${rpm}" PARENT_SCOPE)
endfunction()

# contapacchetti_changelog_entries(VERSION WHEN DEBIAN_ITEMS RPM_ITEMS DEBIAN_VAR RPM_VAR):
# the entry of each changelog for VERSION, of WHEN (as above), that holds the items given.
function(contapacchetti_changelog_entries version when debianItems rpmItems debianVar rpmVar)
    contapacchetti_changelog_dates(${when} debianDate rpmDate)
    set(${debianVar} "contapacchetti (${version}) unstable; urgency=medium\n\n${debianItems}\n -- @CONTAPACCHETTI_MAINTAINER@  ${debianDate}\n"
        PARENT_SCOPE)
    set(${rpmVar} "* ${rpmDate} @packager@ - ${version}-1\n${rpmItems}" PARENT_SCOPE)
endfunction()

# contapacchetti_append_entries(VAR TEXT): TEXT, entries of a changelog, after
# those in VAR, a blank line between where both have some.
function(contapacchetti_append_entries var text)
    if(NOT "${${var}}" STREQUAL "" AND NOT "${text}" STREQUAL "")
        string(APPEND ${var} "\n")
    endif()
    string(APPEND ${var} "${text}")
    set(${var} "${${var}}" PARENT_SCOPE)
endfunction()

set(news ${PROJECT_SOURCE_DIR}/NEWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
file(STRINGS ${news} lines)

# Each release's entry is written whole when the next one begins, and after the last line.
set(CONTAPACCHETTI_DEBIAN_EARLIER "")
set(CONTAPACCHETTI_RPM_EARLIER "")
set(entries 0)
macro(contapacchetti_end_entry)
    if(entries GREATER 0)
        contapacchetti_changelog_entries(${version} ${date} "${debianItems}" "${rpmItems}" debianEntry rpmEntry)
    endif()
    if(entries EQUAL 1)
        set(CONTAPACCHETTI_DEBIAN_NEWEST "${debianItems}")
        set(CONTAPACCHETTI_RPM_NEWEST "${rpmItems}")
        set(debianNewestEntry "${debianEntry}")
        set(rpmNewestEntry "${rpmEntry}")
    elseif(entries GREATER 1)
        contapacchetti_append_entries(CONTAPACCHETTI_DEBIAN_EARLIER "${debianEntry}")
        contapacchetti_append_entries(CONTAPACCHETTI_RPM_EARLIER "${rpmEntry}")
    endif()
endmacro()
foreach(line IN LISTS lines)
    if(line MATCHES "^contapacchetti ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
        contapacchetti_end_entry()
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        math(EXPR entries "${entries} + 1")
        if(entries EQUAL 1)
            set(CONTAPACCHETTI_RELEASE_VERSION ${version})
            set(CONTAPACCHETTI_RELEASE_DATE ${date})
        endif()
        set(debianItems "")
        set(rpmItems "")
    elseif(line MATCHES "^  \\* (.*)$" AND entries GREATER 0)
        string(APPEND debianItems "  * ${CMAKE_MATCH_1}\n")
        string(APPEND rpmItems "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$" AND entries GREATER 0)
        string(APPEND debianItems "    ${CMAKE_MATCH_1}\n")
        string(APPEND rpmItems "  ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "")
        message(FATAL_ERROR "NEWS: cannot read the line: ${line}")
    endif()
endforeach()
contapacchetti_end_entry()
if(entries EQUAL 0)
    message(FATAL_ERROR "NEWS: no release found")
endif()
set(CONTAPACCHETTI_DEBIAN_CHANGELOG "${debianNewestEntry}")
set(CONTAPACCHETTI_RPM_CHANGELOG "${rpmNewestEntry}")
contapacchetti_append_entries(CONTAPACCHETTI_DEBIAN_CHANGELOG "${CONTAPACCHETTI_DEBIAN_EARLIER}")
contapacchetti_append_entries(CONTAPACCHETTI_RPM_CHANGELOG "${CONTAPACCHETTI_RPM_EARLIER}")
