# The built-in standby pictures (type 1024, "STANDBYIMAGE_...") and bitmap 20, the empty
# preview, drawn at build time. Windows carries the .bmp files as resources (standby.rc); the
# Linux build compiles in a table of the same resources.
set(standby_gen ${CMAKE_SOURCE_DIR}/tools/gen/standby.py)
set(standby_dir ${TW_GEN_DIR}/standby)
set(standby_names BLUE_BACKGROUND_1 BLUE_BACKGROUND_2 BLUE_BACKGROUND_3 BLUE_GRAY_BACKGROUND
    DARK_GRAY_BACKGROUND DNA_COLORS_BACKGROUND GREEN_BACKGROUND_1 GREEN_BACKGROUND_2
    RED_BACKGROUND WHITE_BACKGROUND)
set(standby_files ${standby_dir}/empty_standby.bmp)
foreach(n IN LISTS standby_names)
    list(APPEND standby_files ${standby_dir}/STANDBYIMAGE_${n}.bmp)
endforeach()
add_custom_command(OUTPUT ${standby_files} ${standby_dir}/standby_pictures.cpp
    COMMAND Python3::Interpreter ${standby_gen} ${standby_dir}
    DEPENDS ${standby_gen})
list(APPEND TW_RC_DEPENDS ${standby_files})
if(NOT WIN32)
    list(APPEND TW_TEXT_SOURCES ${standby_dir}/standby_pictures.cpp)
endif()
