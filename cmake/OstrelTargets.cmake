# Helpers that give every target of the project the same language level and warnings.

function(ostrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${OSTREL_WERROR}>:-Werror>)
endfunction()

# ostrel_add_library(<name> SOURCES ... [DEPS ...])
# One static library per source folder; the folder's parent is the include root,
# so headers are included as "platform/date_time.h".
function(ostrel_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        # A folder whose sources have not arrived yet still gives a linkable target.
        set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    endif()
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
