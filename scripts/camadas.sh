#!/usr/bin/env bash
# Checks that includes between the rooms of src/ only run downwards: a room
# includes its own headers and those of the rooms below it, never of a room
# beside or above it. Prints every include that breaks the order.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A nivel=(
  [platform]=0 [common]=1 [archive]=2 [transfer]=2 [services]=2 [engine]=3
  [run]=4 [upgrade]=4 [reporting]=4 [verify]=5 [restore]=5 [app]=6
)
falhas=0
for sala in "${!nivel[@]}"; do
  while IFS=: read -r arquivo _ linha; do
    destino=$(sed -E 's/.*#include "([a-z0-9_]+)\/.*/\1/' <<<"$linha")
    [ -n "${nivel[$destino]+x}" ] || continue
    if [ "$destino" != "$sala" ] && [ "${nivel[$destino]}" -ge "${nivel[$sala]}" ]; then
      echo "$arquivo: $sala não pode incluir $destino: ${linha#*#include }"
      falhas=1
    fi
  done < <(grep -rn '#include "[a-z0-9_]*/' "$sala" || true)
done
exit "$falhas"
