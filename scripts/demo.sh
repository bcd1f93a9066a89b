#!/usr/bin/env bash
# Builds the updater and a demo machine in demo/ and starts the updater's
# window there. Without a display it runs on a virtual display (Xvfb),
# saves screenshots into demo/capturas and prints the update log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Atualizador maquina credix
maquina="$PWD/demo/maquina"
bash scripts/world.sh create "$maquina" --recreate --exe build/bin/Atualizador.exe >/dev/null
trap 'bash scripts/world.sh stop "$maquina" >/dev/null 2>&1 || true' EXIT
echo "Demo machine: $maquina"
echo "  C:\\Nortavo            -> $maquina/drive_c/Nortavo"
echo "  service MySQL57 (MariaDB reporting 5.7.38), databases nortavo_loja and nortavo_matriz"

exe="$maquina/drive_c/Nortavo/Atualizador.exe"
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  "$exe"
else
  capturas="$PWD/demo/capturas"
  rm -rf "$capturas" && mkdir -p "$capturas"
  numero_arquivo="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$numero_arquivo" 2>/dev/null &
  xvfb_pid=$!
  for i in $(seq 1 40); do [ -s "$numero_arquivo" ] && break; sleep 0.25; done
  numero="$(tr -d '[:space:]' < "$numero_arquivo")"
  rm -f "$numero_arquivo"
  export DISPLAY=":$numero" QT_QPA_PLATFORM=xcb
  "$exe" 2>/dev/null &
  pid=$!
  for i in $(seq 1 40); do
    xwininfo -root -tree 2>/dev/null | grep -q '"Atualização de Sistema' && break
    sleep 0.25
  done
  sleep 2
  import -window root -crop 528x487+0+0 "$capturas/janela.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  echo
  echo "Screenshot of the window: $capturas/janela.png"
  echo "Update log:"
  for f in "$maquina"/drive_c/Nortavo/logs/atualizador/*.txt; do iconv -f cp1252 -t utf-8 "$f"; done
fi
