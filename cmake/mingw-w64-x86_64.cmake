# Cross build for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64), zlib from
# libz-mingw-w64-dev. Everything is linked statically (the C and C++ runtimes, winpthread,
# zlib), so the programs need no DLL beside them. Tests and tools run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESS_MINGW_TRIPLET x86_64-w64-mingw32)

# The POSIX thread model: std::thread and std::mutex as the C++ library has them.
set(CMAKE_C_COMPILER ${KESS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KESS_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only (libz.a, not the import library of zlib1.dll).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Tests (and gtest's discovery of them) run the programs under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all wine)
