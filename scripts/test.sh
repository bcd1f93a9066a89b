#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test.
#   scripts/test.sh              the normal build, in build/; the Windows
#                                half of the platform in build/win64 and build/win32;
#                                the Windows program and its packages
#                                (scripts/windows.sh, libraries built once into a cache)
#   scripts/test.sh --sanitize   AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=build
# Optimised as shipped, without debug information: it costs half the compile
# time and the test build is not debugged; the sanitized build keeps it for
# its stack traces.
otimizado=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")
flags=(-DATUALIZADOR_WERROR=ON "${otimizado[@]}")
windows=1
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DATUALIZADOR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DATUALIZADOR_SANITIZE=ON)
  windows=0
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$dir" -G Ninja "${flags[@]}"
cmake --build "$dir"
status=0
# The Windows part needs mingw-w64 and Wine: a missing or broken one is named
# and fails the run, never skipped in silence.
ferramentas_windows() {
  local t cc prova
  prova=$(mktemp -d)
  for t in x86_64 i686; do
    cc=$t-w64-mingw32-g++-posix
    if ! command -v "$cc" >/dev/null; then
      echo "falta o compilador mingw-w64 $cc (pacote g++-mingw-w64-${t/_/-}-posix)"
    elif ! echo 'int main() { return 0; }' | "$cc" -x c++ - -o "$prova/t.exe" 2>/dev/null; then
      echo "o compilador mingw-w64 $cc não compila um programa"
    fi
  done
  if [ ! -x /usr/lib/wine/wine64 ]; then
    echo "falta o Wine de 64 bits (/usr/lib/wine/wine64, pacote wine64)"
  elif ! /usr/lib/wine/wine64 --version >/dev/null 2>&1; then
    echo "o Wine de 64 bits (/usr/lib/wine/wine64) não funciona"
  fi
  rm -rf "$prova"
}
if [ "$windows" = 1 ]; then
  faltas=$(ferramentas_windows)
  if [ -n "$faltas" ]; then
    echo "A parte Windows dos testes não pode rodar:" >&2
    echo "$faltas" >&2
    windows=0
    status=1
  fi
fi
if [ "$windows" = 1 ]; then
  # The platform's conformance suite against the Windows API: the 64-bit
  # build runs under Wine (its prefix lives in build/win64), the shipped
  # 32-bit build is compiled and its exports checked.
  for bits in 64 32; do
    arch=x86_64
    [ "$bits" = 32 ] && arch=i686
    cmake -S tests/conformance -B "build/win$bits" -G Ninja \
      --toolchain "$PWD/cmake/mingw-w64-$arch.cmake" -DATUALIZADOR_WERROR=ON "${otimizado[@]}"
    cmake --build "build/win$bits"
    ctest --test-dir "build/win$bits" --output-on-failure --timeout 600 || status=1
  done
  # The whole program for both targets and its packages; the libraries are
  # built from Debian's sources on the first run and then come from the cache.
  bash scripts/windows.sh || status=1
fi
# The tests mostly wait (servers starting and stopping, the program's own
# waits on the real clock, downloads from the loopback server): four at a
# time keep two cores busy; the tests that share the MariaDB server of the
# run still take it one at a time.
ctest --test-dir "$dir" --output-on-failure --timeout 600 -j4 || status=1
# A whole update by the Windows program under Wine, on its package of the Windows build.
if [ "$windows" = 1 ]; then bash tests/wine/atualizacao.sh || status=1; fi
# The vendor's signing tool for Windows under Wine, from its own package.
if [ "$windows" = 1 ]; then bash tests/wine/assina.sh || status=1; fi
# The vendor's database links over TLS with the Windows client library (Schannel) under Wine.
if [ "$windows" = 1 ]; then bash tests/wine/tls_banco.sh || status=1; fi
exit "$status"
