# Helpers that give every target of the project the same language level and warnings.

function(ostrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${OSTREL_WERROR}>:-Werror>)
endfunction()

# Platform code is split by file: foo_posix.cpp on Linux, foo_win32.cpp on Windows.
function(ostrel_platform_sources out)
    set(kept)
    foreach(source IN LISTS ARGN)
        if(WIN32 AND source MATCHES "_posix\\.cpp$")
            continue()
        elseif(NOT WIN32 AND source MATCHES "_win32\\.cpp$")
            continue()
        endif()
        list(APPEND kept ${source})
    endforeach()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# ostrel_find_library(<prefix> <pkg-config module>): PkgConfig::<prefix>. The Windows
# build links the static libraries of the dependency cache with what they need.
macro(ostrel_find_library prefix module)
    if(WIN32)
        pkg_check_modules(${prefix} REQUIRED ${module})
        add_library(PkgConfig::${prefix} INTERFACE IMPORTED)
        target_include_directories(PkgConfig::${prefix} INTERFACE ${${prefix}_STATIC_INCLUDE_DIRS})
        target_link_libraries(PkgConfig::${prefix} INTERFACE ${${prefix}_STATIC_LDFLAGS})
        target_compile_options(PkgConfig::${prefix} INTERFACE ${${prefix}_STATIC_CFLAGS_OTHER})
        if("${module}" STREQUAL "libssh")
            target_compile_definitions(PkgConfig::${prefix} INTERFACE LIBSSH_STATIC=1)
            # The static libssh names none of what it needs.
            target_link_libraries(PkgConfig::${prefix} INTERFACE gcrypt gpg-error z ws2_32 iphlpapi)
        elseif("${module}" STREQUAL "libsodium")
            target_compile_definitions(PkgConfig::${prefix} INTERFACE SODIUM_STATIC)
        elseif("${module}" STREQUAL "libcurl")
            target_compile_definitions(PkgConfig::${prefix} INTERFACE CURL_STATICLIB)
        endif()
    else()
        pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${module})
    endif()
endmacro()

# ostrel_add_library(<name> SOURCES ... [DEPS ...])
# One static library per source folder; the folder's parent is the include root,
# so headers are included as "platform/date_time.h".
function(ostrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        # A folder whose sources have not arrived yet still gives a linkable target.
        set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
    ostrel_platform_sources(ARG_SOURCES ${ARG_SOURCES})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    ostrel_warnings(${name})
endfunction()

# ostrel_add_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest binary per library; each case becomes a CTest test.
function(ostrel_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
    if(NOT ARG_SOURCES)
        return()
    endif()
    ostrel_platform_sources(ARG_SOURCES ${ARG_SOURCES})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        OSTREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" OSTREL_BINARY_DIR="${PROJECT_BINARY_DIR}")
    ostrel_warnings(${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
