# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, so std::thread and friends work), run under Wine:
#
#   cmake -S tests/platform/windows -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/MingwW64Toolchain.cmake
#
# Executables built here run on Linux through CMAKE_CROSSCOMPILING_EMULATOR,
# so CTest starts every test under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KAVRO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KAVRO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KAVRO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KAVRO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KAVRO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine script prefers a 32-bit loader that a 64-bit-only install
# lacks (and says so on every start); the 64-bit loader runs our executables.
find_program(KAVRO_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(KAVRO_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KAVRO_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_WINE})
endif()
