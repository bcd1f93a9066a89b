#!/usr/bin/env bash
# Whole updates by the real Windows Atualizador.exe under Wine, on a Wine
# prefix that plays the server computer (tests/wine/computador.sh): the
# service MySQL57 of Wine's service manager runs the Linux MariaDB server, the
# vendor's download server is on loopback, the window is on Xvfb.
#
#   tests/wine/atualizacao.sh [PACKAGE]     PACKAGE: build/windows-x64/pacote
#
# 1. The program verifies by itself and offers "Atualizar"; pressed, it runs
#    every stage to "Atualização concluída": both company databases at the new
#    version with each script applied once, the module archive, the reports
#    and the system library in place, Config.ini at the new version, the log
#    in cp1252. Then "Atualizador.exe /restaurar" puts the run's backup back,
#    every table's checksum as before.
# 2. The updater replaces itself while it runs, and its next start removes
#    what the replacement left.
# Wine is not Windows in a few points; each check says where and checks what
# Wine can show.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$raiz"
# shellcheck source=tests/wine/computador.sh
source tests/wine/computador.sh

pacote="$(realpath -m "${1:-build/windows-x64/pacote}")"
computador_ferramentas
[ -f "$pacote/Atualizador.exe" ] ||
  computador_falha "no Windows program in $pacote (Atualizador.exe): build it with 'bash scripts/windows.sh'"
trabalho="$(realpath -m "${ATUALIZADOR_WINE_DIR:-build/wine}")"
mkdir -p "$trabalho"
capturas="$trabalho/capturas"
rm -rf "$capturas" && mkdir -p "$capturas"

falhas=0
servidor_pid=""
programa_pid=""
encerra() {
  [ -n "$programa_pid" ] && kill "$programa_pid" 2>/dev/null || true
  computador_encerrar
  [ -n "$servidor_pid" ] && kill "$servidor_pid" 2>/dev/null || true
}
trap encerra EXIT

confere() {  # TEXT COMMAND...: one check, its outcome printed
  local texto="$1"
  shift
  if "$@"; then
    echo "  ok: $texto"
  else
    echo "  FALHOU: $texto" >&2
    falhas=$((falhas + 1))
  fi
}
igual() { [ "$1" = "$2" ] || { printf '    obtido:   %s\n    esperado: %s\n' "$1" "$2" >&2; return 1; }; }
wine_difere() { echo "  Wine differs from Windows: $*"; }

# The log of the program's latest start, as UTF-8; every start writes its own.
log_atual() {
  local ultimo
  ultimo="$(ls -t "$computador_base"/logs/atualizador/*.txt 2>/dev/null | head -1)"
  [ -n "$ultimo" ] && iconv -f cp1252 -t utf-8 "$ultimo"
}
no_log() { log_atual | grep -Fq -- "$1"; }
aguarda_log() {  # TEXT SECONDS
  local i
  for ((i = 0; i < $2 * 4; i++)); do
    no_log "$1" && return 0
    if [ -n "$programa_pid" ] && ! kill -0 "$programa_pid" 2>/dev/null; then break; fi
    sleep 0.25
  done
  no_log "$1" && return 0
  echo "wine: the updater's log never said \"$1\"; its log:" >&2
  log_atual | tail -40 >&2
  return 1
}

# The program's window on the virtual display, by its title.
janela=""
aguarda_janela() {
  local i
  janela=""
  for i in $(seq 1 240); do
    janela="$(xdotool search --name '^Atualiza.* de Sistema' 2>/dev/null | head -1 || true)"
    [ -n "$janela" ] && return 0
    sleep 0.25
  done
  computador_falha "the updater's window never appeared"
}
captura() { import -window "$janela" "$capturas/$1.png" 2>/dev/null || true; }

inicia_programa() {  # ARGS...: Atualizador.exe started from C:\Nortavo
  (cd "$computador_base" && exec env LC_ALL=pt_BR.UTF-8 "$computador_wine" 'C:\Nortavo\Atualizador.exe' "$@" >>"$trabalho/programa.log" 2>&1) &
  programa_pid=$!
}
aguarda_fim_programa() {  # SECONDS; the program's exit code in $codigo
  local i
  codigo=""
  for ((i = 0; i < $1 * 4; i++)); do
    kill -0 "$programa_pid" 2>/dev/null || break
    sleep 0.25
  done
  if kill -0 "$programa_pid" 2>/dev/null; then
    kill "$programa_pid" 2>/dev/null || true
    codigo=timeout
  fi
  local c=0
  wait "$programa_pid" || c=$?
  [ -n "$codigo" ] || codigo=$c
  programa_pid=""
}

# "Atualizar" sits centred in the bottom notebook. Without a window manager
# Wine draws no frame: the X window is the window's inside.
clica_atualizar() { xdotool mousemove --window "$janela" 264 426 click 1; }

sql() { computador_sql -N -B "$@"; }
somas_das_tabelas() {
  local tabelas
  tabelas="$(sql -e "select group_concat(concat(table_schema, '.', table_name) order by 1)
    from information_schema.tables where table_schema like 'nortavo%' and table_type = 'BASE TABLE'")"
  sql -e "checksum table ${tabelas//,/, }"
}

