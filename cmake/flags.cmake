# Reads cmake/flags.json, the one list of the addon's defines, warnings and link options, which
# binding.gyp reads too (through cmake/sources.js).
#
#   cs_flags(<variable> <key>...)   the list at the path <key>... of the file ("warnings" "gnu",
#                                   "link" "linux", ...), with {root} the source folder and
#                                   {version} package.json's version; a key the file lacks is
#                                   an error
file(READ ${CMAKE_CURRENT_LIST_DIR}/flags.json CS_FLAGS_JSON)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../package.json CS_PACKAGE_JSON)
string(JSON CS_PACKAGE_VERSION GET ${CS_PACKAGE_JSON} version)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_LIST_DIR}/flags.json ${CMAKE_CURRENT_LIST_DIR}/../package.json)
get_filename_component(CS_FLAGS_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(cs_flags variable)
    set(flags "")
    string(JSON count ERROR_VARIABLE absent LENGTH "${CS_FLAGS_JSON}" ${ARGN})
    if(absent)
        message(FATAL_ERROR "cmake/flags.json has no list ${ARGN}: ${absent}")
    endif()
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(index RANGE ${last})
            string(JSON flag GET "${CS_FLAGS_JSON}" ${ARGN} ${index})
            string(REPLACE "{root}" "${CS_FLAGS_ROOT}" flag "${flag}")
            string(REPLACE "{version}" "${CS_PACKAGE_VERSION}" flag "${flag}")
            list(APPEND flags "${flag}")
        endforeach()
    endif()
    set(${variable} ${flags} PARENT_SCOPE)
endfunction()
