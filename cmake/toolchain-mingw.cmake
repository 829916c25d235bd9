# Cross-compiling for Windows with Debian's mingw-w64, for the processor named
# by TUMBLET_TARGET_PROCESSOR: i686 (the product) or x86_64 (where a machine
# cannot run 32-bit code under Wine). The posix thread model gives GoogleTest
# its std::mutex.
set(TUMBLET_TARGET_PROCESSOR "" CACHE STRING "Windows processor to build for: i686 or x86_64")
if(NOT TUMBLET_TARGET_PROCESSOR MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "TUMBLET_TARGET_PROCESSOR must be i686 or x86_64, not '${TUMBLET_TARGET_PROCESSOR}'")
endif()
# The compiler checks run in projects of their own, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TUMBLET_TARGET_PROCESSOR)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TUMBLET_TARGET_PROCESSOR})
set(TUMBLET_TRIPLET ${TUMBLET_TARGET_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${TUMBLET_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUMBLET_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TUMBLET_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TUMBLET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
