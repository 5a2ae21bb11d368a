# zelvor_embed_settings(<target> <ini file>): puts the settings file into the target's resources
# as :/zelvor/ZelvorCloudSetup.ini (src/startup/Settings.h reads it). The .qrc is generated in the
# build folder; the file itself is read at build time, and a change to it rebuilds the target.
function(zelvor_embed_settings target ini)
    get_filename_component(ini "${ini}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
    if(NOT EXISTS "${ini}" OR IS_DIRECTORY "${ini}")
        message(FATAL_ERROR "Settings file to embed not found: ${ini}")
    endif()
    set_source_files_properties("${ini}" PROPERTIES QT_RESOURCE_ALIAS ZelvorCloudSetup.ini)
    qt_add_resources(${target} ${target}_embedded_settings PREFIX /zelvor FILES "${ini}")
endfunction()
