# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads); tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Header-only libraries come from Debian's own headers. They are searched after mingw's, so no
# glibc header ever takes the place of a Windows one.
set(GDO_HEADER_ONLY_INCLUDE_DIR /usr/include)
# GoogleTest is built from Debian's source package.
set(GDO_GOOGLETEST_SOURCE_DIR /usr/src/googletest)

# Debian's wine64 loader is not on PATH.
find_program(GDO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(GDO_WINE64 NAMES wine64)
if(GDO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${GDO_WINE64})
endif()
