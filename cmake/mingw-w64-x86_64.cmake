# Cross-compiling for Windows with Debian's mingw-w64 (x86_64, posix threads).
#   cmake -S . -B build/win --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ATUALIZADOR_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ATUALIZADOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ATUALIZADOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ATUALIZADOR_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${ATUALIZADOR_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump of the target")

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ATUALIZADOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libstdc++, libgcc, winpthread) goes into each
# program and library, so they run without the compiler's DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
