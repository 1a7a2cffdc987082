# The bundle: the launcher at the top, each configuration tool in its own folder below it, and our own
# tools (the simulated module, the command-line tool) in tools/. Every program finds its files beside
# itself, so the bundle can live anywhere.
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
