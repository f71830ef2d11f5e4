# SPDX-License-Identifier: MIT
# Run by cpack on each .deb it made: cpack writes the .deb's three ar
# members with the packer's umask in their modes; ar's deterministic mode
# writes them again as dpkg-deb would, 0644, owned by root.
cmake_policy(VERSION 3.25)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(members ${package}.members)
    file(REMOVE_RECURSE ${members})
    file(MAKE_DIRECTORY ${members})
    execute_process(COMMAND ar x ${package} WORKING_DIRECTORY ${members} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB names RELATIVE ${members} ${members}/control.tar.* ${members}/data.tar.*)
    file(REMOVE ${package})
    execute_process(COMMAND ar rcD ${package} debian-binary ${names} WORKING_DIRECTORY ${members}
        COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${members})
endforeach()
