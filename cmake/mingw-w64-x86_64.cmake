# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX threads model).
# Everything is linked statically, so the .exe needs no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OSTREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${OSTREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSTREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OSTREL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${OSTREL_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OSTREL_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# OSTREL_WINDOWS_DEPS: the prefix the dependency script installs into.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSTREL_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_TRIPLET})
if(OSTREL_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${OSTREL_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# pkg-config answers from the dependency cache and the mingw-w64 packages only.
set(ENV{PKG_CONFIG_LIBDIR} "${OSTREL_WINDOWS_DEPS}/lib/pkgconfig:/usr/${OSTREL_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The project's own Windows definitions are in the top-level CMakeLists.txt, so the
# dependencies built with this file keep their own defaults: built with ours,
# libcurl's Schannel refused a server certificate that a CA file vouches for.
