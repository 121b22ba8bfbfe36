# Cross build of the Windows x86-64 console program with Debian's mingw-w64 toolchain.
# The -posix thread variant is the one whose C++ runtime has std::mutex and std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRELVO_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRELVO_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELVO_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELVO_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRELVO_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
