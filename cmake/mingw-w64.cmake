# Cross-builds the native half for 64-bit Windows with Debian's MinGW-w64 (the posix
# thread model, which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KMIND_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KMIND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KMIND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KMIND_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KMIND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The tests run under Wine, which then needs no DLL of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
