# Cross toolchain for the 32-bit Windows executable, the main deliverable.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
