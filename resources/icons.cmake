# Icons 10 (application), 20 (red), 30 (green), 40 (yellow), drawn at build time.
set(icons_gen ${CMAKE_SOURCE_DIR}/tools/gen/icons.py)
set(icon_files ${TW_GEN_DIR}/app.ico ${TW_GEN_DIR}/red.ico ${TW_GEN_DIR}/green.ico ${TW_GEN_DIR}/yellow.ico)
add_custom_command(OUTPUT ${icon_files}
    COMMAND Python3::Interpreter ${icons_gen} ${TW_GEN_DIR}
    DEPENDS ${icons_gen})
list(APPEND TW_RC_DEPENDS ${icon_files})
