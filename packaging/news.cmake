# SPDX-License-Identifier: MIT
# NEWS describes each release once: a line "contapacchetti VERSION (YYYY-MM-DD)",
# then indented "  * " items and their continuations. It is read here, once, at
# configure time, into
#   CONTAPACCHETTI_RELEASE_DATE       the newest release's date, for the man pages
#   CONTAPACCHETTI_RELEASE_VERSION    the newest release's version
#   CONTAPACCHETTI_DEBIAN_CHANGELOG   the packages' changelogs, Debian's and RPM's, in
#   CONTAPACCHETTI_RPM_CHANGELOG      which @CONTAPACCHETTI_MAINTAINER@ and
#                                     @packager@ (the packager) are still to fill in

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

set(news ${PROJECT_SOURCE_DIR}/NEWS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
file(STRINGS ${news} lines)

set(CONTAPACCHETTI_DEBIAN_CHANGELOG "")
set(CONTAPACCHETTI_RPM_CHANGELOG "")
set(trailer "")
foreach(line IN LISTS lines)
    if(line MATCHES "^contapacchetti ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
        set(version ${CMAKE_MATCH_1})
        set(date ${CMAKE_MATCH_2})
        if(NOT DEFINED CONTAPACCHETTI_RELEASE_DATE)
            set(CONTAPACCHETTI_RELEASE_VERSION ${version})
            set(CONTAPACCHETTI_RELEASE_DATE ${date})
        else()
            string(APPEND CONTAPACCHETTI_DEBIAN_CHANGELOG "${trailer}\n")
            string(APPEND CONTAPACCHETTI_RPM_CHANGELOG "\n")
        endif()
        contapacchetti_changelog_dates(${date} debianDate rpmDate)
        string(APPEND CONTAPACCHETTI_DEBIAN_CHANGELOG "contapacchetti (${version}) unstable; urgency=medium\n\n")
        set(trailer "\n -- @CONTAPACCHETTI_MAINTAINER@  ${debianDate}\n")
        string(APPEND CONTAPACCHETTI_RPM_CHANGELOG "* ${rpmDate} @packager@ - ${version}-1\n")
    elseif(line MATCHES "^  \\* (.*)$" AND DEFINED CONTAPACCHETTI_RELEASE_DATE)
        string(APPEND CONTAPACCHETTI_DEBIAN_CHANGELOG "  * ${CMAKE_MATCH_1}\n")
        string(APPEND CONTAPACCHETTI_RPM_CHANGELOG "- ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^    (.*)$" AND DEFINED CONTAPACCHETTI_RELEASE_DATE)
        string(APPEND CONTAPACCHETTI_DEBIAN_CHANGELOG "    ${CMAKE_MATCH_1}\n")
        string(APPEND CONTAPACCHETTI_RPM_CHANGELOG "  ${CMAKE_MATCH_1}\n")
    elseif(NOT line STREQUAL "")
        message(FATAL_ERROR "NEWS: cannot read the line: ${line}")
    endif()
endforeach()
if(NOT DEFINED CONTAPACCHETTI_RELEASE_DATE)
    message(FATAL_ERROR "NEWS: no release found")
endif()
string(APPEND CONTAPACCHETTI_DEBIAN_CHANGELOG "${trailer}")
