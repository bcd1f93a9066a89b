#!/usr/bin/env bash
# A Wine or mingw-w64 that is missing or broken, or a Windows program never
# built, fails the Wine test with a text naming what is missing: it never
# passes silently. Each case stops before any Wine prefix is made.
set -uo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/pacote"
printf 'MZ' >"$tmp/pacote/Atualizador.exe"
falhas=0

caso() {  # DESCRIPTION EXPECTED_TEXT PACKAGE [VAR=VALUE...]
  local descricao="$1" esperado="$2" pacote="$3"
  shift 3
  local saida codigo=0
  saida="$(env "$@" ATUALIZADOR_WINE_DIR="$tmp/trabalho" bash "$raiz/tests/wine/atualizacao.sh" "$pacote" 2>&1)" ||
    codigo=$?
  if [ "$codigo" -ne 0 ] && grep -Fq -- "$esperado" <<<"$saida" && [ ! -e "$tmp/trabalho/prefixo" ]; then
    echo "ok: $descricao"
  else
    printf 'FALHOU: %s (exit %s)\n  expected: %s\n  got: %s\n' "$descricao" "$codigo" "$esperado" "$saida" >&2
    falhas=$((falhas + 1))
  fi
}

caso "a missing Wine is named" "missing: Wine's 64-bit loader $tmp/sem-wine64" "$tmp/pacote" \
  ATUALIZADOR_WINE64="$tmp/sem-wine64"
caso "a missing wineserver is named" "missing: Wine's server $tmp/sem-wineserver" "$tmp/pacote" \
  ATUALIZADOR_WINESERVER="$tmp/sem-wineserver"
caso "a Wine that does not run is named" "Wine does not run: '/bin/false --version' failed" "$tmp/pacote" \
  ATUALIZADOR_WINE64=/bin/false
caso "a missing mingw-w64 compiler is named" "missing: the mingw-w64 compiler sem-mingw-g++" "$tmp/pacote" \
  ATUALIZADOR_MINGW_CXX=sem-mingw-g++
caso "a Windows program never built is named" "no Windows program in $tmp/vazio (Atualizador.exe)" "$tmp/vazio"
exit $((falhas > 0))