echo "Preparing the Windows computer in $trabalho/prefixo"
computador_apagar "$trabalho/prefixo"
bash scripts/vendedor.sh "$trabalho/vendedor" --bin "$pacote" >/dev/null
porta_arquivo="$trabalho/porta_http"
rm -f "$porta_arquivo"
python3 scripts/servidor_http.py "$trabalho/vendedor" >"$porta_arquivo" &
servidor_pid=$!
for i in $(seq 1 40); do [ -s "$porta_arquivo" ] && break; sleep 0.25; done
[ -s "$porta_arquivo" ] || computador_falha "the vendor's download server did not start"
url="http://127.0.0.1:$(head -1 "$porta_arquivo")"
# The display comes first: Wine's desktop, started with the first Wine
# program, keeps the display it found for every later one.
computador_display
computador_criar "$trabalho/prefixo" "$pacote" "$url"
: >"$trabalho/programa.log"

# The installation before the update: an older module, report layouts with the
# customer's own, and pictures still kept as files.
base="$computador_base"
cp tests/fixtures/pe/versao_1_0_0_0.exe "$base/NorComanda.exe"
mkdir -p "$base/reports/vendas/personalizados" "$base/fotos"
printf 'layout pedido 25.01\r\n' >"$base/reports/vendas/pedido.fr3"
printf 'meu pedido' >"$base/reports/vendas/personalizados/meupedido.fr3"
convert -size 400x300 xc:'#1e78c8' "$base/fotos/pao.jpg"
for banco in nortavo_loja nortavo_matriz; do
  sql "$banco" -e "insert into tabprodutos (CODPRODUTO, DESCRICAO, FOTO)
    values (1, 'Pão', 'C:\\\\Nortavo\\\\fotos\\\\pao.jpg');"
done
antes="$(somas_das_tabelas)"
# The server's own log tells each start and stop the service manager made.
partidas() { grep -c 'ready for connections' "$WINEPREFIX/run/mysqld.err" || true; }
partidas_antes="$(partidas)"

echo "1. A whole update under Wine"
inicia_programa
aguarda_janela
confere "the updater verifies by itself and offers the new version" aguarda_log 'Nova versão disponível: 3.25.00.00' 180
sleep 2
captura 0-nova-versao
clica_atualizar
confere "\"Atualizar\" runs every stage to \"Atualização concluída\"" aguarda_log 'Atualização concluída.' 900
sleep 1
captura 1-concluida
texto="$(log_atual)"
for linha in 'Iniciando o download dos arquivos de atualização.' 'Parando o serviço: MySQL57' \
  'Iniciando o backup da atualização.' 'Executando o serviço: MySQL57' \
  'Atualizando o banco de dados "nortavo_loja" para a versão nortavo3240000.sql' \
  'Atualizando o banco de dados "nortavo_matriz" para a versão nortavo3250000.sql' \
  'atualização da versão no Config.ini'; do
  confere "the log says: $linha" grep -Fq -- "$linha" <<<"$texto"
done
confere "the refused statement is logged once per database" \
  igual "$(grep -Fc 'tabprecos_antiga' <<<"$texto")" 2
confere "the log is written in cp1252" \
  bash -c 'f="$(ls -t "$1"/logs/atualizador/*.txt | head -1)"; ! iconv -f utf-8 -t utf-8 "$f" >/dev/null 2>&1 && grep -aq "$(printf "atualiza\xe7\xe3o")" "$f"' _ "$base"
confere "the database server runs again through the service manager" igual "$(computador_estado)" RUNNING
confere "the server was stopped and started again by the service manager during the run" \
  igual "$(partidas)" "$((partidas_antes + 1))"
for banco in nortavo_loja nortavo_matriz; do
  confere "$banco is at 3.25.00.00, both versions recorded once" \
    igual "$(sql "$banco" -e 'select VER, VERFORM, ATU from tabver where VER > 2501000 order by VER' | tr '\t\n' ' ')" \
    "3240000 3.24.00.00 1 3250000 3.25.00.00 1 "
  confere "$banco recorded every file of both versions as downloaded and run" \
    igual "$(sql "$banco" -e "select count(*) from tabverarquivos where BAIXADO = 'S' and EXECUTADO = 'S'")" 5
  confere "$banco ran each script once" \
    igual "$(sql "$banco" -e 'select PRECO, CUSTO from tabprecos; select count(*) from tabfidelidade;
      select count(*) from tabsenha where CODIGO = 2' | tr '\t\n' ' ')" "13.7500 7.5000 2 1 "
  confere "$banco has its picture in the database" \
    igual "$(sql "$banco" -e 'select count(*) from tabprodfotos where CODPRODUTO = 1 and length(FOTOBLOB) > 0')" 1
done
confere "the module archive installed NorComanda.exe 3.25" cmp -s tests/fixtures/pe/versao_3_25_0_0.exe "$base/NorComanda.exe"
confere "the new reports are in place, the customer's layout kept" \
  bash -c 'grep -q "layout pedido 3.24" "$1/reports/vendas/pedido.fr3" && grep -q "meu pedido" "$1/reports/vendas/personalizados/meupedido.fr3"' _ "$base"
