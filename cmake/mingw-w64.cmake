# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix thread model, so
# std::thread and std::mutex work).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Where scripts/test cross-builds RE2 and utf8proc (it exports TARROWIND_DEPS), unless
# the cache says otherwise.
if(NOT TARROWIND_DEPS_PREFIX)
    if(DEFINED ENV{TARROWIND_DEPS})
        set(TARROWIND_DEPS_PREFIX "$ENV{TARROWIND_DEPS}" CACHE PATH "")
    elseif(EXISTS "$ENV{HOME}/.cache/tarrowind/mingw64")
        set(TARROWIND_DEPS_PREFIX "$ENV{HOME}/.cache/tarrowind/mingw64" CACHE PATH "")
    endif()
endif()

# Test programs run under Wine; CTest puts the emulator in front of every test command.
find_program(TARROWIND_WINE wine)
if(TARROWIND_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARROWIND_WINE}")
endif()
