# The bundle: the launcher at the top, each configuration tool in its own folder below it, and our own
# tools (the simulated module, the command-line tool) in tools/. Every program finds its files beside
# itself, so the bundle can live anywhere.
#
# The tools load plug-ins, and run the flash loader, only from folders that belong to their user (or root)
# and that nobody else may write to. The folders the install makes are therefore 0755 whatever the umask,
# and at the end the bundle's folders, and what it laid into them, lose any write bit for group and others
# (a bundle made earlier under umask 002 is mended too).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(GNUInstallDirs)
if(TARGET Orvex_LoRa)
    install(TARGETS Orvex_LoRa RUNTIME DESTINATION .)
endif()
if(TARGET Orvex-LoRa-A)
    install(TARGETS Orvex-LoRa-A RUNTIME DESTINATION LoRa-A)
endif()
if(TARGET Orvex-LoRa-B)
    install(TARGETS Orvex-LoRa-B RUNTIME DESTINATION LoRa-B)
endif()
foreach(tool orvex-modsim orvex-cli)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION tools)
    endif()
endforeach()
# The serial firmware-upgrade plug-in beside each tool, which loads the plug-ins of its own folder by
# absolute path, and the folder its flash loader goes into (LoraReflo/STMFlashLoader).
if(TARGET Reflo)
    foreach(tool LoRa-A LoRa-B)
        install(TARGETS Reflo LIBRARY DESTINATION ${tool})
        install(FILES ${CMAKE_SOURCE_DIR}/plugin_serial_upgrade/LoraReflo.txt DESTINATION ${tool}/LoraReflo
                RENAME README.txt)
    endforeach()
endif()
# Sample firmware images with a newer version than the simulated modules start with, to try a network
# upgrade without hardware (tools/modsim/README.md).
if(TARGET orvex-modsim)
    install(DIRECTORY tools/modsim/firmware/ DESTINATION tools FILES_MATCHING PATTERN "*.fw")
endif()

install(CODE [[
    set(bundle "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    foreach(path "${bundle}" LoRa-A LoRa-B LoRa-A/LoraReflo LoRa-B/LoraReflo LoRa-A/libReflo.so LoRa-B/libReflo.so
                 LoRa-A/LoraReflo/STMFlashLoader LoRa-B/LoraReflo/STMFlashLoader tools)
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR "${bundle}")
        if(EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
            execute_process(COMMAND chmod go-w "${path}")
        endif()
    endforeach()
]])
