# What both MinGW-w64 toolchain files share: Debian's cross compilers with
# POSIX threads (std::thread and friends need them), programs that carry
# their run-time libraries, and tests that run under Wine.
# Set LOSOMAT_MINGW_TRIPLE before including this file.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LOSOMAT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LOSOMAT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LOSOMAT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LOSOMAT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libstdc++, libgcc and winpthreads linked in, so that a program runs
# without the compiler's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A test program is a .exe: it runs under Wine, and only when the tests run,
# never while building.
find_program(LOSOMAT_WINE wine)
if(LOSOMAT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LOSOMAT_WINE})
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
