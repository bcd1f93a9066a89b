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
# ATUALIZADOR_RAIZES_WINDOWS adds prefixes built for the target (the
# libraries of scripts/windows-deps.sh); the checks CMake compiles on its own
# see them too.
set(CMAKE_FIND_ROOT_PATH ${ATUALIZADOR_RAIZES_WINDOWS} /usr/${ATUALIZADOR_MINGW_PREFIX})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ATUALIZADOR_RAIZES_WINDOWS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libstdc++, libgcc, winpthread) goes into each
# program and library, so they run without the compiler's DLLs beside them.
# Programs made of several DLLs (Qt and the updater) set
# ATUALIZADOR_RUNTIME_DLL: they share the runtime's DLLs instead, so that a
# process has one C++ runtime and one unwinder, which the 32-bit target's
# DWARF exceptions need to cross from one DLL into another.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ATUALIZADOR_RUNTIME_DLL)
if(NOT ATUALIZADOR_RUNTIME_DLL)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
endif()
