# The three languages' string tables from one source.
set(strings_src ${CMAKE_CURRENT_SOURCE_DIR}/strings.tsv)
set(strings_gen ${CMAKE_SOURCE_DIR}/tools/gen/strings.py)
add_custom_command(OUTPUT ${TW_GEN_DIR}/string_table.cpp
    COMMAND Python3::Interpreter ${strings_gen} cpp ${strings_src} ${TW_GEN_DIR}/string_table.cpp
    DEPENDS ${strings_src} ${strings_gen})
add_custom_command(OUTPUT ${TW_GEN_DIR}/strings.rc
    COMMAND Python3::Interpreter ${strings_gen} rc ${strings_src} ${TW_GEN_DIR}/strings.rc
    DEPENDS ${strings_src} ${strings_gen})
list(APPEND TW_TEXT_SOURCES ${TW_GEN_DIR}/string_table.cpp)
list(APPEND TW_RC_DEPENDS ${TW_GEN_DIR}/strings.rc)
add_custom_command(OUTPUT ${TW_GEN_DIR}/text_ids.h
    COMMAND Python3::Interpreter ${strings_gen} ids ${strings_src} ${TW_GEN_DIR}/text_ids.h
    DEPENDS ${strings_src} ${strings_gen})
list(APPEND TW_TEXT_SOURCES ${TW_GEN_DIR}/text_ids.h)
