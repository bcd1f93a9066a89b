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
vendedor="$PWD/demo/vendedor"

# The vendor's download server: the updater's manifest and archive, and an
# update manifest naming two versions newer than the demo's databases.
versao="$(sed -n 's/^project(Atualizador VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
rm -rf "$vendedor" && mkdir -p "$vendedor/Nortavo/upd"
upd="$vendedor/Nortavo/upd"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<ATUALIZADOR>\n  <Versao>%s</Versao>\n</ATUALIZADOR>\n' "$versao" > "$upd/atualizador.xml"
(cd build/bin && zip -q -j "$upd/Renovix.zip" Atualizador.exe credix.dll)
printf 'alter table tabdollar add column OBS varchar(100);\n' > "$upd/nortavo2502000.sql"
printf 'update tabdollar set OBS = null;\n' > "$upd/nortavo2503000.sql"
head -c 200000 /dev/urandom > "$upd/Relatorios.zip"
tamanho() { stat -c %s "$upd/$1"; }
cat > "$upd/nvtrrupd00.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<NVTRRUPD>
  <VERSAO><NUMERO>2501000</NUMERO><VERTEXT>25.01.000</VERTEXT><RESUMO>Versão de janeiro</RESUMO></VERSAO>
  <VERSAO><NUMERO>2502000</NUMERO><VERTEXT>25.02.000</VERTEXT><RESUMO>Versão de fevereiro</RESUMO>
    <ARQUIVOS><NOME>nortavo2502000.sql</NOME><DESTINO>P</DESTINO><TAMANHO>$(tamanho nortavo2502000.sql)</TAMANHO></ARQUIVOS>
    <ARQUIVOS><NOME>Relatorios.zip</NOME><DESTINO>P</DESTINO><TAMANHO>$(tamanho Relatorios.zip)</TAMANHO></ARQUIVOS>
  </VERSAO>
  <VERSAO><NUMERO>2503000</NUMERO><VERTEXT>25.03.000</VERTEXT><RESUMO>Versão de março</RESUMO>
    <ARQUIVOS><NOME>nortavo2503000.sql</NOME><DESTINO>P</DESTINO><TAMANHO>$(tamanho nortavo2503000.sql)</TAMANHO></ARQUIVOS>
  </VERSAO>
</NVTRRUPD>
XML
porta_arquivo="$(mktemp)"
python3 scripts/servidor_http.py "$vendedor" > "$porta_arquivo" &
servidor_pid=$!
for i in $(seq 1 40); do [ -s "$porta_arquivo" ] && break; sleep 0.25; done
url="http://127.0.0.1:$(head -1 "$porta_arquivo")"
rm -f "$porta_arquivo"

bash scripts/world.sh create "$maquina" --recreate --exe build/bin/Atualizador.exe --url "$url" >/dev/null
trap 'bash scripts/world.sh stop "$maquina" >/dev/null 2>&1 || true; kill $servidor_pid 2>/dev/null || true' EXIT
echo "Demo machine: $maquina"
echo "  C:\\Nortavo            -> $maquina/drive_c/Nortavo"
echo "  service MySQL57 (MariaDB reporting 5.7.38), databases nortavo_loja and nortavo_matriz at 25.01.000"
echo "Vendor's download server: $url (files in $vendedor), offering 25.02.000 and 25.03.000"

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
  # The verification ends on its own; give it time to reach its end state.
  for i in $(seq 1 60); do
    cat "$maquina"/drive_c/Nortavo/logs/atualizador/*.txt 2>/dev/null | grep -aq 'Processando XML de atualiza' && break
    sleep 0.5
  done
  sleep 3
  import -window root -crop 528x487+0+0 "$capturas/janela.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  echo
  echo "Screenshot of the window: $capturas/janela.png"
  echo "Update log:"
  for f in "$maquina"/drive_c/Nortavo/logs/atualizador/*.txt; do iconv -f cp1252 -t utf-8 "$f"; done
fi
