# The serial driver's installers (type 1025: 1 for 32-bit, 2 for 64-bit Windows). They are the
# driver vendor's setup programs, which the sources cannot carry: a build embeds them only when
# given their files. Without them the program tells the user where the driver comes from.
set(TW_DRIVER_INSTALLER_32 "" CACHE FILEPATH
    "Setup program of the STMicroelectronics Virtual COM Port driver for 32-bit Windows")
set(TW_DRIVER_INSTALLER_64 "" CACHE FILEPATH
    "Setup program of the STMicroelectronics Virtual COM Port driver for 64-bit Windows")
set(installers_rc ${TW_GEN_DIR}/installers.rc)
set(installers_content "// Generated: the driver installers this build embeds.\n")
foreach(entry "1;TW_DRIVER_INSTALLER_32" "2;TW_DRIVER_INSTALLER_64")
    list(GET entry 0 id)
    list(GET entry 1 var)
    if(${var})
        if(NOT EXISTS "${${var}}")
            message(FATAL_ERROR "${var}: no such file: ${${var}}")
        endif()
        string(APPEND installers_content "${id} TW_RT_INSTALLER \"${${var}}\"\n")
        list(APPEND TW_RC_DEPENDS "${${var}}")
    endif()
endforeach()
file(CONFIGURE OUTPUT ${installers_rc} CONTENT "${installers_content}")
list(APPEND TW_RC_DEPENDS ${installers_rc})
