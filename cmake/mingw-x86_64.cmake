# Cross toolchain for the 64-bit Windows executable: 64-bit Windows, and Wine on hosts that
# run 64-bit programs only.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
