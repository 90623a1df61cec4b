# Cross-build for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, so that
# std::thread and std::mutex work). Used by `make windows`.
#
# PLEXOR_WIN_STAGE names the folder where the Makefile staged the third-party headers and
# the Windows build of GoogleTest; it is the only place besides the cross compiler's own
# sysroot where headers, libraries and CMake packages are looked for, so the host's
# /usr/include (glibc) is never seen.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_mingw}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT PLEXOR_WIN_STAGE AND DEFINED ENV{PLEXOR_WIN_STAGE})
  set(PLEXOR_WIN_STAGE $ENV{PLEXOR_WIN_STAGE})
endif()
# try_compile projects get the variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLEXOR_WIN_STAGE)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} ${PLEXOR_WIN_STAGE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the thread library are linked in, so the programs and the
# index library need no DLL beside them but each other.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
