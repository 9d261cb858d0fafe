# Gives a program its resources from the one shared script: icon, manifest and version.
function(add_program_resources target description)
    set(PROGRAM_NAME ${target})
    set(PROGRAM_DESCRIPTION ${description})
    set(PROGRAM_ICON ${APPLICATION_ICON})
    set(PROGRAM_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    configure_file(${CMAKE_SOURCE_DIR}/resources/program.manifest.in ${PROGRAM_MANIFEST} @ONLY)
    configure_file(${CMAKE_SOURCE_DIR}/resources/program.rc.in
                   ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}.rc PROPERTIES
        OBJECT_DEPENDS "${APPLICATION_ICON};${PROGRAM_MANIFEST}")
    add_dependencies(${target} application_icon)
endfunction()
