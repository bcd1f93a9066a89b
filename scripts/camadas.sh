#!/usr/bin/env bash
# Checks that includes between the rooms of src/ only run downwards: a room
# includes its own headers and those of the rooms below it, never of a room
# beside or above it. Prints every include that breaks the order.
set -euo pipefail
cd "$(dirname "$0")/../src"
grep -rn '#include "[a-z0-9_]*/' platform common archive transfer services engine run upgrade \
  reporting verify restore app | awk -F: '
  BEGIN {
    n["platform"] = 0; n["common"] = 1; n["archive"] = 2; n["transfer"] = 2; n["services"] = 2
    n["engine"] = 3; n["run"] = 4; n["upgrade"] = 4; n["reporting"] = 4
    n["verify"] = 5; n["restore"] = 5; n["app"] = 6
  }
  {
    split($1, a, "/"); sala = a[1]
    linha = $0; sub(/^[^:]*:[^:]*:/, "", linha)
    destino = linha; sub(/.*#include "/, "", destino); sub(/\/.*/, "", destino)
    if (!(destino in n) || destino == sala || n[destino] < n[sala]) next
    printf "%s: %s não pode incluir %s: %s\n", $1, sala, destino, linha
    falhas = 1
  }
  END { exit falhas }'
