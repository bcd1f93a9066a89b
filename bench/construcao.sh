# Sourced by the benchmarks: the Release build they share, in build-bench (or
# the folder BENCH_BUILD names), configured and built for the given targets.
#   constroi_bench TARGET...
construcao="${BENCH_BUILD:-build-bench}"
constroi_bench() {
  local lancador=()
  command -v ccache >/dev/null && lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$construcao" -G Ninja -DCMAKE_BUILD_TYPE=Release -DATUALIZADOR_BENCH=ON \
    "${lancador[@]}" >/dev/null
  nice cmake --build "$construcao" --target "$@" >/dev/null
}
