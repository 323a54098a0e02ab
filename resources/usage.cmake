# The usage text: resource type 1026, id 1 (UTF-16 with a byte order mark) on Windows; the same
# text with CR LF line ends compiled in on Linux.
set(usage_src ${CMAKE_CURRENT_SOURCE_DIR}/usage.txt)
add_custom_command(OUTPUT ${TW_GEN_DIR}/usage_text.cpp
    COMMAND Python3::Interpreter ${TW_EMBED} crlf-cpp usage_text ${usage_src} ${TW_GEN_DIR}/usage_text.cpp
    DEPENDS ${usage_src} ${TW_EMBED})
add_custom_command(OUTPUT ${TW_GEN_DIR}/usage.utf16
    COMMAND Python3::Interpreter ${TW_EMBED} utf16 ${usage_src} ${TW_GEN_DIR}/usage.utf16
    DEPENDS ${usage_src} ${TW_EMBED})
list(APPEND TW_TEXT_SOURCES ${TW_GEN_DIR}/usage_text.cpp)
list(APPEND TW_RC_DEPENDS ${TW_GEN_DIR}/usage.utf16)