sistema="$WINEPREFIX/drive_c/windows/syswow64/apiMerchant.dll"
confere "the library is in C:\\Windows\\SysWOW64" cmp -s "$trabalho/vendedor/Nortavo/upd/apiMerchant.dll" "$sistema"
confere "the library is in C:\\Windows\\System" \
  cmp -s "$trabalho/vendedor/Nortavo/upd/apiMerchant.dll" "$WINEPREFIX/drive_c/windows/system/apiMerchant.dll"
confere "nothing was left to install later" test -z "$(ls -A "$base/pendentes" 2>/dev/null)"
confere "Config.ini holds the new version" grep -q 'VER=V3.25.00.00' "$base/Config.ini"
backup="$(ls "$base"/backup/v2501000_*.zip 2>/dev/null | head -1)"
confere "the run left its backup" test -f "$backup"
# The window stays open on the end page; it is closed as a user would.
kill "$programa_pid" 2>/dev/null || true
wait "$programa_pid" 2>/dev/null || true
programa_pid=""

echo "1b. The backup of that run restored with /restaurar"
nome="$(basename "$backup" .zip)"
inicia_programa /restaurar "$nome"
aguarda_janela
confere "the restore ends on \"Backup restaurado\"" aguarda_log 'Backup restaurado.' 600
sleep 1
captura 2-restaurado
# The exit button has the focus: Enter leaves.
xdotool key --window "$janela" Return 2>/dev/null
aguarda_fim_programa 60
confere "the restore exits with code 0" igual "$codigo" 0
confere "the database server runs after the restore" igual "$(computador_estado)" RUNNING
confere "every table's checksum is as before the update" igual "$(somas_das_tabelas)" "$antes"
confere "Config.ini is back at 25.01.000" grep -q 'VER=V25.01.000' "$base/Config.ini"

echo "2. The updater replaces itself while it runs"
# The vendor publishes another updater: the same program, marked at its end.
upd="$trabalho/vendedor/Nortavo/upd"
cp "$upd/atualizador.xml" "$trabalho/atualizador.xml"
sed -i 's|<Versao>[^<]*</Versao>|<Versao>99.0.0.0</Versao>|' "$upd/atualizador.xml"
novo="$trabalho/renovado"
rm -rf "$novo" && mkdir -p "$novo"
cp "$pacote/Atualizador.exe" "$pacote/credix.dll" "$novo/"
printf 'atualizador renovado' >>"$novo/Atualizador.exe"
rm -f "$upd/Renovix.zip"
(cd "$novo" && zip -q -j "$upd/Renovix.zip" Atualizador.exe credix.dll)
inicia_programa
aguarda_janela
confere "the updater renames itself while running and unpacks the new one" \
  aguarda_log 'Troca do atualizador para uma nova versão concluída com sucesso.' 180
confere "the running program was renamed" grep -Fq 'renomeia o executável' <<<"$(log_atual)"
confere "the new program is C:\\Nortavo\\Atualizador.exe" cmp -s "$novo/Atualizador.exe" "$base/Atualizador.exe"
if [ -f "$base/Atualizador_deletar.exe" ]; then
  echo "  ok: Atualizador_deletar.exe, the running program, stays until the next start (as on Windows)"
else
  wine_difere "Wine deletes the file of the running program; Windows refuses until it ends"
fi
# The box that says to open the updater again: its button answers Enter.
caixa=""
for i in $(seq 1 240); do
  caixa="$(xdotool search --name '^Conclu' 2>/dev/null | head -1 || true)"
  [ -n "$caixa" ] && break
  sleep 0.25
done
confere "a box says to open the updater again" test -n "$caixa"
sleep 1
captura 3-troca
[ -n "$caixa" ] && xdotool key --window "$caixa" Return 2>/dev/null
aguarda_fim_programa 60
confere "the updater ends after replacing itself" igual "$codigo" 0
# Afterwards the vendor's version is the program's own again.
cp "$trabalho/atualizador.xml" "$upd/atualizador.xml"
# What a replacement leaves when its files are in use (credix.dll is loaded
# only to report to the vendor, so it usually goes at once).
for sobra in Atualizador_deletar.exe credix_invalida.dll; do
  [ -e "$base/$sobra" ] || printf 'em uso' >"$base/$sobra"
done
inicia_programa
aguarda_janela
confere "the next start verifies without replacing itself again" aguarda_log 'Processando XML de atualização (Ok)' 180
for sobra in Atualizador_deletar.exe credix_invalida.dll; do
  confere "the next start removed $sobra" test ! -e "$base/$sobra"
done
kill "$programa_pid" 2>/dev/null || true
wait "$programa_pid" 2>/dev/null || true
programa_pid=""

echo "Screenshots: $capturas"
if ((falhas)); then
  echo "wine: $falhas check(s) failed; the program's output is in $trabalho/programa.log" >&2
  exit 1
fi
echo "wine: every check passed"
