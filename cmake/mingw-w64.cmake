# Cross-compiling for Windows with Debian's mingw-w64 (the POSIX-thread
# flavour, whose libstdc++ has std::thread and std::mutex). Included by the
# per-architecture toolchain files, which set MINGW_TRIPLE first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 6.1) # Windows 7, the oldest line PC the tools run on

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_DLLTOOL ${MINGW_TRIPLE}-dlltool)

# Windows headers and libraries only from the cross root; programs (moc, uic,
# rcc) from the host. CMake packages may come from either: a Qt for Windows
# installed under the root, or the host's Qt configuration when only Qt's
# headers are needed (scripts/windows-check.sh).
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
