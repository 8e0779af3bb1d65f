# The Windows resources of a program: the version resource from the project's version,
# the manifest (common controls 6 for the native window), the icon (drawn at build time
# by packaging/windows/make_icon.py) and the Event Log's message table.
#
#   ostrel_windows_resources(<target>)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(ostrel_windows_resources target)
    set(source ${PROJECT_SOURCE_DIR}/packaging/windows)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    set(OSTREL_RC_VERSION ${PROJECT_VERSION})
    string(REPLACE "." "," OSTREL_RC_VERSION_COMMAS ${PROJECT_VERSION})
    configure_file(${source}/OstrelService.manifest.in ${out}/OstrelService.manifest @ONLY)
    configure_file(${source}/OstrelService.rc.in ${out}/OstrelService.rc @ONLY)
    add_custom_command(
        OUTPUT ${out}/OstrelService.ico
        COMMAND Python3::Interpreter ${source}/make_icon.py ${out}/OstrelService.ico
        DEPENDS ${source}/make_icon.py
        COMMENT "Program icon"
        VERBATIM)
    # windres finds the files the script names in the include folders.
    set_source_files_properties(${out}/OstrelService.rc PROPERTIES
        OBJECT_DEPENDS "${out}/OstrelService.ico;${out}/OstrelService.manifest;${OSTREL_EVENT_MESSAGES_DIR}/event_messages.rc")
    target_sources(${target} PRIVATE ${out}/OstrelService.rc)
    target_include_directories(${target} PRIVATE ${out} ${OSTREL_EVENT_MESSAGES_DIR})
endfunction()
